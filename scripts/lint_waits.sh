#!/usr/bin/env bash
# A poll starts no process (CONTRIBUTING.md): fails on a wait in the end-to-end scripts, or in the
# helpers they share, whose condition starts one on every poll. Polled code is what `wait_for`
# runs as its condition and every `while`/`until` loop that pauses with `nap`, followed into the
# functions they call; in it, a command substitution, a process substitution, a pipeline, a
# background job, a subshell or a command that is neither a shell builtin nor a function of ours
# each start a process, and are named with the chain of calls that reaches them. `sleep` is
# refused everywhere in those scripts (`nap` pauses without a process). Pipelines stay fine in the
# one-off checks after a wait.
#   scripts/lint_waits.sh [FILE...]     (default: the end-to-end scripts and their helpers)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -gt 0 ]; then
  checked=("$@")
else
  mapfile -t checked < <(git ls-files 'tests/e2e/*.sh' tests/checks.sh scripts/lib/bridgectl.sh)
fi
# Where the functions a condition calls may be defined: the checked scripts and every helper.
mapfile -t helpers < <(git ls-files 'scripts/lib/*.sh' tests/checks.sh 'tests/e2e/*.sh')

python3 - "$(compgen -b | paste -sd ' ')" "$(compgen -k | paste -sd ' ')" "${#checked[@]}" \
  "${checked[@]}" "${helpers[@]}" <<'PY'
import re
import sys

builtins = set(sys.argv[1].split())
keywords = set(sys.argv[2].split())
count = int(sys.argv[3])
checked = sys.argv[4:4 + count]
helpers = [f for f in sys.argv[4 + count:] if f not in checked]
shared = {f for f in checked + helpers if f.startswith("scripts/lib/") or not f.endswith("_test.sh")}

ASSIGN = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?\+?=")
# Words after which the next word is a command again.
LEADS = {"if", "then", "else", "elif", "do", "while", "until", "!", "{", "time"}


class Tok:
    def __init__(self, kind, text, line, forks=None):
        self.kind, self.text, self.line, self.forks = kind, text, line, forks or []


def lex(src, line=1):
    """Bash source as WORD, TEST ([[ ]]), ARITH ((( ))) and OP tokens; each word notes the
    command and process substitutions it holds (they fork wherever the word is)."""
    toks, i, n = [], 0, len(src)
    at_cmd = True
    heredocs = []

    def skip_group(j, open_, close):  # j just past the opener; returns the index past the closer
        depth = 1
        while j < n and depth:
            c = src[j]
            if c == "\\":
                j += 2
                continue
            if c == "'" and open_ != "{":
                j = src.index("'", j + 1) + 1 if "'" in src[j + 1:] else n
                continue
            if c == '"':
                j = skip_dq(j + 1, [])
                continue
            if c == open_:
                depth += 1
            elif c == close:
                depth -= 1
            j += 1
        return j

    def skip_dq(j, forks):  # j just past the opening quote
        while j < n and src[j] != '"':
            if src[j] == "\\":
                j += 2
                continue
            j = dollar(j, forks) if src[j] in "$`" else j + 1
        return j + 1

    def dollar(j, forks):  # at a $ or a backquote: what follows, noting forks
        if src[j] == "`":
            forks.append("a `command` substitution")
            k = src.index("`", j + 1) if "`" in src[j + 1:] else n - 1
            return k + 1
        if src.startswith("$((", j):
            return skip_group(j + 3, "(", ")") + 1
        if src.startswith("$(", j):
            forks.append("a $(command) substitution")
            return skip_group(j + 2, "(", ")")
        if src.startswith("${", j):
            return skip_group(j + 2, "{", "}")
        return j + 1

    while i < n:
        c = src[i]
        if c == "\n":
            toks.append(Tok("OP", "\n", line))
            line += 1
            i += 1
            at_cmd = True
            for tag, strip in heredocs:  # the bodies of here-documents opened on that line
                while i < n:
                    end = src.find("\n", i)
                    end = n if end < 0 else end
                    body = src[i:end]
                    i, line = end + 1, line + 1
                    if (body.lstrip("\t") if strip else body) == tag:
                        break
            heredocs = []
            continue
        if c in " \t":
            i += 1
            continue
        if c == "\\" and src.startswith("\\\n", i):
            i, line = i + 2, line + 1
            continue
        if c == "#":
            while i < n and src[i] != "\n":
                i += 1
            continue
        if at_cmd and src.startswith("[[", i) and (i + 2 >= n or src[i + 2] in " \t"):
            start, forks = i, []
            while i < n and not (src.startswith("]]", i) and src[i - 1] in " \t"):
                if src[i] == "\\":
                    i += 2
                elif src[i] == "'":
                    i = src.index("'", i + 1) + 1
                elif src[i] == '"':
                    i = skip_dq(i + 1, forks)
                elif src[i] in "$`":
                    i = dollar(i, forks)
                else:
                    i += 1
            i += 2
            toks.append(Tok("TEST", src[start:i], line, forks))
            at_cmd = False
            continue
        if src.startswith("((", i) and (at_cmd or (toks and toks[-1].text == "for")):
            j = skip_group(i + 2, "(", ")") + 1
            toks.append(Tok("ARITH", src[i:j], line))
            i, at_cmd = j, False
            continue
        if src.startswith("<(", i) or src.startswith(">(", i):
            j = skip_group(i + 2, "(", ")")
            toks.append(Tok("WORD", src[i:j], line, ["a <(process) substitution"]))
            i = j
            continue
        m = re.match(r"<<-?\s*(['\"]?)(\w+)\1", src[i:])
        if m:
            heredocs.append((m.group(2), src[i + 2] == "-"))
            toks.append(Tok("REDIR", "<<", line))
            i += m.end()
            continue
        m = re.match(r"\d*(<<<|&>>|&>|>>|>&|<&|>\||<>|<|>)", src[i:])
        if m and (m.group(0)[0] in "<>&" or not (toks and toks[-1].kind == "WORD" and
                                                  src[i - 1] not in " \t\n")):
            if m.group(0)[0] in "<>&" or i == 0 or src[i - 1] in " \t\n;&|":
                toks.append(Tok("REDIR", m.group(0), line))
                i += m.end()
                continue
        for op in ("&&", "||", ";;", ";", "|", "&", "(", ")"):
            if src.startswith(op, i):
                toks.append(Tok("OP", op, line))
                i += len(op)
                at_cmd = op not in (")",)
                break
        else:
            start, forks = i, []
            while i < n and src[i] not in " \t\n;&|()<>":
                ch = src[i]
                if ch == "\\":
                    i += 2
                elif ch == "'":
                    i = src.index("'", i + 1) + 1
                elif ch == '"':
                    i = skip_dq(i + 1, forks)
                elif ch in "$`":
                    i = dollar(i, forks)
                else:
                    i += 1
                if i < n and src[i] == "(" and src[start:i].endswith("="):  # an array's items
                    i = skip_group(i + 1, "(", ")")
            word = src[start:i]
            toks.append(Tok("WORD", word, line, forks))
            at_cmd = word in LEADS or (at_cmd and bool(ASSIGN.match(word)))
    return toks


def functions(path):
    """name -> (tokens of its body, first line) for every `name() {` in the file."""
    src = open(path, encoding="utf-8").read()
    toks = lex(src)
    found = {}
    for k in range(len(toks) - 3):
        t = toks[k]
        if (t.kind == "WORD" and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", t.text) and
                toks[k + 1].text == "(" and toks[k + 2].text == ")"):
            j = k + 3
            while j < len(toks) and toks[j].text == "\n":
                j += 1
            if j >= len(toks) or toks[j].text not in ("{", "("):
                continue
            depth, end = 0, j
            opener, closer = toks[j].text, "}" if toks[j].text == "{" else ")"
            while end < len(toks):
                if toks[end].text == opener:
                    depth += 1
                elif toks[end].text == closer:
                    depth -= 1
                    if depth == 0:
                        break
                end += 1
            found.setdefault(t.text, (toks[j + 1:end], t.line))
    return found


defs = {f: functions(f) for f in checked + helpers}


def resolve(name, home):
    if name in defs.get(home, {}):
        return home, defs[home][name]
    for f in sorted(shared):
        if name in defs[f]:
            return f, defs[f][name]
    return None


memo = {}


def scan(toks, home, chain, seen):
    """What in these tokens starts a process when they run: (description, chain) pairs."""
    out, at_cmd, after_redir = [], True, False
    for t in toks:
        for what in t.forks:
            out.append((what, chain))
        if t.kind == "OP":
            if t.text == "|":
                out.append(("a pipeline", chain))
            elif t.text == "&":
                out.append(("a background job", chain))
            elif t.text == "(" and at_cmd:
                out.append(("a ( subshell )", chain))
            at_cmd = True
            continue
        if t.kind == "REDIR":
            after_redir = True
            continue
        if after_redir:
            after_redir = False
            continue
        if t.kind != "WORD" or not at_cmd:
            at_cmd = at_cmd and t.kind == "WORD" and t.text in LEADS
            continue
        w = t.text
        if w in LEADS or ASSIGN.match(w):
            continue
        at_cmd = False
        if w in ('"$@"', "$@") or w in keywords or w in builtins:
            continue
        if w.startswith(("$", '"$')):
            out.append((f"a program named by {w}", chain))
            continue
        out.extend(call(w, home, chain, seen, t.line))
    return out


def call(name, home, chain, seen, line):
    found = resolve(name, home)
    if found is None:
        return [(f"runs {name}", chain)]
    where, (body, _) = found
    key = (where, name)
    if key in seen:
        return []
    if key not in memo:
        memo[key] = scan(body, where, (), seen | {key})
    return [(what, (name,) + inner) for what, inner in memo[key]]


problems = []


def report(path, line, what, found):
    for desc, chain in found:
        via = " -> ".join(chain)
        problems.append(f"{path}:{line}: {what}: {desc}" + (f" (in {via})" if via else ""))


for path in checked:
    toks = lex(open(path, encoding="utf-8").read())
    at_cmd = True
    loops = []  # open loops: [keyword, token index, pauses with nap]
    for k, t in enumerate(toks):
        if t.kind == "OP":
            at_cmd = True
            continue
        if t.kind != "WORD" or not at_cmd:
            at_cmd = False
            continue
        w = t.text
        at_cmd = w in LEADS
        if w == "sleep":
            problems.append(f"{path}:{t.line}: sleep starts a process: pause with nap")
        elif w in ("while", "until", "for"):
            loops.append([w, k, False])
        elif w == "done" and loops:
            kind, start, pauses = loops.pop()
            if pauses and kind != "for":
                report(path, toks[start].line, f"a {kind} loop that polls",
                       scan(toks[start + 1:k], path, (), frozenset()))
        elif w == "nap":
            for loop in loops:
                loop[2] = True
        elif w == "wait_for":
            args = []
            for a in toks[k + 1:]:
                if a.kind != "WORD":
                    break
                args.append(a)
            if len(args) < 2 or args[1].text in ('"$@"', "$@"):
                continue
            cond = args[1].text
            if cond in builtins or cond in keywords:
                continue
            if cond.startswith(("$", '"$')):
                report(path, t.line, "wait_for", [(f"a program named by {cond}", ())])
                continue
            report(path, t.line, f"wait_for {cond}", call(cond, path, (), frozenset(), t.line))

if problems:
    print("\n".join(dict.fromkeys(problems)))
    sys.exit("lint: the waits above start a process on every poll (CONTRIBUTING.md: a poll "
             "starts no process); read with log_lines/log_has/bridge_ask, pause with nap")
print(f"lint: no wait starts a process ({len(checked)} scripts)")
PY
