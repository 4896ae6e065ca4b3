#!/bin/bash
# Starts the test Dovecot by hand (for trying things out and for the benchmarks
# run outside the test programs): bash tests/servers/dovecot-start.sh <folder>.
# Prints the ports; stop it with: kill "$(cat <folder>/dovecot.pid)".
set -euo pipefail
dir="$(realpath -m "${1:?folder}")"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$dir/Maildir/new" "$dir/Maildir/cur" "$dir/Maildir/tmp" "$dir/home"
chmod 755 "$dir"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
imap=$(free_port); imaps=$(free_port); pop3=$(free_port); pop3s=$(free_port)
if [ "$(id -u)" = 0 ]; then
  id vmail >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin vmail
  mailuser=vmail; internal=dovecot; login=dovenull
else
  mailuser=$(id -un); internal=$mailuser; login=$mailuser
fi
uid=$(id -u "$mailuser"); gid=$(id -g "$mailuser")
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
echo "test:{PLAIN}secret:$uid:$gid::$dir/home::" > "$dir/users"
sed -e "s|@DIR@|$dir|g" -e "s|@INTERNAL_USER@|$internal|" -e "s|@INTERNAL_GROUP@|$(id -gn "$internal")|" \
  -e "s|@LOGIN_USER@|$login|" -e "s|@SSL@|yes|" \
  -e "s|@OAUTH2_MECHANISMS@||" -e "s|@OAUTH2_PASSDB@||" -e "s|@PASSWORD_MECHANISMS@||" \
  -e "s|@SSL_FILES@|ssl_cert = <$dir/cert.pem\nssl_key = <$dir/key.pem|" \
  -e "s|@IMAP_PORT@|$imap|" -e "s|@IMAPS_PORT@|$imaps|" -e "s|@POP3_PORT@|$pop3|" -e "s|@POP3S_PORT@|$pop3s|" \
  "$here/dovecot.conf.in" > "$dir/dovecot.conf"
chown -R "$mailuser" "$dir/Maildir" "$dir/home"
/usr/sbin/dovecot -F -c "$dir/dovecot.conf" &
echo $! > "$dir/dovecot.pid"
echo "imap=$imap imaps=$imaps pop3=$pop3 pop3s=$pop3s user=test password=secret ca=$dir/cert.pem pid=$!"
