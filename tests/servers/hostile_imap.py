#!/usr/bin/python3
"""An IMAPS or POP3S server on 127.0.0.1 that misbehaves while it sends the
Inbox, for the tests of slow, endless and lying servers. Any user and password
sign on. The Inbox holds --messages small messages; message --bad is the one
that misbehaves:

--mode trickle    message --bad arrives at 2 bytes a second
--mode huge       message --bad is announced as a 20 GB literal (IMAP) or a
                  20 GB TOP reply (POP3, whose LIST says it is small), and
                  endless zeros follow
--mode listed     the listing announces message --bad as 20 GB
--mode stall      from message --bad on the server says nothing more
--mode plain      nothing misbehaves

--oauth TOKEN: IMAP sign-on only by AUTHENTICATE XOAUTH2 with that bearer token.

--protocol imap|pop3. The certificate is made at start for 127.0.0.1 and
written to <dir>/cert.pem. Prints "ready <port>" once it listens; serves each
connection on a thread of its own until it is ended.
"""

import argparse
import base64
import os
import socket
import ssl
import subprocess
import threading
import time

HUGE = 20 * 1024 * 1024 * 1024


def certificate(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


def message(n):
    return ("From: Sender %d <sender%d@example.org>\r\nSubject: message %d\r\n\r\nbody of message %d\r\n"
            % (n, n, n, n)).encode()


def endless(f):
    zeros = b"\0" * 65536
    while True:
        f.write(zeros)
        f.flush()


def send_body(f, args, n, data):
    if n == args.bad and args.mode == "trickle":
        for i in range(0, len(data), 2):
            f.write(data[i:i + 2])
            f.flush()
            time.sleep(1)
    else:
        f.write(data)


def imap(f, args):
    def say(line):
        f.write(line.encode() + b"\r\n")
        f.flush()

    say("* OK hostile ready")
    while True:
        line = f.readline()
        if not line:
            return
        words = line.decode(errors="replace").strip().split(" ")
        tag, verb = words[0], words[1].upper() if len(words) > 1 else ""
        if verb == "CAPABILITY":
            say("* CAPABILITY IMAP4rev1" + (" AUTH=XOAUTH2 LOGINDISABLED" if args.oauth else ""))
            say(tag + " OK done")
        elif verb == "LOGIN":
            say(tag + (" NO only XOAUTH2" if args.oauth else " OK logged in"))
        elif verb == "AUTHENTICATE":
            if len(words) > 3:
                response = words[3]
            else:
                say("+ ")
                response = f.readline().decode().strip()
            sent = base64.b64decode(response + "==").decode(errors="replace")
            if args.oauth and ("auth=Bearer " + args.oauth + "\x01") in sent:
                say(tag + " OK signed on")
            else:
                say(tag + " NO refused")
        elif verb in ("EXAMINE", "SELECT"):
            say("* %d EXISTS" % args.messages)
            say("* OK [UIDVALIDITY 7] ok")
            say(tag + " OK [READ-ONLY] done")
        elif verb == "UID" and "RFC822.SIZE" in line.decode():
            for n in range(1, args.messages + 1):
                size = HUGE if (n == args.bad and args.mode == "listed") else len(message(n))
                say("* %d FETCH (UID %d RFC822.SIZE %d)" % (n, n, size))
            say(tag + " OK done")
        elif verb == "UID":
            wanted = set()
            for part in words[3].split(","):
                lo, _, hi = part.partition(":")
                wanted.update(range(int(lo), int(hi or lo) + 1))
            for n in sorted(wanted):
                if n == args.bad and args.mode == "stall":
                    while True:
                        time.sleep(1)
                data = message(n)
                if n == args.bad and args.mode == "huge":
                    f.write(b"* %d FETCH (UID %d BODY[] {%d}\r\n" % (n, n, HUGE))
                    endless(f)
                f.write(b"* %d FETCH (UID %d INTERNALDATE \"17-Jul-2024 02:44:25 +0000\" BODY[] {%d}\r\n"
                        % (n, n, len(data)))
                send_body(f, args, n, data)
                f.write(b")\r\n")
                f.flush()
            say(tag + " OK done")
        elif verb == "LOGOUT":
            say("* BYE bye")
            say(tag + " OK done")
            return
        else:
            say(tag + " BAD unknown")


def pop3(f, args):
    def say(line):
        f.write(line.encode() + b"\r\n")
        f.flush()

    say("+OK hostile ready")
    while True:
        line = f.readline()
        if not line:
            return
        words = line.decode(errors="replace").strip().split(" ")
        verb = words[0].upper()
        if verb == "CAPA":
            say("+OK")
            for c in ("USER", "UIDL", "PIPELINING", "TOP", "."):
                say(c)
        elif verb in ("USER", "PASS", "NOOP"):
            say("+OK")
        elif verb in ("LIST", "UIDL"):
            say("+OK")
            for n in range(1, args.messages + 1):
                size = HUGE if (n == args.bad and args.mode == "listed") else len(message(n))
                say("%d %s" % (n, size if verb == "LIST" else "uid-%d" % n))
            say(".")
        elif verb == "TOP":
            n = int(words[1])
            if n == args.bad and args.mode == "stall":
                while True:
                    time.sleep(1)
            say("+OK")
            if n == args.bad and args.mode == "huge":
                endless(f)
            send_body(f, args, n, message(n))
            say(".")
        elif verb == "QUIT":
            say("+OK bye")
            return
        else:
            say("-ERR unknown")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--protocol", choices=["imap", "pop3"], default="imap")
    parser.add_argument("--mode", choices=["trickle", "huge", "listed", "stall", "plain"], required=True)
    parser.add_argument("--messages", type=int, default=3)
    parser.add_argument("--bad", type=int, default=2)
    parser.add_argument("--oauth", default="")
    args = parser.parse_args()
    context = certificate(args.dir)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("ready %d" % listener.getsockname()[1], flush=True)

    def serve(conn):
        try:
            with context.wrap_socket(conn, server_side=True) as tls:
                f = tls.makefile("rwb")
                (imap if args.protocol == "imap" else pop3)(f, args)
        except (OSError, ssl.SSLError, ValueError):
            pass

    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
