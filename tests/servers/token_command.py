#!/usr/bin/python3
"""A token command for the tests: prints the next line of <folder>/tokens on
each run (the last one again once all were printed), as a provider's helper
prints a fresh access token. <folder>/runs counts the runs. The tokens stay in
that folder, outside the test home, so that no profile holds one."""

import os
import sys

folder = sys.argv[1]
with open(os.path.join(folder, "tokens")) as f:
    tokens = [line.strip() for line in f if line.strip()]
runs_file = os.path.join(folder, "runs")
runs = int(open(runs_file).read()) if os.path.exists(runs_file) else 0
with open(runs_file + ".tmp", "w") as f:
    f.write(str(runs + 1))
os.replace(runs_file + ".tmp", runs_file)
print(tokens[min(runs, len(tokens) - 1)])
