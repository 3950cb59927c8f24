#!/usr/bin/env python3
"""The release zip's texts: README.txt is the pilots' span of README.md as plain text, and every
text has CRLF line ends (Notepad). Also the markdown-to-text turn on a small fixture.

usage: texts_test.py SOURCE_DIR TEXT_DIR
"""
import os
import re
import sys

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def crlf_only(data):
    return b"\n" in data and data.count(b"\n") == data.count(b"\r\n") == data.count(b"\r")


def fixture(notepad_text):
    source = """# Title
intro, not for pilots
## What it is
Some **bold**, `code` and a [link](https://example.invalid/x).

| Status | Meaning |
|---|---|
| CONNECTED | up |
| lost | down, it retries |

![a picture](docs/window.png)

### Check it
```powershell
Get-FileHash .\\parkanchor.exe
```
- a list item
## Building
not for pilots either
"""
    expected = """What it is
==========
Some bold, code and a link (https://example.invalid/x).

Status     Meaning
---------  ----------------
CONNECTED  up
lost       down, it retries

Check it
--------
    Get-FileHash .\\parkanchor.exe
- a list item
"""
    got = notepad_text.readme_text(source.splitlines())
    check(got == expected, "markdown fixture turns into the expected text")
    if got != expected:
        print(got)


def main(argv):
    source_dir, text_dir = argv[1], argv[2]
    sys.path.insert(0, os.path.join(source_dir, "cmake"))
    import notepad_text
    fixture(notepad_text)

    texts = {n: open(os.path.join(text_dir, n), "rb").read()
             for n in ("README.txt", "LICENSE.txt", "CHANGELOG.txt")}
    for name, data in texts.items():
        check(crlf_only(data), f"{name}: CRLF line ends only")

    license_md = open(os.path.join(source_dir, "LICENSE"), "rb").read()
    check(texts["LICENSE.txt"] == license_md.replace(b"\n", b"\r\n"), "LICENSE.txt is LICENSE")
    changelog = open(os.path.join(source_dir, "CHANGELOG.md"), "rb").read()
    check(texts["CHANGELOG.txt"].count(b"\r\n") == changelog.count(b"\n"),
          "CHANGELOG.txt has CHANGELOG.md's lines")

    readme_md = open(os.path.join(source_dir, "README.md"), encoding="utf-8").read().splitlines()
    readme = texts["README.txt"].decode("utf-8-sig").split("\r\n")
    start = readme_md.index("## What it is")
    end = readme_md.index("## Building")
    check(readme[0] == "What it is", "README.txt starts at 'What it is'")
    headings = [h[3:] for h in readme_md[start:end] if h.startswith("## ")]
    check(all(h in readme for h in headings), "README.txt has every heading of the span")
    check("Building" not in readme, "README.txt stops before 'Building'")
    marks = [line for line in readme
             if re.search(r"\*\*|`|\]\(|^\s*(#|\||```|!\[)", line)]
    check(not marks, f"README.txt has no markdown marks {marks[:3]}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
