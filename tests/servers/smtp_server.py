#!/usr/bin/python3
"""A small SMTP server for the tests, on 127.0.0.1 only.

Listens on two ports chosen free by the system: one plain port that offers
STARTTLS (unless --no-starttls) and one with implicit TLS. The certificate is
made at start with openssl, for localhost and 127.0.0.1, and written to
<dir>/cert.pem so the client can trust it. Every accepted message is recorded
as <dir>/NNNN.json (envelope) and <dir>/NNNN.eml (the data, byte for byte).
Prints "ready <plain port> <tls port>" once both listen.

--user/--password require AUTH and answer a failed login with 535.
--max-recipients N answers 452 to the recipients beyond N in one transaction.
--refuse ADDRESS answers 550 to that recipient (may be repeated).
--token USER:TOKEN requires AUTH and takes that OAuth2 bearer token for USER
with XOAUTH2 and OAUTHBEARER (RFC 7628); any other token gets 535. May be
repeated. The token is never recorded.
"""

import argparse
import asyncio
import base64
import binascii
import json
import logging
import os
import signal
import ssl
import subprocess
import warnings

from aiosmtpd.smtp import MISSING, SMTP, AuthResult


def make_certificate(folder):
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
         "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
         "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


class Recorder:
    def __init__(self, folder, max_recipients, refused):
        self.folder = folder
        self.max_recipients = max_recipients
        self.refused = {a.lower() for a in refused}
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected: no such user" % address
        if self.max_recipients and len(envelope.rcpt_tos) >= self.max_recipients:
            return "452 4.5.3 Too many recipients"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "%04d" % self.count)
        login = getattr(session.auth_data, "login", None)
        record = {"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                  "login": login.decode() if isinstance(login, bytes) else None,
                  "mechanism": getattr(session.auth_data, "mechanism", None)}
        for suffix, data in ((".eml", envelope.original_content),
                             (".json", json.dumps(record).encode())):
            with open(base + suffix + ".tmp", "wb") as f:
                f.write(data)
            os.rename(base + suffix + ".tmp", base + suffix)
        return "250 OK message %d accepted" % self.count


class BearerLogin:
    def __init__(self, login, mechanism):
        self.login = login
        self.mechanism = mechanism


def bearer_fields(mechanism, blob):
    """The user and the token of an XOAUTH2 or OAUTHBEARER response."""
    parts = blob.split(b"\x01")
    user = None
    token = None
    if mechanism == "OAUTHBEARER":
        # "n,a=user," then key=value pairs separated by ^A (RFC 7628 3.1).
        for field in parts[0].split(b","):
            if field.startswith(b"a="):
                user = field[2:]
        parts = parts[1:]
    for field in parts:
        if field.startswith(b"user="):
            user = field[5:]
        elif field.startswith(b"auth=Bearer "):
            token = field[12:]
    return user, token


def with_bearer_tokens(recorder, tokens):
    """Gives the handler the XOAUTH2 and OAUTHBEARER mechanisms."""
    async def check(server, args, mechanism):
        if len(args) > 1:
            try:
                blob = base64.b64decode(args[1], validate=True)
            except binascii.Error:
                return AuthResult(success=False, handled=False, message="501 5.5.2 Can't decode base64")
        else:
            blob = await server.challenge_auth("")
            if blob is MISSING:
                return AuthResult(success=False, handled=True)
        user, token = bearer_fields(mechanism, blob)
        if user is not None and token is not None and tokens.get(user) == token:
            return AuthResult(success=True, auth_data=BearerLogin(user, mechanism))
        return AuthResult(success=False, handled=False, message="535 5.7.8 Authentication credentials invalid")

    async def auth_XOAUTH2(server, args):
        return await check(server, args, "XOAUTH2")

    async def auth_OAUTHBEARER(server, args):
        return await check(server, args, "OAUTHBEARER")

    recorder.auth_XOAUTH2 = auth_XOAUTH2
    recorder.auth_OAUTHBEARER = auth_OAUTHBEARER


def authenticator_for(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        if auth_data.login == user.encode() and auth_data.password == password.encode():
            return AuthResult(success=True, auth_data=auth_data)
        # Say so: without a reply the client would wait for one forever.
        return AuthResult(success=False, handled=False,
                          message="535 5.7.8 Authentication credentials invalid")
    return authenticate


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--max-recipients", type=int, default=0)
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--no-starttls", action="store_true")
    parser.add_argument("--token", action="append", default=[])
    # Announced as SIZE in EHLO; a larger message is refused with 552 (RFC 1870).
    parser.add_argument("--max-size", type=int, default=33554432)
    args = parser.parse_args()

    context = make_certificate(args.dir)
    recorder = Recorder(args.dir, args.max_recipients, args.refuse)
    auth = {}
    if args.user:
        auth = {"auth_required": True, "authenticator": authenticator_for(args.user, args.password)}
    if args.token:
        with_bearer_tokens(recorder, {u.encode(): t.encode() for u, t in (a.split(":", 1) for a in args.token)})
        auth.setdefault("auth_required", True)

    def plain():
        tls = {} if args.no_starttls else {"tls_context": context}
        return SMTP(recorder, hostname="localhost", auth_require_tls=not args.no_starttls,
                    timeout=60, data_size_limit=args.max_size, **tls, **auth)

    def implicit():
        # The connection is TLS from its first byte.
        return SMTP(recorder, hostname="localhost", auth_require_tls=False, timeout=60,
                    data_size_limit=args.max_size, **auth)

    loop = asyncio.get_running_loop()
    plain_server = await loop.create_server(plain, "127.0.0.1", 0)
    tls_server = await loop.create_server(implicit, "127.0.0.1", 0, ssl=context)
    stop = loop.create_future()
    for s in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(s, lambda: stop.done() or stop.set_result(None))
    print("ready %d %d" % (plain_server.sockets[0].getsockname()[1],
                           tls_server.sockets[0].getsockname()[1]), flush=True)
    await stop
    plain_server.close()
    tls_server.close()


if __name__ == "__main__":
    # The implicit-TLS port requires AUTH without STARTTLS on purpose.
    warnings.simplefilter("ignore")
    logging.disable(logging.WARNING)
    asyncio.run(main())
