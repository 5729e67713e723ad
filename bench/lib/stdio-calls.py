#!/usr/bin/env python3
"""Times calls of a running backend: starts BIN --stdio once, sends the call given as
JSON ([method, [args...]]) RUNS times, and prints the best time of one call (request
written to answer read) in milliseconds. A program that is already running is what
the page talks to, so its start is not part of a call. Usage:
    stdio-calls.py BIN RUNS '["FileDiff", ["/a", "/b"]]'
"""
import json
import subprocess
import sys
import time

bin_path, runs, call = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3])
proc = subprocess.Popen([bin_path, "--stdio"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=1 << 20)
best = None
for i in range(runs + 1):  # the first call warms the caches and is not counted
    line = json.dumps({"id": i + 1, "method": call[0], "args": call[1]}).encode() + b"\n"
    t0 = time.perf_counter()
    proc.stdin.write(line)
    proc.stdin.flush()
    want = b'{"id":%d,' % (i + 1)
    answer = proc.stdout.readline()
    while answer and not answer.startswith(want):  # events ("cmp:progress") come between
        answer = proc.stdout.readline()
    t1 = time.perf_counter()
    if not answer:
        sys.exit("the backend ended without an answer")
    if b'"error":' in answer[:200] and b'"result"' not in answer[:200]:
        sys.exit("call failed: " + answer[:300].decode(errors="replace"))
    if i > 0 and (best is None or t1 - t0 < best):
        best = t1 - t0
proc.stdin.close()
proc.wait()
print("%.1f" % (best * 1000))
