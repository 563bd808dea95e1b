#!/usr/bin/env python3
# Compiler launcher for bench/build_cost.sh: runs the compile it is given and
# appends "peak_kib wall_seconds output cpu_seconds" to $TIDE_COMPILE_LOG.
import os, resource, subprocess, sys, time

cmd = sys.argv[1:]
start = time.monotonic()
rc = subprocess.call(cmd)
seconds = time.monotonic() - start
log = os.environ.get("TIDE_COMPILE_LOG")
if log:
    out = cmd[cmd.index("-o") + 1] if "-o" in cmd else "?"
    ru = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(log, "a") as f:
        f.write(f"{ru.ru_maxrss} {seconds:.2f} {out} {ru.ru_utime + ru.ru_stime:.2f}\n")
sys.exit(rc)
