#!/bin/bash
# Builds the Debian package from a finished build tree and checks it: the files
# it holds, its dependencies, the desktop file and metainfo, the icons, and
# that the unpacked program starts and makes its database on a scratch home.
# Usage: check-package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
scratch="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log"; echo "FAIL: cpack"; exit 1; }
debs=("$scratch"/out/pelnar_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { ls -l "$scratch/out"; echo "FAIL: no single pelnar_*.deb"; exit 1; }
deb="${debs[0]}"
echo "package: $(basename "$deb")"

# The files in their standard places.
dpkg-deb -c "$deb" | awk '{print $NF}' >"$scratch/files"
expected_files=(
  ./usr/bin/pelnar
  ./usr/share/applications/pelnar.desktop
  ./usr/share/metainfo/org.torvane.pelnar.metainfo.xml
  ./usr/lib/systemd/user/pelnar-get-emails.service
  ./usr/lib/systemd/user/pelnar-get-emails.timer
  ./usr/share/icons/hicolor/scalable/apps/pelnar.svg
  ./usr/share/icons/hicolor/48x48/apps/pelnar.png
  ./usr/share/icons/hicolor/128x128/apps/pelnar.png
)
if [ -f "$source_dir/docs/help/index.html" ]; then
  expected_files+=(./usr/share/pelnar/help/index.html)
fi
for f in "${expected_files[@]}"; do
  grep -qxF "$f" "$scratch/files" || fail "package lacks $f"
done
if grep -q '^\./usr/local/' "$scratch/files"; then fail "package installs under /usr/local"; fi

# Dependencies: the linked libraries and the run-time plugins, each a package
# Debian knows.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for p in libqt6widgets6 libqt6gui6 libqt6sql6 libqt6sql6-sqlite libqt6svg6 libcurl4 libgmime-3.0-0 libsqlite3-0 libpq5 xdg-utils; do
  tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/ //g' | grep -qxF "$p" || fail "Depends lacks $p"
done
if apt-cache show libc6 >/dev/null 2>&1; then
  for p in $(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/ //g'); do
    apt-cache show "$p" >/dev/null 2>&1 || fail "Depends names $p, which apt does not know"
  done
else
  echo "skipped: apt has no package lists to check the names against"
fi

root="$scratch/root"
dpkg-deb -x "$deb" "$root"

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/pelnar.desktop" || fail "desktop-file-validate"
else
  echo "skipped: desktop-file-validate (desktop-file-utils) not installed"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/org.torvane.pelnar.metainfo.xml" \
    || fail "appstreamcli validate"
else
  echo "skipped: appstreamcli (appstream) not installed"
fi
grep -qx 'Icon=pelnar' "$root/usr/share/applications/pelnar.desktop" || fail "desktop file names another icon"
grep -qx 'Exec=pelnar' "$root/usr/share/applications/pelnar.desktop" || fail "desktop file starts another program"
grep -q '^Categories=.*Office;.*Email;' "$root/usr/share/applications/pelnar.desktop" \
  || fail "desktop file is not in Office and Email"

if command -v file >/dev/null; then
  for size in 48 128; do
    file "$root/usr/share/icons/hicolor/${size}x${size}/apps/pelnar.png" | grep -q "PNG image data, $size x $size" \
      || fail "icon ${size}x${size} is not a ${size}x${size} PNG"
  done
fi

# Every library the program links is found on this system.
if ldd "$root/usr/bin/pelnar" | grep 'not found'; then fail "unresolved libraries"; fi

# The unpacked program starts on a scratch home: its start-up makes the
# database. It then runs until we end it.
home="$scratch/home"
mkdir -p "$home"
HOME="$home" XDG_CONFIG_HOME="$home/.config" QT_QPA_PLATFORM=offscreen "$root/usr/bin/pelnar" \
  >"$scratch/run.log" 2>&1 &
pid=$!
for _ in $(seq 1 600); do
  [ -s "$home/Pelnar/Pelnar.db" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! kill -0 "$pid" 2>/dev/null; then
  cat "$scratch/run.log"; fail "the program ended on its own at start"
elif [ ! -s "$home/Pelnar/Pelnar.db" ]; then
  fail "the program made no database on start"
fi
[ -f "$home/.config/Torvane/Torvane.ini" ] || fail "the program wrote no settings on start"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
