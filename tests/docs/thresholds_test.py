#!/usr/bin/env python3
"""Keeps docs/how-it-works.md true to the code.

Reads the page's threshold table and compares each value with the constant in the file the row
names; checks that the condition as the row writes it stands in one of the page's diagrams or in
its table of the hold's transitions, that every row says it in pilot words and that a speed or
lever fraction given there follows from the value, and that the longitude's release points and the
worst-case exchange and handshake times follow from the constants. The state diagram's arrows keep short labels,
each with its row in the transitions table and no row without an arrow. Reads the page's table of
boxes too: each file must exist and contain what the row says to look for. Last, the run-up table
of the pilot's guide (docs/pilot-guide.md) against the throttle limits.

    thresholds_test.py [SOURCE_ROOT]   (default: two folders up from this script)
"""
import math
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2])
PAGE = ROOT / "docs" / "how-it-works.md"

# The scales the offsets carry: ground speed in m/s * 65536, throttle levers 0 to 16384 forward.
SPEED_PER_MS = 65536
LEVER_FULL = 16384
FRACTIONS = {"a quarter": 0.25, "half": 0.5}
# An arrow's label is read at a glance once drawn; its conditions stand in the transitions table.
LABEL_WORDS = 4

failures = []


def fail(text):
    failures.append(text)
    print("FAIL " + text)


def number(text):
    return int(text, 16) if text.lower().startswith(("0x", "-0x")) else int(text)


def cells(line):
    # A Markdown table row; "\|" inside a cell is a literal bar.
    parts = re.split(r"(?<!\\)\|", line.strip())[1:-1]
    return [p.strip().replace("\\|", "|") for p in parts]


def code(cell):
    m = re.fullmatch(r"`([^`]+)`", cell)
    return m.group(1) if m else None


def table_after(lines, heading_cells):
    """The rows of the table whose header row starts with heading_cells."""
    rows = []
    for i, line in enumerate(lines):
        if line.startswith("|") and cells(line)[: len(heading_cells)] == heading_cells:
            for row in lines[i + 2 :]:
                if not row.startswith("|"):
                    break
                rows.append(cells(row))
            break
    return rows


def constant(path, name):
    """The value given to `name` in the source file (`name = 0x4000;`), or None."""
    text = (ROOT / path).read_text()
    m = re.search(r"\b" + re.escape(name) + r"\s*=\s*(-?(?:0x[0-9A-Fa-f]+|\d+))\b", text)
    return number(m.group(1)) if m else None


page = PAGE.read_text()
lines = page.splitlines()
diagrams = "\n".join(re.findall(r"```mermaid\n(.*?)```", page, re.S))
if len(re.findall(r"```mermaid\n", page)) != 2:
    fail("expected the two diagrams (mermaid blocks) in " + str(PAGE))

transitions = table_after(lines, ["Arrow", "When", "Then"])
if not transitions:
    fail("no transitions table (Arrow | When | Then)")
# Where a condition may stand: a diagram, or the transitions table's conditions and outcomes.
written_out = diagrams + "\n" + "\n".join(" | ".join(row) for row in transitions)

# The state diagram's arrows ("A --> B: label") against the transitions table's first column.
state = next((d for d in re.findall(r"```mermaid\n(.*?)```", page, re.S) if "stateDiagram" in d), "")
labels = re.findall(r"^\s*\S+\s*-->\s*\S+\s*:\s*(.+?)\s*$", state, re.M)
if not labels:
    fail("no labelled arrows in the state diagram")
for label in labels:
    if len(label.split()) > LABEL_WORDS:
        fail(f"arrow label '{label}' has more than {LABEL_WORDS} words; put the conditions in the table")
arrows = {row[0] for row in transitions if row}
for missing in sorted(set(labels) - arrows):
    fail(f"arrow '{missing}' has no row in the transitions table")
for extra in sorted(arrows - set(labels)):
    fail(f"transitions row '{extra}' has no arrow in the state diagram")
if labels and set(labels) == arrows:
    print(f"ok   {len(arrows)} arrows, each with its row in the transitions table")

values = {}
rows = table_after(lines, ["Constant", "Defined in", "As the page writes it", "In pilot words"])
if not rows:
    fail("no threshold table (Constant | Defined in | As the page writes it | In pilot words)")
for row in rows:
    if len(row) != 4 or not all(code(c) for c in row[:3]):
        fail("threshold row not of the form `Name` | `file` | `condition` | words: "
             + " | ".join(row))
        continue
    name, path, condition, words = code(row[0]), code(row[1]), code(row[2]), row[3]
    if not (ROOT / path).is_file():
        fail(f"{name}: {path} does not exist")
        continue
    value = constant(path, name)
    if value is None:
        fail(f"{name}: no such constant in {path}")
        continue
    values[name] = value
    written = [number(n) for n in re.findall(r"-?\b(?:0x[0-9A-Fa-f]+|\d+)\b", condition)]
    if not written or any(abs(n) != abs(value) for n in written):
        fail(f"{name}: the page writes `{condition}`, the code has {value} ({hex(value)})")
    else:
        shown = hex(value) if "x" in condition else value
        print(f"ok   {name} = {shown} in {path} and on the page")
    if condition not in written_out:
        fail(f"{name}: `{condition}` is neither in the diagrams nor in the transitions table")
    if not words.strip():
        fail(f"{name}: no pilot words")
    speed = re.search(r"(\d+(?:\.\d+)?) m/s", words)
    if speed and not math.isclose(float(speed.group(1)), value / SPEED_PER_MS):
        fail(f"{name}: {value} is {value / SPEED_PER_MS} m/s, the page says {speed.group(1)} m/s")
    for word, fraction in FRACTIONS.items():
        said = re.search(r"\b" + word + r"\b", words)
        if said and not math.isclose(value / LEVER_FULL, fraction):
            fail(f"{name}: {value} is {value / LEVER_FULL} of the lever, the page says {word}")

if all(k in values for k in ("SendAttempts", "SendTimeoutMs", "SendPauseMs")):
    worst = values["SendAttempts"] * (values["SendTimeoutMs"] + values["SendPauseMs"]) / 1000
    if f"{worst:.1f} s at worst" in diagrams:
        print(f"ok   worst exchange {worst:.1f} s")
    else:
        fail(f"the sequence diagram should give the worst exchange as {worst:.1f} s at worst")
else:
    fail("the table lacks SendAttempts, SendTimeoutMs or SendPauseMs")

# The handshake's worst: every pass's exchange gets through on its last attempt, just inside the
# time-out (the failed ones before it each followed by their pause), then the pass's own pause.
if all(k in values for k in ("SendAttempts", "SendTimeoutMs", "SendPauseMs", "HandshakePasses",
                             "HandshakePauseMs")):
    per_pass = ((values["SendAttempts"] - 1) * (values["SendTimeoutMs"] + values["SendPauseMs"])
                + values["SendTimeoutMs"] + values["HandshakePauseMs"])
    handshake = values["HandshakePasses"] * per_pass / 1000
    if f"{handshake:.1f} s for {values['HandshakePasses']} passes at worst" in diagrams:
        print(f"ok   worst handshake {handshake:.1f} s")
    else:
        fail(f"the sequence diagram should give the handshake's worst as {handshake:.1f} s for"
             f" {values['HandshakePasses']} passes")
else:
    fail("the table lacks HandshakePasses or HandshakePauseMs")

# The longitude releases when (held - now) >> shift, an arithmetic shift that floors, is beyond
# the limit: from (limit + 1) steps up, and from one below -limit steps down.
if all(k in values for k in ("MaxDrift", "LongitudeShift")):
    step = 1 << values["LongitudeShift"]
    up, down = (values["MaxDrift"] + 1) * step, -values["MaxDrift"] * step - 1
    if f">= {up} or <= {down}" in written_out:
        print(f"ok   longitude releases at >= {up} or <= {down}")
    else:
        fail(f"the transitions should give the longitude's release as >= {up} or <= {down}")
else:
    fail("the table lacks MaxDrift or LongitudeShift")

boxes = table_after(lines, ["Box", "Folder and file", "Look for"])
if not boxes:
    fail("no table of boxes (Box | Folder and file | Look for)")
for row in boxes:
    path, look = (code(row[1]), code(row[2])) if len(row) == 3 else (None, None)
    if not path or not look:
        fail("box row not of the form box | `file` | `text`: " + " | ".join(row))
    elif not (ROOT / path).is_file():
        fail(f"{row[0]}: {path} does not exist")
    elif look not in (ROOT / path).read_text():
        fail(f"{row[0]}: {path} has no `{look}`")
    else:
        print(f"ok   {row[0]}: {path}")

# The pilot's guide's run-up table (README.txt in the zip), which pilots read for an engine run-up
# with the parking brake set: each row names a band of the lever ("below a quarter", "a quarter up
# to half", "more than half"), and a lever inside that band must give the row's outcomes under the
# code's limits, both for an aircraft not yet held (may a hold start?) and for a held one (is it
# let go?).
GUIDE = "docs/pilot-guide.md"
guide = (ROOT / GUIDE).read_text().splitlines()
runup = table_after(guide, ["Farthest throttle", "Not held yet", "Held"])
BANDS = {"below a quarter": (0, 0.25), "a quarter up to half": (0.25, 0.5), "more than half": (0.5, 1)}
if "ArmThrottle" not in values or "ReleaseThrottle" not in values:
    fail("the table lacks ArmThrottle or ReleaseThrottle")
elif sorted(row[0] for row in runup if row) != sorted(BANDS):
    fail(f"{GUIDE}'s run-up table should have the rows {sorted(BANDS)}: {runup}")
elif not (math.isclose(values["ArmThrottle"] / LEVER_FULL, 0.25)
          and math.isclose(values["ReleaseThrottle"] / LEVER_FULL, 0.5)):
    fail(f"the throttle limits are no longer a quarter and half: rewrite {GUIDE}'s run-up table")
else:
    for band, not_held, held in runup:
        low, high = BANDS[band]
        lever = (low + high) / 2 * LEVER_FULL
        may_arm = lever < values["ArmThrottle"]
        lets_go = lever > values["ReleaseThrottle"]
        said_arm = not not_held.startswith("not held")
        said_go = held.startswith("let go")
        if (said_arm, said_go) == (may_arm, lets_go):
            print(f"ok   {GUIDE}'s run-up row '{band}'")
        else:
            fail(f"{GUIDE}'s run-up row '{band}' says '{not_held}' / '{held}'; the code: "
                 f"{'holds' if may_arm else 'does not hold'} / {'lets go' if lets_go else 'stays held'}")

if failures:
    print(f"{len(failures)} difference(s) between {PAGE.relative_to(ROOT)} and the code")
    sys.exit(1)
print(f"{PAGE.relative_to(ROOT)} agrees with the code")
