#!/bin/bash
# Installs everything the build and the tests need, builds, and runs every test
# with ctest. The tests start their own mail servers (Dovecot, an SMTP server)
# on 127.0.0.1 through the fixtures in tests/support.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/packages.sh test
build="${PELNAR_BUILD_DIR:-build-test}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
