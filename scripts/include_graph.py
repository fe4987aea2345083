#!/usr/bin/env python3
"""Prints which src/ modules include which (a module is a .h/.cpp pair, by path without extension)
and every include cycle among them. Usage: include_graph.py [SRC_DIR] [--edges]"""
import os, re, sys

src = next((a for a in sys.argv[1:] if not a.startswith('--')), 'src')
show_edges = '--edges' in sys.argv
files = {}
for root, _, names in os.walk(src):
    for n in names:
        if n.endswith(('.h', '.cpp')):
            files[os.path.join(root, n)] = None
# Every header by the name it is included as (its path below some directory of src/).
by_suffix = {}
for f in files:
    rel = os.path.relpath(f, src).split(os.sep)
    for i in range(len(rel)):
        by_suffix.setdefault('/'.join(rel[i:]), set()).add(f)

def module(f):
    return os.path.splitext(os.path.relpath(f, src))[0]

edges = {}
inc = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
for f in sorted(files):
    m = module(f)
    edges.setdefault(m, set())
    here = os.path.dirname(f)
    for line in open(f, encoding='utf-8', errors='replace'):
        r = inc.match(line)
        if not r:
            continue
        name = r.group(1)
        local = os.path.normpath(os.path.join(here, name))
        targets = {local} if local in files else by_suffix.get(name, set())
        for t in targets:
            if module(t) != m:
                edges[m].add(module(t))

if show_edges:
    for m in sorted(edges):
        print(f'{m}: {" ".join(sorted(edges[m])) or "-"}')

# Strongly connected components (Tarjan): any with more than one module is a cycle.
index, low, stack, on, sccs, n = {}, {}, [], set(), [], [0]
def visit(v):
    index[v] = low[v] = n[0]; n[0] += 1; stack.append(v); on.add(v)
    for w in edges.get(v, ()):
        if w not in index:
            visit(w); low[v] = min(low[v], low[w])
        elif w in on:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        comp = []
        while True:
            w = stack.pop(); on.discard(w); comp.append(w)
            if w == v: break
        if len(comp) > 1: sccs.append(sorted(comp))
sys.setrecursionlimit(10000)
for v in sorted(edges):
    if v not in index: visit(v)
print(f'{len(edges)} modules, {sum(len(e) for e in edges.values())} include edges')
if sccs:
    for c in sccs: print('cycle:', ' '.join(c))
    sys.exit(1)
print('no include cycle')
