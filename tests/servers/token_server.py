#!/usr/bin/python3
"""A small OAuth2 token checker for the tests' Dovecot, on 127.0.0.1 only.

Dovecot's oauth2 passdb asks it about each bearer token a client signs on
with (introspection: GET with "Authorization: Bearer <token>"). A token given
with --token USER:TOKEN is active for USER; every other token, an expired one
included, is answered as inactive, so that the sign-on is refused.
Prints "ready <port>" once it listens; ends on SIGTERM.
"""

import argparse
import http.server
import json
import signal
import sys


def handler_for(tokens):
    class Introspection(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            header = self.headers.get("Authorization", "")
            token = header[7:] if header.startswith("Bearer ") else ""
            user = tokens.get(token)
            body = {"active": "true", "username": user} if user else {"active": "false"}
            data = json.dumps(body).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        do_POST = do_GET

        def log_message(self, *args):
            pass  # no request line (and so no token) is written anywhere

    return Introspection


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--token", action="append", default=[])
    args = parser.parse_args()
    tokens = {t: u for u, t in (a.split(":", 1) for a in args.token)}
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(tokens))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("ready %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
