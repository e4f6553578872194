#!/usr/bin/env bash
# The release as users get it: scripts/release run twice, in two folders (the second's names
# with spaces), writes the same bytes; lintian says nothing of the .deb, which, unpacked into
# a scratch root, gives LV2 tools both plug-ins, a minihost of the release's version with a
# man page of its day, and a plug-in file that passes minihost's checks; the zip's files
# import Windows system DLLs only, carry the version, and minihost.exe validates the DLL
# beside it under wine; the package and the zip make the same events and WAV of one scene;
# every binary's third-party code has its notice where it ships.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=scripts/wine-prefix
source scripts/wine-prefix
repository=$PWD

# The second build's folders have spaces in their names, as a user's folders may.
runs=$repository/build/release-test
rm -rf "$runs"
mkdir -p "$runs"
scripts/release --work "$runs/first" --dist "$runs/first-dist" >/dev/null
scripts/release --work "$runs/second run" --dist "$runs/second dist" >/dev/null
dist=$runs/first-dist
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$runs/first/native/CMakeCache.txt")
zip=Tactorium2-$version-win32.zip
debug_zip=Tactorium2-$version-win32-debug.zip
deb=tactorium2_${version}_amd64.deb
dbgsym=tactorium2-dbgsym_${version}_amd64.deb

status=0
fail() { echo "FAIL: $*" >&2; status=1; }

listed=$(awk '{print $2}' "$dist/SHA256SUMS" | sort | tr '\n' ' ')
[ "$listed" = "$(printf '%s\n' "$zip" "$debug_zip" "$deb" "$dbgsym" | sort | tr '\n' ' ')" ] ||
  fail "SHA256SUMS lists: $listed"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
for artefact in "$zip" "$debug_zip" "$deb" "$dbgsym" SHA256SUMS; do
  cmp -s "$dist/$artefact" "$runs/second dist/$artefact" ||
    fail "$artefact differs between two release builds of one commit"
done

# lintian silent, with its pedantic and informational tags too (the hardening ones among them).
lintian --pedantic -I "$dist/$deb" "$dist/$dbgsym" >"$runs/lintian.txt" 2>&1 ||
  fail "lintian: $(cat "$runs/lintian.txt")"
! grep -q '^[EWIPX]: ' "$runs/lintian.txt" || fail "lintian: $(grep '^[EWIPX]: ' "$runs/lintian.txt")"

root=$runs/root
dpkg-deb -x "$dist/$deb" "$root"
bundle=$root/usr/lib/lv2/Tactorium2.lv2
found=$(LV2_PATH="$root/usr/lib/lv2" lv2ls | sort | tr '\n' ' ')
[ "$found" = "urn:patchloom:tactorium2:audio urn:patchloom:tactorium2:cv urn:patchloom:tactorium2:midi-clock " ] ||
  fail "lv2ls in the installed package finds: $found"
validation=$(lv2_validate "$bundle/manifest.ttl" "$bundle/Tactorium2.ttl" 2>&1) || true
grep -q '^Found 0 errors' <<<"$validation" || fail "lv2_validate: $validation"
# A host hides an LV2 version whose minor number is 0 or odd, or whose micro number is odd.
read -r minor micro < <(awk '/lv2:minorVersion/ {m = $2} /lv2:microVersion/ {print m, $2; exit}' \
  "$bundle/Tactorium2.ttl")
[ "$minor" -gt 0 ] && [ $((minor % 2)) -eq 0 ] && [ $((micro % 2)) -eq 0 ] ||
  fail "the LV2 version $minor.$micro marks a development build"
[ "$(grep -c "doap:revision \"$version\"" "$bundle/Tactorium2.ttl")" -eq 3 ] ||
  fail "the plug-ins' description does not name release $version"

minihost=$root/usr/bin/minihost
[ "$("$minihost" --version)" = "minihost $version" ] ||
  fail "the installed minihost --version prints: $("$minihost" --version)"
"$minihost" validate "$root/usr/lib/tactorium2/Tactorium2.so" --level smoke -q >"$runs/smoke.txt" ||
  fail "minihost validate of the installed plug-in file: $(cat "$runs/smoke.txt")"
page=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/minihost.1.gz" 2>"$runs/man.err")
[ ! -s "$runs/man.err" ] || fail "man minihost warns: $(cat "$runs/man.err")"
grep -q "^NAME" <<<"$page" && grep -q "Tactorium2 $version" <<<"$page" ||
  fail "man minihost renders no page of version $version"
# One version and one day, the changelog's newest release, in the man page and the package's
# changelog.
read -r newest day < <(sed -n 's/^## \([^ ]*\) (\(.*\))$/\1 \2/p' CHANGELOG.md | head -1)
[ "$newest" = "$version" ] || fail "CHANGELOG.md's newest release is $newest, the build's $version"
zcat "$root/usr/share/man/man1/minihost.1.gz" | head -1 | grep -qF "\"$day\" \"Tactorium2 $version\"" ||
  fail "the man page is not dated $day for $version: $(zcat "$root/usr/share/man/man1/minihost.1.gz" | head -1)"
packaged=$(zcat "$root/usr/share/doc/tactorium2/changelog.gz")
[ "$(head -1 <<<"$packaged")" = "tactorium2 ($version) unstable; urgency=medium" ] &&
  grep -m1 '^ -- ' <<<"$packaged" | grep -qF "$(date -u -d "$day" -R)" ||
  fail "the package's changelog does not begin with $version of $day"
# Every library a packaged program or plug-in needs comes from a package it depends on.
depends=$(dpkg-deb -f "$dist/$deb" Depends)
depended=$(sed 's/([^)]*)//g; s/[,|]/\n/g' <<<"$depends" | tr -d ' ')
while read -r library; do
  owner=$(dpkg -S "*/x86_64-linux-gnu/$library" 2>/dev/null | head -1 | cut -d: -f1)
  grep -qxF "$owner" <<<"$depended" ||
    fail "$library (of $owner) is needed but the package depends on: $depends"
done < <(find "$root" -type f \( -name '*.so' -o -path '*/bin/*' \) -exec objdump -p {} + |
  awk '/NEEDED/ {print $2}' | sort -u)

unpacked=$runs/zip
mkdir -p "$unpacked"
unzip -q "$dist/$zip" -d "$unpacked"
folder=$unpacked/Tactorium2-$version-win32
contents=$(cd "$folder" && ls | tr '\n' ' ')
[ "$contents" = "CHANGELOG.md LICENSE README.md THIRD-PARTY-NOTICES.txt Tactorium2.dll docs minihost.exe " ] ||
  fail "the zip holds: $contents"
scripts/check-exports "$folder/Tactorium2.dll" "$folder/minihost.exe" >/dev/null ||
  fail "the zip's Windows files export or import more than they may"
IFS=. read -r major minor_number patch <<<"$version"
for file in Tactorium2.dll minihost.exe; do
  resource=$(i686-w64-mingw32-windres -i "$folder/$file" -O rc 2>&1) || true
  for line in "FILEVERSION $major, $minor_number, $patch, 0" \
    "PRODUCTVERSION $major, $minor_number, $patch, 0" "VALUE \"FileVersion\", \"$version\"" \
    "VALUE \"ProductVersion\", \"$version\"" "VALUE \"OriginalFilename\", \"$file\""; do
    grep -qF "$line" <<<"$resource" || fail "$file's version resource has no $line"
  done
done
(cd "$folder" && wine minihost.exe validate Tactorium2.dll -q >"$runs/wine.txt" 2>&1) ||
  fail "wine minihost.exe validate Tactorium2.dll in the unpacked zip: $(cat "$runs/wine.txt")"
[ "$(cd "$folder" && wine minihost.exe --version)" = "minihost $version" ] ||
  fail "minihost.exe --version does not print minihost $version"

# The hardened package and the zip make the same events and the same WAV of one scene (the
# scene and the Windows files named by absolute paths, which wine reads on its drive Z:).
scene=(--bars 64 --tempo 128 --divide 4 --script "$repository/scripts/identity-scenario.txt")
"$minihost" render "$root/usr/lib/tactorium2/Tactorium2.so" "${scene[@]}" -q \
  --events "$runs/package.csv" --wav "$runs/package.wav" || fail "the packaged minihost's render"
(cd "$runs" && wine "$folder/minihost.exe" render "$folder/Tactorium2.dll" "${scene[@]}" -q \
  --events zip.csv --wav zip.wav) || fail "the zip's minihost.exe render"
cmp -s "$runs/package.csv" "$runs/zip.csv" || fail "the package and the zip make other events"
cmp -s "$runs/package.wav" "$runs/zip.wav" || fail "the package and the zip write other WAV files"

# The README and the user's guide ship in both, and every link of theirs and of the pages
# beside them, the picture's too, leads to a file that ships with them.
for shipped in "$folder" "$root/usr/share/doc/tactorium2"; do
  [ -f "$shipped/README.md" ] && [ -f "$shipped/docs/guide.md" ] && [ -f "$shipped/docs/clock.png" ] ||
    fail "$shipped holds no README.md, docs/guide.md and docs/clock.png"
  while read -r page target; do
    [ -e "$(dirname "$page")/$target" ] || fail "$page links $target, which does not ship"
  done < <(find "$shipped" -name '*.md' -exec grep -oH '](\([^)#:]*\))' {} + |
    sed 's/^\(.*\.md\):](\(.*\))$/\1 \2/')
done

# What each shipped binary carries from others (the archives and objects in its link map, the
# headers its objects were compiled with) has its notice where it ships.
build=$runs/first
for shipped in native/minihost native/Tactorium2.so native/Tactorium2.lv2/Tactorium2.so; do
  tests/release/notices_check.py "$build/native" "$build/$shipped.map" \
    "$root/usr/share/doc/tactorium2/copyright" >"$runs/notices.txt" ||
    fail "$shipped: $(grep FAIL "$runs/notices.txt")"
done
for shipped in Tactorium2.dll minihost.exe; do
  tests/release/notices_check.py "$build/win32" "$build/win32/$shipped.map" \
    "$folder/THIRD-PARTY-NOTICES.txt" >"$runs/notices.txt" ||
    fail "$shipped: $(grep FAIL "$runs/notices.txt")"
done

# The debug information is the shipped binaries' own: each ELF's build ID names a file of the
# -dbgsym package that carries the same ID, and each Windows file's CodeView signature is
# that of its .debug file in the debug zip.
debug_root=$runs/debug-root
dpkg-deb -x "$dist/$dbgsym" "$debug_root"
build_id() { readelf -n "$1" 2>/dev/null | awk '/Build ID:/ {print $3}'; }
for installed in usr/bin/minihost usr/lib/lv2/Tactorium2.lv2/Tactorium2.so usr/lib/tactorium2/Tactorium2.so; do
  id=$(build_id "$root/$installed")
  symbols=$debug_root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  [ -n "$id" ] && [ "$(build_id "$symbols")" = "$id" ] ||
    fail "$installed (build ID '$id') has no debug file of its build ID in $dbgsym"
  objdump -h "$symbols" 2>/dev/null | grep -q '\.debug_info' || fail "$symbols holds no debug information"
done
unzip -q "$dist/$debug_zip" -d "$runs/debug-zip"
signature() { i686-w64-mingw32-objdump -p "$1" 2>/dev/null | sed -n 's/.*format RSDS signature \([0-9a-f]*\).*/\1/p'; }
for file in Tactorium2.dll minihost.exe; do
  symbols=$runs/debug-zip/Tactorium2-$version-win32-debug/$file.debug
  [ -n "$(signature "$folder/$file")" ] && [ "$(signature "$folder/$file")" = "$(signature "$symbols")" ] ||
    fail "$file and $debug_zip's $file.debug do not carry one build ID"
  i686-w64-mingw32-objdump -h "$symbols" 2>/dev/null | grep -q '\.debug_info' ||
    fail "$debug_zip's $file.debug holds no debug information"
done

# Neither the sources' nor a build's folder may reach what users get.
leaks=$(grep -rlF "$repository" "$root" "$folder" "$debug_root" "$runs/debug-zip" || true)
[ -z "$leaks" ] || fail "build paths in: $leaks"

[ $status -eq 0 ] && echo "release $version: two builds identical; lintian silent; the" \
  "installed package's plug-ins, minihost and man page; the zip's DLL, minihost.exe and" \
  "version resources; validate under wine from the zip"
exit $status
