#!/usr/bin/env python3
"""Writes CHANGELOG.md as a Debian changelog, newest release first, on standard output.

Usage: debian_changelog.py CHANGELOG.md PACKAGE "NAME <ADDRESS>"

Each release is a heading "## VERSION (YYYY-MM-DD)"; under it, paragraphs and "- " items,
grouped by "### " headings. A release's entry is dated at midnight UTC of its day, so the
changelog depends on CHANGELOG.md alone.
"""

import datetime
import email.utils
import re
import sys
import textwrap

RELEASE = re.compile(r"^## (\S+) \((\d{4}-\d{2}-\d{2})\)$")
WIDTH = 79


def releases(lines):
    """Yields (version, date, [(depth, text)]) for each release, items joined into one line."""
    release = None
    for line in lines:
        heading = RELEASE.match(line)
        if heading:
            if release:
                yield release
            release = (heading.group(1), heading.group(2), [])
            continue
        if release is None or line.startswith("## "):
            continue
        items = release[2]
        stripped = line.strip()
        if not stripped:
            items.append(None)
        elif line.startswith("### "):
            items.append((0, line[4:].strip() + ":"))
        elif stripped.startswith("- "):
            items.append((1, stripped[2:]))
        elif items and items[-1] is not None:
            depth, text = items[-1]
            items[-1] = (depth, text + " " + stripped)
        else:
            items.append((0, stripped))
    if release:
        yield release


def wrapped(depth, text):
    bullet, indent = ("  * ", "    ") if depth == 0 else ("    - ", "      ")
    return textwrap.fill(text.replace("`", ""), WIDTH, initial_indent=bullet,
                         subsequent_indent=indent, break_on_hyphens=False)


def main():
    changelog, package, maintainer = sys.argv[1:4]
    with open(changelog, encoding="utf-8") as source:
        lines = source.read().splitlines()
    entries = []
    for version, day, items in releases(lines):
        date = datetime.datetime.strptime(day, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
        body = "\n".join(wrapped(*item) for item in items if item is not None)
        entries.append(f"{package} ({version}) unstable; urgency=medium\n\n{body}\n\n"
                       f" -- {maintainer}  {email.utils.format_datetime(date)}\n")
    if not entries:
        sys.exit(f"{changelog}: no release headings '## VERSION (YYYY-MM-DD)'")
    sys.stdout.write("\n".join(entries))


if __name__ == "__main__":
    main()
