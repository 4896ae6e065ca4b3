#!/usr/bin/python3
"""An SMTP server on 127.0.0.1 with implicit TLS that drops the connection in
the middle of a transaction, for the tests of a send that breaks off.

--drop data-start: after the 354 reply and the first line of the message
--drop before-reply: after the whole message and its final ".", before the reply
The certificate is made at start for 127.0.0.1 and written to <dir>/cert.pem.
Prints "ready <port>" once it listens; serves until it is ended.
"""

import argparse
import os
import socket
import ssl
import subprocess


def certificate(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


def serve(conn, drop):
    f = conn.makefile("rwb")

    def say(line):
        f.write(line.encode() + b"\r\n")
        f.flush()

    say("220 localhost ESMTP")
    while True:
        line = f.readline()
        if not line:
            return
        verb = line.split(b" ")[0].strip().upper()
        if verb in (b"EHLO", b"HELO"):
            say("250 localhost")  # no AUTH offered: the client goes on without a login
        elif verb in (b"MAIL", b"RCPT", b"RSET", b"NOOP"):
            say("250 OK")
        elif verb == b"DATA":
            say("354 End data with <CR><LF>.<CR><LF>")
            first = f.readline()
            if drop == "data-start" or not first:
                return
            while True:
                data = f.readline()
                if not data or data in (b".\r\n", b".\n"):
                    break
            return  # before-reply: the message is here, the 250 never comes
        elif verb == b"QUIT":
            say("221 Bye")
            return
        else:
            say("502 Command not implemented")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--drop", choices=["data-start", "before-reply"], required=True)
    args = parser.parse_args()
    context = certificate(args.dir)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("ready %d" % listener.getsockname()[1], flush=True)
    while True:
        raw, _ = listener.accept()
        try:
            conn = context.wrap_socket(raw, server_side=True)
            serve(conn, args.drop)
            conn.close()
        except (OSError, ssl.SSLError):
            pass
        finally:
            raw.close()


if __name__ == "__main__":
    main()
