#!/bin/bash
# The crash tests at full size: SIGKILL during an import of 1,000,000 addresses
# and during a retrieval of 5,000 messages, then the checks of tests/test_crash.cpp.
# Usage: bash bench/crash.sh [build folder, default build]
set -euo pipefail
build="${1:-build}"
cmake --build "$build" --target test_crash pelnar_crash_driver -j4
export QT_QPA_PLATFORM=offscreen
export PELNAR_CRASH_ADDRESSES="${PELNAR_CRASH_ADDRESSES:-1000000}"
export PELNAR_CRASH_MESSAGES="${PELNAR_CRASH_MESSAGES:-5000}"
time "$build/tests/test_crash"
