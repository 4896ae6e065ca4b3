#!/bin/bash
# Installs what Pelnar needs, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/packages.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELNAR_BUILD_TESTS=OFF -DPELNAR_BUILD_BENCH=OFF
cmake --build build --target pelnar
exec ./build/pelnar
