#!/usr/bin/env python3
"""Turns the repository's texts into the release zip's plain-text files, readable in Notepad.

usage: notepad_text.py readme VERSION docs/pilot-guide.md README.txt [URL]  the pilot's guide
       notepad_text.py changelog VERSION CHANGELOG.md CHANGELOG.txt  the changes, as plain text
       notepad_text.py checklist VERSION SOURCE.md TARGET.txt [URL]  the first pilots' checklist
       notepad_text.py plain LICENSE LICENSE.txt                 the file as it is, with CRLF

README.txt, CHANGELOG.txt and the checklist open with "Parkanchor VERSION" and the line under the
file's title (what the file is), then everything after that line. Markdown becomes plain text:
headings underlined, emphasis and code marks dropped, links written out, tables aligned in columns,
images and comments left out, sections with nothing in them left out, and every paragraph and list
item wrapped at 78 columns. Code blocks stay as they are, indented.

Given the project's web address (the build setting PARKANCHOR_URL, empty until the project is
published), README.txt and the checklist write it after the first "the project's web address" and
the issue tracker (URL/issues) after the first "the project's issue tracker"; each must say both.
"""
import re
import sys
import textwrap

WIDTH = 78

# Typography that older Notepads show as noise; anything else non-ASCII keeps UTF-8 with a BOM.
ASCII_FOR = {"\u2026": "...", "\u2013": "-", "\u2014": "-", "\u2018": "'", "\u2019": "'",
             "\u201c": '"', "\u201d": '"', "\u00d7": "x", "\u00b5": "u", "\u2192": "->",
             "\u2265": ">=", "\u2264": "<=", "\u00a0": " ", "\u2248": "~"}

HEADING = re.compile(r"(#+)\s+(.*)")
ITEM = re.compile(r"(\s*)([-*]|\d+\.)\s+(.*)")
FENCE = re.compile(r"\s*```")
# Where README.txt names the project's addresses, when the build was given one.
WEB_ADDRESS = "the project's web address"
ISSUE_TRACKER = "the project's issue tracker"


def title_and_intro(lines):
    """The paragraph right under the first heading (what the file is), and where it ends."""
    top = next((i for i, line in enumerate(lines) if line.startswith("# ")), None)
    if top is None:
        raise SystemExit("notepad_text: no '# ' title")
    intro, end = [], top + 1
    while end < len(lines) and not lines[end].strip():
        end += 1
    while end < len(lines) and lines[end].strip() and not HEADING.match(lines[end]) \
            and not FENCE.match(lines[end]):
        intro.append(lines[end].strip())
        end += 1
    if not intro:
        raise SystemExit("notepad_text: no line under the title that says what the file is")
    return end, inline(" ".join(intro))


def inline(text):
    text = re.sub(r"\[([^\]]+)\]\(([^)]+)\)", r"\1 (\2)", text)  # [text](url)
    text = re.sub(r"\[([^\]]+)\](?!\()", r"\1", text)  # [1.3], a reference link
    text = re.sub(r"\*\*(.+?)\*\*", r"\1", text)
    text = re.sub(r"(?<![\w*])\*(\S.*?)\*(?![\w*])", r"\1", text)
    text = re.sub(r"`([^`]+)`", r"\1", text)
    return text


def without_comments(lines):
    text = re.sub(r"<!--.*?-->", "", "\n".join(lines), flags=re.S)
    return text.split("\n")


def without_empty_sections(lines):
    """Drops each heading under which nothing stands before the next heading of its level or
    higher (an empty "Unreleased", say), and a heading left empty by that in turn."""
    while True:
        heads = [(i, len(m.group(1))) for i, line in enumerate(lines)
                 if (m := HEADING.match(line)) and not in_code(lines, i)]
        empty = None
        for n, (i, level) in enumerate(heads):
            end = next((j for j, lv in heads[n + 1:] if lv <= level), len(lines))
            if not any(line.strip() for line in lines[i + 1:end]):
                empty = (i, end)
                break
        if empty is None:
            return lines
        lines = lines[:empty[0]] + lines[empty[1]:]


def in_code(lines, index):
    return sum(1 for line in lines[:index] if FENCE.match(line)) % 2 == 1


def wrap(text, first, rest):
    return textwrap.wrap(text, WIDTH, initial_indent=first, subsequent_indent=rest,
                         break_long_words=False, break_on_hyphens=False) or [first.rstrip()]


def table(rows):
    cells = [[inline(c.strip()) for c in row.strip().strip("|").split("|")] for row in rows]
    body = [c for c in cells if not all(re.fullmatch(r":?-+:?", x) for x in c)]
    widths = [max(len(r[i]) for r in body if i < len(r)) for i in range(len(body[0]))]
    # The last column takes what the others leave of the line, and wraps within it.
    # A narrow last column that fits is fine; one squeezed below 20 columns is not.
    lead = sum(w + 2 for w in widths[:-1])
    if WIDTH - lead < min(widths[-1], 20):
        raise SystemExit(f"notepad_text: a table too wide for {WIDTH} columns: {body[0]}")
    widths[-1] = min(widths[-1], WIDTH - lead)
    out = []
    for n, row in enumerate(body):
        left = "  ".join(c.ljust(w) for c, w in zip(row[:-1], widths)) + "  "
        last = textwrap.wrap(row[-1], widths[-1], break_long_words=False) or [""]
        out.append((left + last[0]).rstrip())
        out += [(" " * lead + more).rstrip() for more in last[1:]]
        if n == 0:
            out.append("  ".join("-" * w for w in widths))
    return out


def render(lines):
    """Markdown lines as plain-text lines, each at most WIDTH columns unless a code line is."""
    out, rows, block, in_code_block = [], [], None, False

    def flush():
        nonlocal rows, block
        if rows:
            out.extend(table(rows))
            rows = []
        if block:
            first, rest, words = block
            out.extend(wrap(inline(" ".join(words)), first, rest))
            block = None

    for line in lines + [""]:
        if FENCE.match(line):
            flush()
            in_code_block = not in_code_block
            continue
        if in_code_block:
            out.append(("    " + line).rstrip())
            continue
        if line.lstrip().startswith("|"):
            if block:
                flush()
            rows.append(line)
            continue
        if re.match(r"\s*!\[", line):
            continue
        heading = HEADING.match(line)
        item = ITEM.match(line)
        if not line.strip() or heading or item:
            flush()
        if heading:
            title = inline(heading.group(2))
            out += [title, ("=" if len(heading.group(1)) <= 2 else "-") * len(title)]
        elif item:
            # A numbered step keeps its number; a bullet of either kind becomes "-".
            indent, marker = item.group(1), item.group(2)
            mark = "- " if marker in "-*" else marker + " "
            block = (indent + mark, indent + " " * len(mark), [item.group(3).strip()])
        elif not line.strip():
            out.append("")
        elif block:
            block[2].append(line.strip())
        else:  # a paragraph, indented as in the source when it continues a list item
            indent = line[:len(line) - len(line.lstrip())]
            block = (indent, indent, [line.strip()])
    # One blank line between parts at most, none at the end.
    return re.sub(r"\n{3,}", "\n\n", "\n".join(out)).strip("\n").split("\n")


def with_addresses(lines, url):
    """The first mention of the web address and of the issue tracker, each followed by its
    address in brackets. A phrase reworded away fails: the address would silently go missing."""
    url = url.rstrip("/")
    text = "\n".join(lines)
    for phrase, address in ((WEB_ADDRESS, url), (ISSUE_TRACKER, url + "/issues")):
        # The phrase may be broken across lines in the source.
        pattern = re.compile(r"\s+".join(map(re.escape, phrase.split())))
        found = pattern.search(text)
        if found is None:
            raise SystemExit(f"notepad_text: the text no longer says \"{phrase}\"")
        text = text[:found.end()] + f" ({address})" + text[found.end():]
    return text.split("\n")


def notepad_text(kind, version, lines, url=""):
    lines = without_comments(lines)
    intro_end, what = title_and_intro(lines)
    body = lines[intro_end:]
    if url:
        body = with_addresses(body, url)
    head = [f"Parkanchor {version}"] + wrap(what, "", "")
    return "\n".join(head + [""] + render(without_empty_sections(body))) + "\n"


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
    url = ""
    if len(argv) == 6 and argv[1] in ("readme", "checklist"):
        kind, version, source, target, url = argv[1:]
    elif len(argv) == 5 and argv[1] in ("readme", "changelog", "checklist"):
        kind, version, source, target = argv[1:]
    elif len(argv) == 4 and argv[1] == "plain":
        kind, version, source, target = "plain", None, argv[2], argv[3]
    else:
        raise SystemExit(__doc__)
    with open(source, encoding="utf-8") as f:
        text = f.read()
    if kind != "plain":
        text = notepad_text(kind, version, text.splitlines(), url)
    write_crlf(text, target)


if __name__ == "__main__":
    main(sys.argv)
