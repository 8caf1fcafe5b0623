#!/usr/bin/env python3
"""The printed texts of the code, to show that a reformat changes none of them.

For every translation unit of a build's compile_commands.json it preprocesses the source and
collects the condition texts handed to ReportCheckFailure (the #cond of the check macros, in
order) and every string literal (adjacent literals joined, as the compiler joins them).
    printed_texts.py BUILD_DIR SOURCE_ROOT OUT.json    collect
    printed_texts.py --compare BEFORE.json AFTER.json  exit status 1 when any text differs"""
import json, os, re, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

if len(sys.argv) == 4 and sys.argv[1] == '--compare':
    before, after = json.load(open(sys.argv[2])), json.load(open(sys.argv[3]))
    bad = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
    for k in bad:
        print('texts differ:', k)
    print(len(before), 'units,', len(bad), 'with other texts')
    sys.exit(1 if bad else 0)
build, root, out = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
cmds = json.load(open(os.path.join(build, 'compile_commands.json')))
LIT = r'"(?:[^"\\\n]|\\.)*"'
TOK = re.compile(r"'(?:[^'\\\n]|\\.)*'|((?:u8|u|U|L)?" + LIT + r'(?:\s*' + LIT + r')*)')
COND = re.compile(r'ReportCheckFailure\s*\(\s*(' + LIT + r'(?:\s*' + LIT + r')*)')
def join(seq):
    return ''.join(m[1:-1] for m in re.findall(LIT, seq))
def one(c):
    args = shlex.split(c['command'])
    src = c['file']
    # drop -o X and -c, add -E -P
    a = []
    skip = False
    for x in args:
        if skip: skip = False; continue
        if x == '-o': skip = True; continue
        if x == '-c': continue
        a.append(x)
    a += ['-E', '-P']
    p = subprocess.run(a, cwd=c['directory'], capture_output=True, text=True)
    if p.returncode != 0:
        return src, None, p.stderr[:400]
    txt = p.stdout
    conds = [join(m) for m in COND.findall(txt)]
    # char literals first, so that a quote inside one ('"') starts no string
    lits = sorted(join(m.group(1)) for m in TOK.finditer(txt) if m.group(1))
    return os.path.relpath(src, root), {'conds': conds, 'lits': lits}, None
res = {}
with ThreadPoolExecutor(4) as ex:
    for src, r, err in ex.map(one, [c for c in cmds if c['file'].startswith(root)]):
        if err:
            sys.exit('cannot preprocess ' + src + ': ' + err)
        res[src] = r
json.dump(res, open(out, 'w'))
print(len(res), 'units,', sum(len(r['conds']) for r in res.values()), 'check conditions,',
      len({x for r in res.values() for x in r['conds']}), 'distinct')
