#!/usr/bin/env python3
"""Writes the file pairs of the diff benchmark into the folder given as argv[1].

a: 20,000 lines, 1 % of them changed at random places
b: 300,000 short lines (the pair stays under the 8 MiB load limit) that differ
   in a 15,000-line stretch in the middle
c: 20,000 against 20,000 lines with nothing in common (the search's worst case)
d: 300,000 short code-like lines (braces and blank lines recur) with 100 edits
   scattered over the whole file: lines changed, removed and inserted
"""
import os
import random
import sys

out = sys.argv[1]
scale = float(os.environ.get("SCALE", "1"))
rng = random.Random(42)
words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma".split()


def source_line(i):
    # Lines of code-like text; braces and blank lines recur as in real files.
    r = rng.random()
    if r < 0.08:
        return "}"
    if r < 0.12:
        return ""
    return "    %s_%d = %s(%d);" % (rng.choice(words), i, rng.choice(words), rng.randrange(1000))


def write(name, lines):
    with open(os.path.join(out, name), "w") as f:
        f.write("\n".join(lines) + "\n")


n = int(20000 * scale)
left = [source_line(i) for i in range(n)]
right = list(left)
for i in rng.sample(range(n), n // 100):
    right[i] = right[i] + " // changed"
write("a1.txt", left)
write("a2.txt", right)

n = int(300000 * scale)
stretch = int(15000 * scale)
left = ["l%07d %s" % (i, rng.choice(words)) for i in range(n)]
right = list(left)
mid = n // 2 - stretch // 2
for i in range(mid, mid + stretch):
    right[i] = "r%07d %s" % (i, rng.choice(words))
write("b1.txt", left)
write("b2.txt", right)

n = int(20000 * scale)
write("c1.txt", ["left %d" % i for i in range(n)])
write("c2.txt", ["right %d" % i for i in range(n)])

n = int(300000 * scale)


def short_line(i):
    # Short enough that the pair stays under the load limit.
    r = rng.random()
    if r < 0.08:
        return "}"
    if r < 0.12:
        return ""
    return "  %s%d(%d);" % (rng.choice(words)[:3], i, rng.randrange(100))


left = [short_line(i) for i in range(n)]
right = []
edits = dict((i, rng.choice("cri")) for i in rng.sample(range(n), 100))
for i, line in enumerate(left):
    kind = edits.get(i)
    if kind == "r":
        continue
    if kind == "i":
        right.append("  added%d();" % i)
    right.append(line + " // changed" if kind == "c" else line)
write("d1.txt", left)
write("d2.txt", right)
