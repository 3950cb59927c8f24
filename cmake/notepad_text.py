#!/usr/bin/env python3
"""Turns the repository's texts into the release zip's plain-text files, readable in Notepad.

usage: notepad_text.py readme README.md README.txt   the pilots' span of the README as plain text
       notepad_text.py plain LICENSE LICENSE.txt     the file as it is, with CRLF line ends

The pilots' span runs from the "## What it is" heading up to the "## Building" heading. Markdown
is turned lightly into text: headings underlined, emphasis and code marks dropped, links written
out, tables aligned in columns, images left out (the zip carries none).
"""
import re
import sys

SPAN_START = "## What it is"
SPAN_END = "## Building"

# Typography that older Notepads show as noise; anything else non-ASCII keeps UTF-8 with a BOM.
ASCII_FOR = {"\u2026": "...", "\u2013": "-", "\u2014": "-", "\u2018": "'", "\u2019": "'",
             "\u201c": '"', "\u201d": '"', "\u00d7": "x", "\u00b5": "u", "\u2192": "->",
             "\u2265": ">=", "\u2264": "<=", "\u00a0": " ", "\u2248": "~"}


def pilot_span(lines):
    starts = [i for i, line in enumerate(lines) if line.strip() == SPAN_START]
    ends = [i for i, line in enumerate(lines) if line.strip() == SPAN_END]
    if len(starts) != 1 or len(ends) != 1 or ends[0] < starts[0]:
        raise SystemExit(f"notepad_text: expected one '{SPAN_START}' before one '{SPAN_END}'")
    return lines[starts[0]:ends[0]]


def inline(text):
    text = re.sub(r"\[([^\]]+)\]\(([^)]+)\)", r"\1 (\2)", text)  # [text](url)
    text = re.sub(r"\*\*(.+?)\*\*", r"\1", text)
    text = re.sub(r"(?<![\w*])\*(\S.*?)\*(?![\w*])", r"\1", text)
    text = re.sub(r"`([^`]+)`", r"\1", text)
    return text


def table(rows):
    cells = [[inline(c.strip()) for c in row.strip().strip("|").split("|")] for row in rows]
    body = [c for c in cells if not all(re.fullmatch(r":?-+:?", x) for x in c)]
    widths = [max(len(r[i]) for r in body if i < len(r)) for i in range(len(body[0]))]
    out = []
    for n, row in enumerate(body):
        out.append("  ".join(c.ljust(w) for c, w in zip(row, widths)).rstrip())
        if n == 0:
            out.append("  ".join("-" * w for w in widths))
    return out


def readme_text(lines):
    out, rows, in_code = [], [], False
    for line in pilot_span(lines) + [""]:
        if line.lstrip().startswith("```"):
            in_code = not in_code
            continue
        if in_code:
            out.append("    " + line)
            continue
        if line.lstrip().startswith("|"):
            rows.append(line)
            continue
        if rows:
            out += table(rows)
            rows = []
        if re.match(r"\s*!\[", line) or re.match(r"\s*<!--.*-->\s*$", line):
            continue
        heading = re.match(r"(#+)\s+(.*)", line)
        if heading:
            title = inline(heading.group(2))
            out += [title, ("=" if len(heading.group(1)) <= 2 else "-") * len(title)]
            continue
        out.append(inline(line).rstrip())
    # No run of blank lines where an image was left out, none at the end.
    text = re.sub(r"\n{3,}", "\n\n", "\n".join(out)).strip("\n") + "\n"
    return text


def write_crlf(text, path):
    for uni, asc in ASCII_FOR.items():
        text = text.replace(uni, asc)
    text = text.replace("\r\n", "\n").replace("\n", "\r\n")
    data = text.encode("ascii", errors="ignore")
    if data.decode("ascii") != text:
        data = b"\xef\xbb\xbf" + text.encode("utf-8")
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    if len(argv) != 4 or argv[1] not in ("readme", "plain"):
        raise SystemExit(__doc__)
    with open(argv[2], encoding="utf-8") as f:
        text = f.read()
    if argv[1] == "readme":
        text = readme_text(text.splitlines())
    write_crlf(text, argv[3])


if __name__ == "__main__":
    main(sys.argv)
