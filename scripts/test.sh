#!/bin/bash
# Installs everything the build and the tests need, builds, and runs every test
# with ctest. The tests start their own mail servers (Dovecot, an SMTP server)
# and PostgreSQL servers on 127.0.0.1 through the fixtures in tests/support.
#
# PELNAR_SANITIZE_PASS=1 first runs the tests in a second build with
# AddressSanitizer and UndefinedBehaviorSanitizer (on by default when CI=true).
# The normal build's ctest summary stays the last thing printed; a failed
# sanitizer pass fails the script after it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/packages.sh test

sanitize_pass="${PELNAR_SANITIZE_PASS:-}"
if [ -z "$sanitize_pass" ]; then
  if [ "${CI:-}" = true ]; then sanitize_pass=1; else sanitize_pass=0; fi
fi
sanitize_failed=0
if [ "$sanitize_pass" = 1 ]; then
  asan_build="${PELNAR_SANITIZE_BUILD_DIR:-build-asan}"
  # -O1 -g1 (line tables only) halves the compile time of -O2 -g under the
  # sanitizers; the reports still name file and line.
  cmake -S . -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DPELNAR_SANITIZE=ON -DPELNAR_BUILD_BENCH=OFF
  cmake --build "$asan_build"
  # Leaks of the libraries' own one-time allocations are suppressed in
  # tests/lsan.supp; a leak in our code still fails its test.
  (
    export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1"
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
    cd "$asan_build"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    # The package check builds the Debian package; it runs in the normal build.
    ctest --output-on-failure -j"$(nproc)" -E '^package_check$'
  ) || sanitize_failed=1
  echo "(above: the tests under AddressSanitizer and UndefinedBehaviorSanitizer)"
fi

build="${PELNAR_BUILD_DIR:-build-test}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
cd "$build"
set +e
ctest --output-on-failure -j"$(nproc)" 2>&1 | tee ctest-output.log
ctest_rc=${PIPESTATUS[0]}
set -e
# The summary of this build's run, once more as the very last line.
grep -E '^[0-9]+% tests passed' ctest-output.log | tail -1 || true
if [ "$ctest_rc" != 0 ]; then exit "$ctest_rc"; fi
exit "$sanitize_failed"
