#!/bin/bash
# Pictures of every page of the window, the waiting window and the mail
# accounts dialog, made offscreen with real fonts on a temporary home with
# sample data, into docs/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${PELNAR_BUILD_DIR:-build}"
# grep reads the whole list: with -q, fc-list may die of SIGPIPE and pipefail reports a failure.
if ! fc-list 2>/dev/null | grep -i 'DejaVuSans' >/dev/null; then
  echo "fonts-dejavu-core is not installed: the pictures would show boxes for text" >&2
  exit 1
fi
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S . -B "$build" -G Ninja
fi
cmake --build "$build" --target pelnar_screenshots -j4
QT_QPA_PLATFORM=offscreen "$build/pelnar_screenshots" docs/screenshots
