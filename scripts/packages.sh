#!/bin/bash
# Installs the Debian packages Pelnar needs. "run" is the program's own set;
# "test" adds what the build, the tests and the benchmarks use.
set -euo pipefail
kind="${1:-run}"
run_packages=(qt6-base-dev libqt6sql6-sqlite libqt6svg6 cmake ninja-build g++ libsqlite3-dev fonts-dejavu-core
  libcurl4-openssl-dev libpq-dev libgmime-3.0-dev libexpected-dev xdg-utils qt6-charts-dev libqt6opengl6-dev)
test_packages=(dovecot-imapd dovecot-pop3d python3-aiosmtpd openssl sqlite3 curl isync hyperfine
  libbenchmark-dev desktop-file-utils appstream dpkg-dev file clang libclang-rt-14-dev clang-format
  postgresql-15)
packages=("${run_packages[@]}")
if [ "$kind" = test ]; then
  packages+=("${test_packages[@]}")
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
# Installing dovecot or postgresql-15 must not start the system's own server on the
# standard ports (the tests start their own; Debian's "main" cluster stays down).
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
