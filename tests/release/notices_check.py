#!/usr/bin/env python3
"""Checks that a shipped binary's third-party code carries its notice.

Usage: notices_check.py BUILD_DIR LINK_MAP NOTICES

LINK_MAP is the linker's map of the binary, written in BUILD_DIR. What the binary is made of
is read from it: every object file loaded and every archive that gave a member; for the
objects and members built from our sources, the headers they were compiled with, as ninja
recorded them. Every such file outside BUILD_DIR is looked up with dpkg -S; each Debian
package found must be named in NOTICES (the text shipped beside the binary), which holds
or points to its notice. Shared libraries are not counted: they come from packages of their own.
Prints what the binary carries and from where; exit status 1 when a notice is missing."""

import os
import re
import subprocess
import sys


def inputs(link_map):
    """The files outside the build that the binary holds, and its objects built here: a path,
    or an archive's folder and a member's name."""
    outside, own = set(), set()
    for line in open(link_map, encoding="utf-8", errors="replace"):
        loaded = re.match(r"^LOAD (\S+\.(?:o|obj))$", line.rstrip("\n"))
        member = re.match(r"^(\S+?\.a)\((\S+?)\)", line)
        if loaded:
            path = os.path.normpath(loaded.group(1))
            (outside if os.path.isabs(path) else own).add((path, None))
        elif member and os.path.isabs(member.group(1)):
            outside.add((os.path.normpath(member.group(1)), None))
        elif member:
            own.add((os.path.dirname(member.group(1)), member.group(2)))
    return {path for path, _ in outside}, own


def compiled_from(target, own):
    for where, member in own:
        if member is None and target == where:
            return True
        if member is not None and os.path.basename(target) == member and target.startswith(
                os.path.join(where, "CMakeFiles") + "/"):
            return True
    return False


def headers(build, own):
    """The headers from outside the sources that our objects in the binary were compiled with."""
    cache = open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8").read()
    sources = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", cache, re.M).group(1)
    deps = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True,
                          check=True).stdout
    found, current = set(), False
    for line in deps.splitlines():
        if line and not line.startswith(" "):
            current = compiled_from(line.split(":")[0], own)
        elif current and line.strip():
            path = os.path.normpath(os.path.join(build, line.strip()))
            if not path.startswith((sources + "/", os.path.abspath(build) + "/")):
                found.add(path)
    return found


def packages_of(paths):
    """The Debian package of each path, asked of dpkg in one go (and again for the paths
    whose links lead elsewhere); None where no package holds it."""
    def ask(candidates):
        result = subprocess.run(["dpkg", "-S", *candidates], capture_output=True, text=True)
        owners = {}
        for line in result.stdout.splitlines():
            package, _, path = line.partition(": ")
            # "name:arch" where dpkg lists several, and the first of several owners.
            owners[path] = package.split(",")[0].strip().split(":")[0]
        return owners
    owners = ask(sorted(paths))
    missing = {path: os.path.realpath(path) for path in paths if path not in owners}
    resolved = ask(sorted(set(missing.values()))) if missing else {}
    return {path: owners.get(path, resolved.get(missing.get(path))) for path in paths}


def main():
    build, link_map, notices = sys.argv[1:4]
    outside, own = inputs(link_map)
    carried = outside | headers(build, own)
    text = open(notices, encoding="utf-8").read()
    packages, missing = {}, []
    owners = packages_of(carried)
    for path in sorted(carried):
        package = owners[path]
        if package is None:
            missing.append(f"{path} belongs to no Debian package, so no notice can be named")
            continue
        packages.setdefault(package, []).append(path)
    for package, paths in sorted(packages.items()):
        named = re.search(rf"(?<![\w.+-]){re.escape(package)}(?![\w.+-])", text) is not None
        print(f"{package}: {len(paths)} files{'' if named else ', NO NOTICE'}")
        if not named:
            missing.append(f"{os.path.basename(link_map)}: {package} ({paths[0]}, ...) has no "
                           f"notice in {os.path.basename(notices)}")
    for fault in missing:
        print("FAIL:", fault)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
