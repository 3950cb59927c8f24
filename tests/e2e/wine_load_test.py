#!/usr/bin/env python3
"""Every test of the Windows build folder that starts a Wine program declares its load.

ctest schedules the Wine tests by their slots of the resource "wine" (tests/wine-slots.json): a
test that takes none runs beside any number of others, and a timed test (label timed) that takes
fewer than three may run beside more than one other, which its bounds were not proven under. A
test starts Wine when the script it runs sources or runs one of the project's entries to Wine,
directly or through another script of the project.

    wine_load_test.py CTEST BUILD_DIR SOURCE_DIR
"""
import json
import re
import subprocess
import sys
from pathlib import Path

# Every Wine program the tests start is started through one of these.
WINE_ENTRIES = {"winenv.sh", "wineroot.sh"}
# A script sourced or run by a shell script: `source F`, `. F`, `bash F`, `sh F`, with F any path
# or expansion that ends in the script's name.
RUNS = re.compile(r"(?:^|[\s;&|(])(?:source|\.|bash|sh)\s+\"?[^\s;&|]*?([\w.-]+\.sh)\b")


def runs_of(path):
    """The names of the scripts that the shell script PATH sources or runs, comments left out."""
    named = set()
    for line in path.read_text(errors="replace").splitlines():
        if not line.lstrip().startswith("#"):
            named.update(RUNS.findall(line))
    return named


def starting_wine(source):
    """The names of the project's shell scripts that start Wine, directly or through another."""
    names = {}
    for path in source.rglob("*.sh"):
        if path.relative_to(source).parts[0] != "build":
            names.setdefault(path.name, set()).update(runs_of(path))
    wine = set(WINE_ENTRIES)
    grew = True
    while grew:
        grew = False
        for name, named in names.items():
            if name not in wine and named & wine:
                wine.add(name)
                grew = True
    return wine


def wine_slots(test):
    slots = 0
    for prop in test.get("properties", []):
        if prop["name"] == "RESOURCE_GROUPS":
            for group in prop["value"]:
                for need in group["requirements"]:
                    if need[".type"] == "wine":
                        slots += need["slots"]
    return slots


def labels(test):
    for prop in test.get("properties", []):
        if prop["name"] == "LABELS":
            return set(prop["value"])
    return set()


def main():
    ctest, build, source = sys.argv[1], sys.argv[2], Path(sys.argv[3])
    shown = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                           check=True, capture_output=True, text=True).stdout
    tests = json.loads(shown)["tests"]
    wine = starting_wine(source)
    failures = []
    checked = 0
    for test in tests:
        runs = {Path(arg).name for arg in test.get("command", [])}
        starts_wine = bool(runs & wine)
        timed = "timed" in labels(test)
        slots = wine_slots(test)
        if starts_wine or timed:
            checked += 1
        if starts_wine and slots < 1:
            failures.append(f"{test['name']} starts Wine ({', '.join(sorted(runs & wine))}) and takes no slot")
        if timed and slots < 3:
            failures.append(f"{test['name']} is timed and takes {slots} slot(s), not 3")
    for failure in failures:
        print("FAIL", failure)
    if checked == 0:
        failures.append("no test of this tree starts Wine: the check looked at nothing")
        print("FAIL", failures[-1])
    if failures:
        sys.exit(1)
    print(f"ok   {checked} tests start Wine, each takes its slots, the timed ones three")


if __name__ == "__main__":
    main()
