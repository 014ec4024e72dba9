"""An aiosmtpd server that stores what it receives, for the transport tests.

Usage: aiosmtpd_store.py DIR [options]

Listens on 127.0.0.1 on a port of the system's choice, prints "PORT <n>" on
stdout and stores every accepted message's bytes as DIR/NNNNN.eml (numbered
from 00001) with its envelope in DIR/NNNNN.env (the sender, then one
recipient a line). Runs until stdin closes.

Options:
  --cert PEM --key PEM   offer STARTTLS with this certificate
  --implicit             TLS from the first byte instead (needs --cert)
  --user U --password P  offer AUTH PLAIN, LOGIN and XOAUTH2 (token "token-P")
  --token-file F         XOAUTH2 takes the tokens of this JSON file (token ->
                         expiry in seconds since the epoch) that have not
                         expired, instead of "token-P"
  --auth-required        refuse mail before a login
  --auth-plaintext       offer AUTH without TLS too
  --mechanisms M,...     offer only these AUTH mechanisms
  --refuse-ehlo          answer EHLO with 502 (HELO works)
  --inject-after-starttls  send a forged reply right behind "220 Ready"
  --pipelining           offer PIPELINING
  --smtputf8             offer SMTPUTF8
  --size N               offer SIZE N (0: no SIZE)
"""

import argparse
import asyncio
import base64
import json
import os
import ssl
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Store:
    def __init__(self, folder, options):
        self.folder = folder
        self.count = 0
        self.options = options

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.options.pipelining:
            responses.insert(-1, "250-PIPELINING")
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        # Recipients whose local part starts with "refused" are refused.
        if address.startswith("refused"):
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, f"{self.count:05d}")
        with open(base + ".eml", "wb") as out:
            out.write(envelope.original_content)
        with open(base + ".env", "w", encoding="utf-8") as out:
            out.write("\n".join([envelope.mail_from] + envelope.rcpt_tos) + "\n")
        return "250 OK stored"


class TestSMTP(SMTP):
    options = None

    async def smtp_EHLO(self, hostname):
        if self.options.refuse_ehlo:
            await self.push("502 5.5.1 EHLO not implemented here")
            return
        await super().smtp_EHLO(hostname)

    async def push(self, status):
        if self.options.inject_after_starttls and status == "220 Ready to start TLS":
            # One write: the forged line arrives with the real reply.
            status = status + "\r\n250-FORGED\r\n250 AUTH PLAIN"
        await super().push(status)

    def token_valid(self, token):
        if not self.options.token_file:
            return token == "token-" + self.options.password
        try:
            with open(self.options.token_file) as f:
                expiry = json.load(f).get(token)
        except OSError:
            return False
        return expiry is not None and expiry > time.time()

    async def auth_XOAUTH2(self, _, args):
        fields = base64.b64decode(args[1]).split(b"\x01") if len(args) > 1 else []
        parts = dict(f.split(b"=", 1) for f in fields if b"=" in f)
        user = parts.get(b"user", b"").decode()
        token = parts.get(b"auth", b"").decode().removeprefix("Bearer ")
        if user == self.options.user and self.token_valid(token):
            return AuthResult(success=True, auth_data=LoginPassword(user.encode(), b""))
        error = json.dumps({"status": "401", "schemes": "bearer", "scope": "mail"})
        # As the big providers do: the error as a 334 challenge, which the
        # client answers with an empty line before the final reply.
        await self.challenge_auth(error, encode_to_b64=True)
        return AuthResult(success=False, handled=False,
                          message="535 5.7.8 Username and Password not accepted")


def authenticator(options):
    def check(server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword):
            ok = (auth_data.login.decode() == options.user and
                  auth_data.password.decode() == options.password)
            return AuthResult(success=ok, handled=False)
        return AuthResult(success=False, handled=False)
    return check


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--implicit", action="store_true")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--token-file")
    parser.add_argument("--auth-required", action="store_true")
    parser.add_argument("--auth-plaintext", action="store_true")
    parser.add_argument("--mechanisms")
    parser.add_argument("--refuse-ehlo", action="store_true")
    parser.add_argument("--inject-after-starttls", action="store_true")
    parser.add_argument("--pipelining", action="store_true")
    parser.add_argument("--smtputf8", action="store_true")
    parser.add_argument("--size", type=int, default=0)
    options = parser.parse_args()

    context = None
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
    handler = Store(options.folder, options)
    TestSMTP.options = options
    exclude = []
    if options.mechanisms:
        wanted = options.mechanisms.upper().split(",")
        exclude = [m for m in ("PLAIN", "LOGIN", "XOAUTH2") if m not in wanted]

    def factory():
        kwargs = dict(hostname="aiosmtpd.test", data_size_limit=options.size or None,
                      enable_SMTPUTF8=options.smtputf8)
        if context and not options.implicit:
            kwargs["tls_context"] = context
        if options.user:
            kwargs["authenticator"] = authenticator(options)
            kwargs["auth_required"] = options.auth_required
            # aiosmtpd knows only STARTTLS as TLS; implicit TLS is TLS too.
            kwargs["auth_require_tls"] = not (options.auth_plaintext or options.implicit)
            kwargs["auth_exclude_mechanism"] = exclude
        elif options.auth_required:
            kwargs["authenticator"] = lambda *a: AuthResult(success=False)
            kwargs["auth_required"] = True
            kwargs["auth_require_tls"] = False
        return TestSMTP(handler, **kwargs)

    loop = asyncio.get_running_loop()
    server = await loop.create_server(factory, "127.0.0.1", 0,
                                      ssl=context if options.implicit else None)
    print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)
    # Run until the test closes our stdin.
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
