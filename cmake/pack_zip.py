#!/usr/bin/env python3
"""Packs a folder into a zip that depends only on the files' names and contents.

usage: pack_zip.py EPOCH FOLDER OUT.zip

Entries are in name order, all dated EPOCH (seconds since 1970, UTC), with fixed permissions and no
extra fields (no owner, no access or change times), deflated at level 9.
"""
import os
import sys
import time
import zipfile


def main(argv):
    if len(argv) != 4 or not argv[1].isdigit():
        raise SystemExit(__doc__)
    epoch, folder, out = int(argv[1]), argv[2], argv[3]
    # A zip cannot date anything before 1980.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    names = sorted(
        os.path.relpath(os.path.join(root, f), folder).replace(os.sep, "/")
        for root, _, files in os.walk(folder) for f in files)
    if not names:
        raise SystemExit(f"pack_zip: nothing to pack in {folder}")
    with zipfile.ZipFile(out, "w") as zf:
        for name in names:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so the permissions below are read
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(folder, name), "rb") as f:
                zf.writestr(info, f.read(), compresslevel=9)


if __name__ == "__main__":
    main(sys.argv)
