#!/bin/bash
# Checks that every tracked C++ file is laid out as the root .clang-format says.
# Prints the files that differ (with clang-format's own report) and exits 1 when
# any does; changes nothing. To fix a file: clang-format -i FILE.
#   bash scripts/check-format.sh            every tracked .h/.cpp
#   bash scripts/check-format.sh FILE...    only those files
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is not installed (apt-get install clang-format)" >&2; exit 2; }

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
fi
[ ${#files[@]} -gt 0 ] || { echo "no C++ files to check"; exit 0; }

bad=()
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror --style=file "$f" 2>/tmp/check-format.$$ ; then
    bad+=("$f")
    head -n 20 /tmp/check-format.$$ >&2
  fi
done
rm -f /tmp/check-format.$$
if [ ${#bad[@]} -gt 0 ]; then
  printf '%s\n' "${#bad[@]} of ${#files[@]} files are not formatted:" "${bad[@]}"
  exit 1
fi
echo "all ${#files[@]} files are formatted"
