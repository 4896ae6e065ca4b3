#!/bin/bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz and runs each
# for a while, a few at a time, from the seed corpora in tests/fuzz/corpus.
#   bash tests/fuzz/run.sh [seconds per target, default 600] [target ...]
# PELNAR_FUZZ_PARALLEL: targets at once (default 5). Findings land in
# build-fuzz/fuzz/<target>/artifacts; the logs next to them.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-600}"
shift || true
parallel="${PELNAR_FUZZ_PARALLEL:-5}"
build=build-fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DPELNAR_FUZZ=ON -DPELNAR_BUILD_TESTS=OFF \
  -DPELNAR_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${PELNAR_FUZZ_BUILD_JOBS:-4}" --target "${targets[@]}"

# Qt's and GMime's own allocations that live until exit are not ours.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export QT_QPA_PLATFORM=offscreen
# The profile and mbox targets write a file per input: keep that in memory.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

run_one() {
  local name="$1" short="${1#fuzz_}"
  local dir="$build/fuzz/$short"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  # The committed seeds stay as they are; the run grows its own copy.
  cp -n tests/fuzz/corpus/"$short"/* "$dir/corpus/" 2>/dev/null || true
  local rc=0
  "$build/tests/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "$dir/corpus" >"$dir/log" 2>&1 || rc=$?
  local execs rate
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$dir/log" | grep -o '[0-9]*$' || echo '?')
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$dir/log" | grep -o '[0-9]*$' || echo '?')
  if [ "$rc" = 0 ]; then
    echo "$name: clean, $execs executions, $rate exec/s"
  else
    echo "$name: FAILED (exit $rc), $execs executions; see $dir/log and $dir/artifacts"
  fi
  return "$rc"
}

failed=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
