#!/usr/bin/env python3
# Compiler launcher for bench/build_cost.sh: runs the compile it is given and
# appends "peak_kib seconds output" to $TIDE_COMPILE_LOG.
import os, resource, subprocess, sys, time

cmd = sys.argv[1:]
start = time.monotonic()
rc = subprocess.call(cmd)
seconds = time.monotonic() - start
log = os.environ.get("TIDE_COMPILE_LOG")
if log:
    out = cmd[cmd.index("-o") + 1] if "-o" in cmd else "?"
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    with open(log, "a") as f:
        f.write(f"{peak} {seconds:.2f} {out}\n")
sys.exit(rc)
