#!/usr/bin/env python3
# Runs a command and appends "name wall_s cpu_s" (cpu = user + sys of every
# child) to the file named first:  stage_time.py FILE NAME -- CMD...
import resource, subprocess, sys, time

out, name = sys.argv[1], sys.argv[2]
cmd = sys.argv[sys.argv.index("--") + 1:]
start = time.monotonic()
rc = subprocess.call(cmd)
wall = time.monotonic() - start
ru = resource.getrusage(resource.RUSAGE_CHILDREN)
with open(out, "a") as f:
    f.write(f"{name} {wall:.1f} {ru.ru_utime + ru.ru_stime:.1f} rc={rc}\n")
sys.exit(rc)
