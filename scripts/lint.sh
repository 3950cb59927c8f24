#!/usr/bin/env bash
# Format and static-analysis checks: fails on a caption version typed outside its one place, on an
# exit trap outside the cleanup registry, on a project header included by a bare name, on any
# finding of shellcheck in a shell script (.shellcheckrc: sourced files are followed), on any change
# clang-format would make to our C++, and on any clang-tidy finding (.clang-tidy). Needs the native
# build's compile database.
#   scripts/lint.sh            check
#   scripts/lint.sh --fix      reformat in place (tidy findings still need a hand)
# LINT_JOBS sets how many clang-tidy processes run at once (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/cleanup.sh

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi
# The version is typed once, in project() (and in the history of CHANGELOG.md); scripts and tests
# read it from the build's version.txt, so a caption with a typed version breaks at the next bump.
if git grep -nE 'Parkanchor [0-9]+\.[0-9]|[0-9]+\.[0-9]+  by Kestrelwood' -- . \
     ':!CMakeLists.txt' ':!CHANGELOG.md'; then
  echo "lint: a typed caption version above; take it from the build's version.txt"
  exit 1
fi
echo "lint: no caption version typed outside CMakeLists.txt and CHANGELOG.md"
# Every `#include "..."` names a file by its path from the source root ("link/link.h"), so an include
# line says which folder it enters. A generated header counts as the path its template gives it in
# the build's generated folder (shell/version.h.in: "shell/version.h"). The arrows go down only
# (CONTRIBUTING.md): link/ includes nothing of the other rooms, hold/ nothing of shell/, and the
# stand-in bridge, the far side of the link, nothing of the rooms of the program.
python3 - <<'PY'
import re, subprocess, sys
files = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"],
                       capture_output=True, text=True, check=True).stdout.split()
known = set(files) | {f[:-3] for f in files if f.endswith(".in")}
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
forbidden = {"link/": ("hold/", "shell/", "tools/"), "hold/": ("shell/", "tools/"),
             "tools/": ("link/", "hold/", "shell/")}
bad, upward = [], []
for f in files:
    if not f.endswith((".cpp", ".h", ".rc")):
        continue
    rooms = next((v for k, v in forbidden.items() if f.startswith(k)), ())
    for n, line in enumerate(open(f, encoding="utf-8", errors="replace"), 1):
        m = include.match(line)
        if m and m.group(1) not in known:
            bad.append(f"{f}:{n}: {m.group(1)}")
        if m and m.group(1).startswith(rooms):
            upward.append(f"{f}:{n}: {m.group(1)}")
if bad:
    print("\n".join(bad))
    sys.exit("lint: the includes above do not name their file from the source root")
if upward:
    print("\n".join(upward))
    sys.exit("lint: the includes above cross a room's arrow (CONTRIBUTING.md)")
print("lint: includes name their folder and follow the arrows")
PY

# One exit handler per script, the cleanup registry's: a script's own exit trap would replace it
# and leave what the script started running.
if git grep -nE 'trap .*EX[I]T' -- '*.sh' .ci/run ':!scripts/lib/cleanup.sh'; then
  echo "lint: an exit trap above; add a handler with cleanup_add (scripts/lib/cleanup.sh)"
  exit 1
fi
echo "lint: no exit trap outside scripts/lib/cleanup.sh"

# A timed read goes through cleanup_timed_read: a signal that ends the script inside a bare
# `read -t` makes bash crash in the cleanup (scripts/lib/cleanup.sh says how).
if git grep -nE '(^|[;&|({[:space:]])read( +-[a-zA-Z]+)* +-[a-zA-Z]*t' -- '*.sh' .ci/run \
  ':!scripts/lib/cleanup.sh'; then
  echo "lint: a timed read above; use cleanup_timed_read (scripts/lib/cleanup.sh)"
  exit 1
fi
echo "lint: every timed read goes through cleanup_timed_read"

mapfile -t scripts < <(git ls-files '*.sh' .ci/run)
shellcheck "${scripts[@]}"
echo "lint: shellcheck clean (${#scripts[@]} scripts)"
bash scripts/lint_waits.sh

clang-format --dry-run --Werror "${sources[@]}"
echo "lint: clang-format clean (${#sources[@]} files)"

# Our files in a build's compile database; with a second database, only those not in it (where
# that one compiles them, in a unit of CMake's making or on their own).
units_of() {
  python3 - "$@" <<'PY'
import json, os, re, sys
root = os.getcwd()
def ours(db, with_units=False):
    out = set()
    for e in json.load(open(db)):
        path = os.path.join(e["directory"], e["file"])
        f = os.path.relpath(path, root)
        if with_units and "/Unity/unity_" in f:
            out |= {os.path.relpath(i, root)
                    for i in re.findall(r'^#include "([^"]+)"', open(path).read(), re.M)}
        elif f.endswith(".cpp") and not f.startswith(("build/", "..")):
            out.add(f)
    return out
units = ours(sys.argv[1])
if len(sys.argv) > 2:
    units -= ours(sys.argv[2], with_units=True)
print("\n".join(sorted(units)))
PY
}

# clang-tidy is the release's default one, whatever its version; its driver for many files is the
# one beside it in the same LLVM (Debian names it run-clang-tidy-NN in /usr/bin), so the two agree.
tidy_bin=$(command -v clang-tidy) || { echo "lint: no clang-tidy (bash scripts/setup.sh installs it)"; exit 1; }
tidy_bin=$(readlink -f "$tidy_bin")
run_tidy=$(dirname "$tidy_bin")/run-clang-tidy
[ -x "$run_tidy" ] || run_tidy=$(command -v run-clang-tidy) ||
  { echo "lint: no run-clang-tidy beside $tidy_bin"; exit 1; }

tidy() {  # tidy LABEL BUILD_DIR FILES... (extra clang-tidy arguments in $tidy_args)
  local label=$1 dir=$2 log
  shift 2
  # Given no file, run-clang-tidy would take every entry of the database, the resource compiler's too.
  [ $# -gt 0 ] || { echo "lint: no $label files found in $dir/compile_commands.json"; exit 1; }
  log=$(mktemp)
  cleanup_rm "$log"
  if "$run_tidy" -clang-tidy-binary "$tidy_bin" -quiet -j "${LINT_JOBS:-$(nproc)}" -p "$dir" \
       "${tidy_args[@]}" "$@" >"$log" 2>&1; then
    echo "lint: clang-tidy clean, $label ($# units)"
  else
    grep -E 'warning:|error:' "$log" | sort -u
    echo "lint: clang-tidy findings, $label"
    exit 1
  fi
  rm -f "$log"
}

# The native build compiles each test program as one unit, a file CMake writes that includes the
# program's files (tests/CMakeLists.txt), and clang-tidy reads them the same way: nearly all of its
# work on a test file is GoogleTest's header. Writes build/lint: the native build's compile database
# with each such unit copied beside it, where a configuration of its own lets it include .cpp files;
# prints the units, ours and the copies.
native_units() {
  python3 - build/native/compile_commands.json build/lint <<'PY'
import json, os, re, shutil, sys
root = os.getcwd()
db, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
entries = []
for e in json.load(open(db)):
    path = os.path.join(e["directory"], e["file"])
    f = os.path.relpath(path, root)
    unit = re.search(r"CMakeFiles/([^/]+)\.dir/Unity/(unity_\w+)\.cxx$", f)
    if unit:
        copy = os.path.join(root, out, f"{unit.group(1)}_{unit.group(2)}.cpp")
        shutil.copyfile(path, copy)
        e = dict(e, file=copy, command=e["command"].replace(e["file"], copy))
    elif not f.endswith(".cpp") or f.startswith(("build/", "..")):
        continue
    entries.append(e)
json.dump(entries, open(os.path.join(out, "compile_commands.json"), "w"), indent=1)
print("\n".join(sorted(os.path.relpath(e["file"], root) for e in entries)))
PY
  # Including .cpp files is what these units are for; every other check applies as configured.
  printf 'InheritParentConfig: true\nChecks: -bugprone-suspicious-include\n' >build/lint/.clang-tidy
}

# The portable code, as the native build compiles it.
[ -f build/native/compile_commands.json ] || cmake --preset native >/dev/null
mapfile -t units < <(native_units)
tidy_args=()
tidy "native" build/lint "${units[@]}"

# The Win32 files, through the cross compiler's headers. Handles and message parameters travel as
# integers there by the platform's design, so the int-to-pointer check is off for them alone.
[ -f build/windows/compile_commands.json ] || cmake --preset windows >/dev/null
mapfile -t units < <(units_of build/windows/compile_commands.json build/native/compile_commands.json)
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++ -print-libgcc-file-name)")
cxx_inc=$gcc_dir/include/c++
if [ ! -d "$cxx_inc" ]; then
  cxx_dirs=(/usr/lib/gcc/x86_64-w64-mingw32/*/include/c++)
  cxx_inc=${cxx_dirs[0]}
fi
tidy_args=(-extra-arg=--target=x86_64-w64-windows-gnu "-extra-arg=-isystem$cxx_inc"
           "-extra-arg=-isystem$cxx_inc/x86_64-w64-mingw32" -checks=-performance-no-int-to-ptr)
tidy "Win32" build/windows "${units[@]}"
