#!/bin/bash
# The views on large address lists: start-up to the first painted grid, the
# master page's commands (Refresh, header sorts, Sort, Count, the searches,
# Delete A Record) and the peak memory of the whole process, at 1M / 5M / 10M
# master rows. The databases are made once into a folder of the build (about
# 2.5 GB for all three) and kept for later runs; delete the folder after.
#
#   bench/views.sh [build folder] [row counts...]     # defaults: build 1000000 5000000 10000000
set -euo pipefail
build=${1:-build}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000000 5000000 10000000)
data="$build/bench-data"
mkdir -p "$data"
for n in "${counts[@]}"; do
    db="$data/master$n.db"
    if [ ! -f "$db" ]; then
        echo "== making $db"
        "$build/bench/bench_makedb" "$db" "$n" 10000
    fi
    echo "== $n master rows; $(uptime)"
    /usr/bin/time -v "$build/bench/bench_startup" "$db" 2> "$data/time$n.txt" || echo "(the run reported a failure)"
    grep -E 'Maximum resident|Elapsed \(wall' "$data/time$n.txt" | sed 's/^\s*/time -v: /'
done
