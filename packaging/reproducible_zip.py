#!/usr/bin/env python3
"""Writes a zip archive that depends on its files' names, contents and modes alone.

Usage: reproducible_zip.py ARCHIVE DIRECTORY

The archive holds DIRECTORY itself and everything under it, in the order of their names,
each stamped with SOURCE_DATE_EPOCH (zip dates start in 1980) and with its permissions
only, so that two archives of the same files are the same bytes.
"""

import os
import stat
import sys
import time
import zipfile


def entries(top):
    parent = os.path.dirname(os.path.abspath(top))
    for directory, subdirectories, files in os.walk(top):
        subdirectories.sort()
        yield os.path.relpath(directory, parent) + "/", directory
        for name in sorted(files):
            path = os.path.join(directory, name)
            yield os.path.relpath(path, parent), path


def main():
    archive, top = sys.argv[1:3]
    epoch = max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800)
    date_time = time.gmtime(epoch)[:6]
    with zipfile.ZipFile(archive + ".partial", "w") as zipped:
        for name, path in entries(top):
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = 3
            mode = os.stat(path).st_mode
            if stat.S_ISDIR(mode):
                info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
                zipped.writestr(info, b"")
                continue
            executable = mode & stat.S_IXUSR
            info.external_attr = (stat.S_IFREG | (0o755 if executable else 0o644)) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as content:
                zipped.writestr(info, content.read(), compresslevel=9)
    os.replace(archive + ".partial", archive)


if __name__ == "__main__":
    main()
