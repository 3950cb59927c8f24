#!/usr/bin/env python3
"""The release zip's texts as a pilot opens them in Notepad: README.txt and CHANGELOG.txt start
with "Parkanchor VERSION" and a line on what the file is, keep within 78 columns, carry no Markdown
marks and no empty sections; README.txt is the pilot's guide (docs/pilot-guide.md), a pilot's text
in length and words, and says how Parkanchor was tested; every text has CRLF line ends. One version story: CHANGELOG.txt's first entry is the
version README.txt names, and nothing stands under "Unreleased". The project's addresses appear
exactly when the build was given one. The first pilots' checklist is a text of the same kind, has
its core in order on its first screen, with what a pilot at the gate needs beside its steps, and
goes into the zip, whose README.txt names it.
Also the Markdown-to-text turn on small fixtures.

TEXT_DIR is the build's release-texts folder, which the release zip packs as it is; the build folder
around it is installed into a scratch folder, as scripts/release.sh does before packing, to see what
the zip holds.

usage: texts_test.py SOURCE_DIR TEXT_DIR VERSION [URL]
"""
import os
import re
import subprocess
import sys
import tempfile

WIDTH = 78
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def crlf_only(data):
    return b"\n" in data and data.count(b"\n") == data.count(b"\r\n") == data.count(b"\r")


# Markdown that must not survive: bold, code, links (inline or by reference), table pipes,
# headings' #, images, fences, comments.
MARKDOWN = re.compile(r"\*\*|`|\[[^\]]*\]|\||^\s*#|!\[|<!--|-->")


def headings(lines):
    """(index, level) of each heading in a text: a line underlined with = (1) or - (2)."""
    found = []
    for i in range(len(lines) - 1):
        under = lines[i + 1]
        if lines[i].strip() and under and len(under) == len(lines[i]) and set(under) in ({"="}, {"-"}):
            found.append((i, 1 if under[0] == "=" else 2))
    return found


def empty_sections(lines):
    """Headings with nothing under them before the next heading of their level or higher."""
    heads = headings(lines)
    empty = []
    for n, (i, level) in enumerate(heads):
        end = next((j for j, lv in heads[n + 1:] if lv <= level), len(lines))
        if not any(line.strip() for line in lines[i + 2:end]):
            empty.append(lines[i])
    return empty


def version_story(readme, changelog):
    """What keeps the two texts from telling one version story: CHANGELOG.txt must open with the
    version README.txt names, as its first line and as its first entry, and hold no unreleased
    changes (a release is cut with everything in its own entry)."""
    problems = []
    named = readme[0] if readme else ""
    if not re.fullmatch(r"Parkanchor \S+", named):
        return [f"README.txt names no version: {named!r}"]
    version = named.split()[1]
    if changelog[:1] != [named]:
        problems.append(f"CHANGELOG.txt opens with {changelog[:1]}, README.txt with {named!r}")
    entries = [changelog[i] for i, level in headings(changelog) if level == 1]
    if not entries or not re.fullmatch(re.escape(version) + r"( - .*)?", entries[0]):
        problems.append(f"CHANGELOG.txt's first entry is {entries[:1]}, not {version}")
    unreleased = [changelog[i] for i, _ in headings(changelog) if "unreleased" in changelog[i].lower()]
    if unreleased:
        problems.append(f"CHANGELOG.txt has changes not in a release: {unreleased}")
    return problems


def plain_text_checks(name, lines, version):
    check(lines[0] == f"Parkanchor {version}", f"{name}: first line 'Parkanchor {version}'")
    check(len(lines) > 1 and lines[1].strip() != "", f"{name}: second line says what it is")
    long = [line for line in lines if len(line) > WIDTH]
    check(not long, f"{name}: no line over {WIDTH} columns {[len(x) for x in long][:3]}")
    marks = [line for line in lines if MARKDOWN.search(line)]
    check(not marks, f"{name}: no Markdown marks {marks[:3]}")
    empty = empty_sections(lines)
    check(not empty, f"{name}: no empty sections {empty}")
    check(lines[-1] != "", f"{name}: no blank lines at the end")


FIXTURE_VERSION = "9.9"
README_FIXTURE = """# Title

What the program is, in one line.

<!-- a note for the developers -->

## Quick start
Some **bold**, `code` and a [link](https://example.invalid/x), then enough words to run past the
width of seventy-eight columns that Notepad is given.

1. a numbered step, long enough to be wrapped at seventy-eight columns, keeps its number
2. and the next its own

| Status | Meaning |
|---|---|
| CONNECTED | up |
| lost | down; it tries again by itself every two hundred milliseconds, for as long as it runs |

![a picture](docs/window.png)

### Check it
- a list item long enough to need a second line once it is wrapped at seventy-eight
  columns, with its continuation indented under the item's text

  ```powershell
  Get-FileHash .\\parkanchor.exe
  ```
<!-- a note for the developers,
     over two lines -->
"""

README_EXPECTED = f"""Parkanchor {FIXTURE_VERSION}
What the program is, in one line.

Quick start
===========
Some bold, code and a link (https://example.invalid/x), then enough words to
run past the width of seventy-eight columns that Notepad is given.

1. a numbered step, long enough to be wrapped at seventy-eight columns, keeps
   its number
2. and the next its own

Status     Meaning
---------  -------------------------------------------------------------------
CONNECTED  up
lost       down; it tries again by itself every two hundred milliseconds, for
           as long as it runs

Check it
--------
- a list item long enough to need a second line once it is wrapped at
  seventy-eight columns, with its continuation indented under the item's text

      Get-FileHash .\\parkanchor.exe
"""

CHANGELOG_FIXTURE = """# Changelog

What changed, newest first.

<!-- the format's name and link -->

## [Unreleased]

## [2.0] - 2027-01-02

### Added

### Fixed
- a fix

## [1.0] - 2026-01-01

### Removed
"""

CHANGELOG_EXPECTED = f"""Parkanchor {FIXTURE_VERSION}
What changed, newest first.

2.0 - 2027-01-02
================

Fixed
-----
- a fix
"""

ADDRESS_FIXTURE = """# Title

What it is.

## Quick start
Get it only from the project's web address, where releases are published. Report a problem on
the project's
issue tracker. Ask the project's web address again.
"""

ADDRESS_EXPECTED = f"""Parkanchor {FIXTURE_VERSION}
What it is.

Quick start
===========
Get it only from the project's web address (https://example.invalid/pa), where
releases are published. Report a problem on the project's issue tracker
(https://example.invalid/pa/issues). Ask the project's web address again.
"""


def fixtures(notepad_text):
    for what, kind, source, url, expected in (
            ("readme", "readme", README_FIXTURE, "", README_EXPECTED),
            ("changelog", "changelog", CHANGELOG_FIXTURE, "", CHANGELOG_EXPECTED),
            # The first mention of each gets the address, also across a line break; a trailing
            # slash on the setting makes no double one.
            ("addresses", "readme", ADDRESS_FIXTURE, "https://example.invalid/pa/",
             ADDRESS_EXPECTED)):
        got = notepad_text.notepad_text(kind, FIXTURE_VERSION, source.splitlines(), url)
        check(got == expected, f"{what} fixture turns into the expected text")
        if got != expected:
            print(got)
    # A README that no longer says where the address goes fails instead of dropping it.
    reworded = ADDRESS_FIXTURE.replace("issue tracker", "bug list")
    try:
        notepad_text.notepad_text("readme", FIXTURE_VERSION, reworded.splitlines(), "https://x.invalid")
        check(False, "a README without 'the project's issue tracker' is refused an address")
    except SystemExit:
        check(True, "a README without 'the project's issue tracker' is refused an address")

    # The version story's check sees each way the two texts can disagree.
    named, older = f"Parkanchor {FIXTURE_VERSION}", "1.0"
    readme = [named, "What it is."]
    good = [named, "What changed.", "", f"{FIXTURE_VERSION} - 2027-01-02", "=" * 16, "",
            "Fixed", "-----", "- a fix", "", f"{older} - 2026-01-01", "=" * 16, "- first"]
    unreleased = good[:3] + ["Unreleased", "==========", "- a change", ""] + good[3:]
    older = good[:3] + good[10:]
    check(version_story(readme, good) == [], "the version story: one version, released")
    for name, changelog, said in (
            ("an unreleased section", unreleased, "not in a release"),
            ("an older first entry", older, "first entry"),
            ("another first line", [f"Parkanchor {older}"] + good[1:], "opens with")):
        problems = version_story(readme, changelog)
        check(any(said in p for p in problems), f"the version story sees {name} {problems}")
    # The checks below must see the faults they are there for.
    quick = [named, "What it is.", "", QUICK_START, "=" * len(QUICK_START), "",
             "1. Put parkanchor.exe anywhere and start it.",
             "2. CONNECTED TO FS: it reached the simulator.",
             "3. Park: the aircraft stops creeping.", "", "Details", "=======", "- more"]
    check(quick_start_problems(quick) == [], "the quick start check passes a quick start on top")
    padding = [f"line {n}" for n in range(FIRST_SCREEN)]
    for name, text, said in (
            ("no quick start", quick[:3] + quick[10:], "no 'Quick start'"),
            ("a quick start below the first lines", quick[:3] + padding + quick[3:], "not within"),
            ("a quick start past the first screen", quick[:9] + padding + quick[9:],
             "past the first"),
            ("a quick start silent on the status", quick[:7] + quick[8:], "CONNECTED TO FS")):
        problems = quick_start_problems(text)
        check(any(said in p for p in problems), f"the quick start check sees {name} {problems}")
    core = [named, "What it is.", "", CORE, "=" * len(CORE),
            "1. Check it against SHA256SUMS.", "2. Start it (SmartScreen?): not connect to FS.",
            "3. Start the simulator: CONNECTED TO FS.",
            "4. Close it; engines running, parked: the aircraft creeps.",
            "5. Start it (full screen? switch back): the creep stops; the mark stays put.",
            "6. Release the parking brake; push a throttle", "   past half.",
            "7. While held, close Parkanchor.", "8. Hold; pause the simulator.",
            "9. Send the report form to the issue tracker where you downloaded it.",
            "", "Report form", "===========", "Send it to the issue tracker."]
    check(checklist_problems(core) == [], "the checklist check passes a core in order on top")
    swapped = core[:8] + [core[9], core[8]] + core[10:]
    for name, text, said in (
            ("no core", core[:3] + core[15:], f"no '{CORE}'"),
            ("a core past the first screen", core[:5] + padding[:CORE_SCREEN] + core[5:],
             "past the first"),
            ("a core without the pause", core[:13] + core[14:], "'pause'"),
            ("the hold before the creep it stops", swapped, "'creep stops'"),
            ("no report form", core[:15], "report form")):
        problems = checklist_problems(text)
        check(any(said in p for p in problems), f"the checklist check sees {name} {problems}")
    # Each thing a pilot needs at the gate, taken out of the core alone, is missed.
    for need in CORE_SAYS:
        without = [line.replace(need, "(left out)") for line in core[:15]] + core[15:]
        problems = checklist_problems(without)
        check(any(repr(need) in p for p in problems),
              f"the checklist check sees a core without {need!r} {problems}")
    # The pilot's text's limits see each fault they are there for.
    guide = [named, "What it is.", "", "Quick start", "=" * 11, "Start it; it keeps trying.", "",
             "On Linux", "-" * 8, "Run it with the same Wine as the simulator."]
    check(pilot_text_problems(guide) == [], "the pilot's text check passes Wine in the Linux answer")
    for name, extra, said in (
            ("Wine outside the Linux answer", ["Under Wine it held."], "Wine"),
            ("a retry count", ["Each exchange makes nine attempts."], "retry"),
            ("a retry count in tries", ["It gives up after 9 tries."], "retry"),
            ("a window size in pixels", ["Its window is 446 x 87."], "pixels"),
            ("a window size in pixels, said so", ["It is 85 pixels wide."], "pixels"),
            ("a global atom", ["It leaves a global atom."], "atom"),
            ("too many words", ["word " * PILOT_WORDS], "words")):
        problems = pilot_text_problems(guide[:7] + extra + guide[7:])
        check(any(said in p for p in problems), f"the pilot's text check sees {name} {problems}")
    check(empty_sections(["A", "=", "", "B", "=", "text"]) == ["A"], "an empty section is seen")
    check(empty_sections(["A", "=", "B", "-", "text"]) == [], "a section with a subsection is not")
    check(all(MARKDOWN.search(x) for x in ("**a**", "`a`", "[a](b)", "[1.3]", "a | b", "## a")),
          "Markdown marks are seen")


# A pilot who opens README.txt reads what to do before anything else: the quick start's heading
# within the first lines, the whole of it on the first screen (Notepad shows about 30 lines), and
# in it where the exe goes, what the status that means "working" is, and how a hold shows.
QUICK_START = "Quick start"
QUICK_START_BY = 15
FIRST_SCREEN = 30
QUICK_START_SAYS = ("parkanchor.exe", "CONNECTED TO FS", "stops creeping")


def quick_start_problems(readme):
    """What keeps README.txt's first screen from being the quick start."""
    heads = headings(readme)
    at = [n for n, (i, _) in enumerate(heads) if readme[i] == QUICK_START]
    if not at:
        return [f"no '{QUICK_START}' heading"]
    i, level = heads[at[0]]
    end = next((j for j, lv in heads[at[0] + 1:] if lv <= level), len(readme))
    last = max(j for j in range(i, end) if readme[j].strip())
    problems = []
    if i >= QUICK_START_BY:
        problems.append(f"'{QUICK_START}' on line {i + 1}, not within the first {QUICK_START_BY}")
    if last >= FIRST_SCREEN:
        problems.append(f"the quick start runs to line {last + 1}, past the first {FIRST_SCREEN}")
    said = re.sub(r"\s+", " ", " ".join(readme[i:end]))
    problems += [f"the quick start does not say '{x}'" for x in QUICK_START_SAYS if x not in said]
    return problems


# The checklist a first pilot works through: its core, in order, on the first screen of the file
# (25 lines; every line within 78 columns, as plain_text_checks sees), so that it can be done with
# Notepad open beside the simulator without scrolling. Each step is found by what a pilot sees in
# it, each after the one before. Beside the steps, what a real gate asks for: SmartScreen at the
# start, engines running for the creep, the mark outside that shows the hold (the window shows
# none), the full-screen tip, and where the report goes.
CHECKLIST = "FIRST-RUN-CHECKLIST.txt"
CORE = "At the gate, in this order"
CORE_SCREEN = 25
CORE_STEPS = ("SHA256SUMS", "not connect to FS", "CONNECTED TO FS", "creeps", "creep stops",
              "parking brake", "past half", "close Parkanchor", "pause")
CORE_SAYS = ("SmartScreen", "engines running", "mark", "full screen", "issue tracker",
             "where you downloaded")
ZIP_HOLDS = ["CHANGELOG.txt", CHECKLIST, "LICENSE.txt", "README.txt", "parkanchor.exe"]
GUIDE = "docs/pilot-guide.md"


def checklist_problems(lines):
    """What keeps the checklist's first screen from being its core, in order, with a report form
    further down."""
    heads = headings(lines)
    at = [n for n, (i, _) in enumerate(heads) if lines[i] == CORE]
    if not at:
        return [f"no '{CORE}' heading"]
    i, level = heads[at[0]]
    end = next((j for j, lv in heads[at[0] + 1:] if lv <= level), len(lines))
    last = max(j for j in range(i, end) if lines[j].strip())
    problems = []
    if last >= CORE_SCREEN:
        problems.append(f"the core runs to line {last + 1}, past the first {CORE_SCREEN}")
    said, at_char = re.sub(r"\s+", " ", " ".join(lines[i:end])), 0
    problems += [f"the core does not say {need!r}" for need in CORE_SAYS
                 if need.lower() not in said.lower()]
    for step in CORE_STEPS:
        found = said.find(step, at_char)
        if found < 0:
            problems.append(f"the core does not say '{step}' after the steps before it")
        else:
            at_char = found + len(step)
    rest = " ".join(lines[end:])
    if "Report form" not in [lines[j] for j, _ in heads] or "issue tracker" not in rest:
        problems.append("no report form to send to the issue tracker after the core")
    return problems


# README.txt is a pilot's text, read in five minutes: about 1,200 words at most (a word is what
# stands between blanks and holds a letter or a digit, so bullets and underlines are none), and
# nothing of the engineers': Wine only where a Linux pilot is answered, no retry counts, no window
# sizes in pixels, no atoms.
PILOT_WORDS = 1200
LINUX_ANSWER = "On Linux"
ENGINEERS = ((re.compile(r"\b(attempts?|retr(y|ies))\b|\b(\d+|nine|eight|five)\s+tries\b", re.I),
              "a retry count"),
             (re.compile(r"\bpixels?\b|\b\d+\s*[x\u00d7]\s*\d+\b", re.I), "window sizes in pixels"),
             (re.compile(r"\batoms?\b", re.I), "an atom"))


def section_span(lines, title):
    """Where the section with this heading starts (its heading line) and ends (the next heading of
    its level or higher); None when there is none."""
    heads = headings(lines)
    for n, (i, level) in enumerate(heads):
        if lines[i] == title:
            return i, next((j for j, lv in heads[n + 1:] if lv <= level), len(lines))
    return None


def pilot_text_problems(readme):
    """What makes README.txt an engineers' text or too long for a pilot."""
    problems = []
    words = sum(1 for line in readme for w in line.split() if re.search(r"[A-Za-z0-9]", w))
    if words > PILOT_WORDS:
        problems.append(f"{words} words, more than {PILOT_WORDS}")
    start, end = section_span(readme, LINUX_ANSWER) or (0, 0)
    wine = [line for line in readme[:start] + readme[end:] if re.search(r"\bwine\b", line, re.I)]
    if wine:
        problems.append(f"Wine outside the '{LINUX_ANSWER}' answer: {wine[:3]}")
    for pattern, what in ENGINEERS:
        found = [line for line in readme if pattern.search(line)]
        if found:
            problems.append(f"{what}: {found[:3]}")
    return problems


def testing_section(readme):
    """The lines of README.txt's "How it was tested" section."""
    start, end = section_span(readme, "How it was tested") or (0, 0)
    return readme[start + 2:end]


def main(argv):
    source_dir, text_dir, version = argv[1], argv[2], argv[3]
    url = argv[4].rstrip("/") if len(argv) > 4 else ""
    sys.path.insert(0, os.path.join(source_dir, "cmake"))
    import notepad_text
    fixtures(notepad_text)

    texts = {n: open(os.path.join(text_dir, n), "rb").read()
             for n in ("README.txt", "LICENSE.txt", "CHANGELOG.txt", CHECKLIST)}
    for name, data in texts.items():
        check(crlf_only(data), f"{name}: CRLF line ends only")
    license_md = open(os.path.join(source_dir, "LICENSE"), "rb").read()
    check(texts["LICENSE.txt"] == license_md.replace(b"\n", b"\r\n"), "LICENSE.txt is LICENSE")

    readme = texts["README.txt"].decode("utf-8-sig").split("\r\n")[:-1]
    changelog = texts["CHANGELOG.txt"].decode("utf-8-sig").split("\r\n")[:-1]
    plain_text_checks("README.txt", readme, version)
    plain_text_checks("CHANGELOG.txt", changelog, version)
    checklist = texts[CHECKLIST].decode("utf-8-sig").split("\r\n")[:-1]
    plain_text_checks(CHECKLIST, checklist, version)
    for problem in checklist_problems(checklist) or [None]:
        check(problem is None, f"{CHECKLIST} opens with its core" + (f": {problem}" if problem else ""))

    # What the zip holds: the build folder installed as the release script installs it.
    with tempfile.TemporaryDirectory() as stage:
        build_dir = os.path.dirname(os.path.abspath(text_dir))
        installed = subprocess.run(["cmake", "--install", build_dir, "--prefix", stage],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        held = sorted(os.listdir(stage)) if installed.returncode == 0 else [installed.stderr]
        check(held == ZIP_HOLDS, f"the zip holds {ZIP_HOLDS} {held}")

    guide_md = open(os.path.join(source_dir, GUIDE), encoding="utf-8").read().splitlines()
    guide_heads = [notepad_text.inline(h.lstrip("#").strip()) for h in guide_md
                   if h.startswith("##")]
    check([readme[i] for i, _ in headings(readme)] == guide_heads,
          f"README.txt has the headings of {GUIDE}")
    for problem in pilot_text_problems(readme) or [None]:
        check(problem is None, "README.txt is a pilot's text" + (f": {problem}" if problem else ""))
    for problem in quick_start_problems(readme) or [None]:
        check(problem is None,
              "README.txt opens with its quick start" + (f": {problem}" if problem else ""))
    words = re.sub(r"\s+", " ", " ".join(readme))
    check(len(re.findall(r'"FS"[^.]{0,40}simulator', words)) == 1, "README.txt says once what FS is")
    check("issue tracker" in words, "README.txt says where to report a problem")
    check(CHECKLIST in words, f"README.txt names {CHECKLIST}")

    for problem in version_story(readme, changelog) or [None]:
        check(problem is None, "one version story" + (f": {problem}" if problem else ""))

    # What was shown, and what was not, in the pilots' own text.
    tested = re.sub(r"\s+", " ", " ".join(testing_section(readme)))
    for said in ("Linux", "100, 150 and 200 %", "stand-in bridge", "Not yet tried",
                 "Windows itself", "real simulator", "screen reader", "Proton", "network client"):
        check(said in tested, f"README.txt's 'How it was tested' says '{said}'")
    # A zip has no repository around it to point at.
    pointers = [p for p in ("this repository", "belongs to", "this README belongs")
                if p in words or p in " ".join(guide_md)]
    check(not pointers, f"no text points at the repository it came from {pointers}")
    for name, lines in (("README.txt", readme), (CHECKLIST, checklist)):
        said = re.sub(r"\s+", " ", " ".join(lines))
        if url:
            for phrase, address in (("the project's web address", url),
                                    ("the project's issue tracker", url + "/issues")):
                check(f"{phrase} ({address})" in said, f"{name} names {address}")
        else:
            check("://" not in said, f"{name} names no address (the build was given none)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
