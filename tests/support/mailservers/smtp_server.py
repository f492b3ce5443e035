"""SMTP server for the mail transport tests, on Debian's aiosmtpd.

Listens on 127.0.0.1 on a port the system picks, writes that port to --port-file once it
listens, and stores every accepted message in --out as NNNN.eml (the DATA bytes after
un-dot-stuffing, exactly as the server saw them) with NNNN.json beside it (envelope, whether
the session was encrypted, who authenticated). The .json file appears last, so a reader that
sees it also sees the whole message.

Modes:
  plain     no TLS; with --user it still offers AUTH without TLS, so a client that would leak
            a password over a plain connection is caught (every attempt lands in auth.jsonl)
  starttls  STARTTLS offered; AUTH only after STARTTLS
  implicit  TLS from the first byte (SMTPS)
  silent    answers until the end of the message, then never again
  mute      accepts connections and never says a word
  drop      closes the connection after part of the message has arrived
  hangup    closes every connection as soon as it is made, before its greeting
Every mode refuses recipients whose local part is "refused" with 550.

With --tokens-file the server offers AUTH XOAUTH2 and accepts a bearer token only while it is
a line of that file (the authorization server of the tests keeps the file current). With
--refuse-basic every PLAIN or LOGIN attempt gets that reply, as servers that have turned
password logins off answer. With --size-limit the server offers SIZE (RFC 1870) with that
limit and refuses a longer message with 552.
"""

import argparse
import asyncio
import base64
import binascii
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", required=True,
                        choices=["plain", "starttls", "implicit", "silent", "mute", "drop",
                                 "hangup"])
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", help="the one account; its password comes from "
                                       "KWIB_TEST_SMTP_PASSWORD")
    parser.add_argument("--mechanisms", default="PLAIN,LOGIN",
                        help="AUTH mechanisms to offer, comma-separated")
    parser.add_argument("--tokens-file", help="the bearer tokens XOAUTH2 accepts, one a line")
    parser.add_argument("--refuse-basic", help="the reply to every PLAIN or LOGIN attempt")
    parser.add_argument("--size-limit", type=int, default=None,
                        help="the largest message accepted, in bytes")
    return parser.parse_args()


class Recorder:
    def __init__(self, out, user, password, tokens_file=None, refuse_basic=None):
        self.out = out
        self.user = user
        self.password = password
        self.tokens_file = tokens_file
        self.refuse_basic = refuse_basic
        self.count = 0

    def record_attempt(self, server, mechanism, ok):
        with open(os.path.join(self.out, "auth.jsonl"), "a") as log:
            log.write(json.dumps({"mechanism": mechanism, "encrypted": self.encrypted(server),
                                  "success": ok}) + "\n")

    def current_tokens(self):
        try:
            with open(self.tokens_file) as tokens:
                return {line.strip() for line in tokens if line.strip()}
        except FileNotFoundError:
            return set()

    # SASL XOAUTH2: base64 of "user=" user ^A "auth=Bearer " token ^A ^A, as the initial
    # response or after an empty challenge.
    async def auth_XOAUTH2(self, server, args):
        if len(args) > 1:
            try:
                blob = base64.b64decode(args[1], validate=True)
            except binascii.Error:
                blob = b""
        else:
            blob = await server.challenge_auth("")
            if not isinstance(blob, bytes):
                return AuthResult(success=False, handled=True)
        fields = dict(part.split("=", 1) for part in blob.decode(errors="replace").split("\x01")
                      if "=" in part)
        user = fields.get("user", "")
        token = fields.get("auth", "")[len("Bearer "):] if \
            fields.get("auth", "").startswith("Bearer ") else ""
        ok = user == self.user and token in self.current_tokens()
        self.record_attempt(server, "XOAUTH2", ok)
        if not ok:
            return AuthResult(success=False, handled=False,
                              message="535 5.7.8 Username and Password not accepted (token)")
        return AuthResult(success=True, handled=False, auth_data=LoginPassword(
            user.encode(), b""))

    @staticmethod
    def encrypted(server):
        return server.transport is not None and \
            server.transport.get_extra_info("ssl_object") is not None

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and self.user is not None and \
            auth_data.login == self.user.encode() and auth_data.password == self.password.encode()
        if self.refuse_basic:
            self.record_attempt(server, mechanism, False)
            return AuthResult(success=False, handled=False, message=self.refuse_basic)
        self.record_attempt(server, mechanism, ok)
        # handled=False: aiosmtpd itself answers 235 or 535.
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.split("@", 1)[0] == "refused":
            return "550 5.1.1 Recipient refused by the test server"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        stem = os.path.join(self.out, "%04d" % self.count)
        with open(stem + ".eml", "wb") as message:
            message.write(envelope.original_content)
        auth = session.auth_data
        login = auth.login.decode() if session.authenticated and isinstance(auth, LoginPassword) \
            else None
        info = {"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                "encrypted": self.encrypted(server), "authenticated_as": login}
        with open(stem + ".json.tmp", "w") as meta:
            json.dump(info, meta)
        os.rename(stem + ".json.tmp", stem + ".json")
        return "250 Message accepted"


class SilentRecorder(Recorder):
    async def handle_DATA(self, server, session, envelope):
        await asyncio.sleep(3600)
        return "250 too late"


class DroppingSMTP(SMTP):
    """Takes the first 32 KiB of the message, then hangs up: a link lost mid-message."""

    async def smtp_DATA(self, arg):
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        received = 0
        while received < 32768:
            chunk = await self._reader.read(65536)
            if not chunk:
                break
            received += len(chunk)
        self.transport.abort()


def tls_context(args):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    return context


async def serve(args):
    os.makedirs(args.out, exist_ok=True)
    password = os.environ.get("KWIB_TEST_SMTP_PASSWORD", "")
    loop = asyncio.get_running_loop()
    listen_tls = None

    if args.mode == "mute":
        async def hold(reader, writer):
            await reader.read()  # until the client gives up
            writer.close()
        server = await asyncio.start_server(hold, args.host, 0)
    elif args.mode == "hangup":
        async def hang_up(reader, writer):
            writer.close()
        server = await asyncio.start_server(hang_up, args.host, 0)
    else:
        recorder = (SilentRecorder if args.mode == "silent" else Recorder)(
            args.out, args.user, password, args.tokens_file, args.refuse_basic)
        options = dict(hostname="mail.test", data_size_limit=args.size_limit, timeout=60,
                       authenticator=recorder.authenticate if args.user else None,
                       auth_require_tls=args.mode != "plain")
        offered = set(args.mechanisms.split(","))
        if args.tokens_file:
            offered.add("XOAUTH2")
        options["auth_exclude_mechanism"] = {"PLAIN", "LOGIN", "XOAUTH2"} - offered
        if args.mode == "starttls":
            options.update(tls_context=tls_context(args), require_starttls=True)
        elif args.mode == "implicit":
            # The whole session is encrypted, which aiosmtpd's own flag only knows for STARTTLS.
            options.update(auth_require_tls=False)
            listen_tls = tls_context(args)
        protocol = DroppingSMTP if args.mode == "drop" else SMTP
        server = await loop.create_server(lambda: protocol(recorder, loop=loop, **options),
                                          args.host, 0, ssl=listen_tls)

    port = server.sockets[0].getsockname()[1]
    with open(args.port_file + ".tmp", "w") as port_file:
        port_file.write(str(port))
    os.rename(args.port_file + ".tmp", args.port_file)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(serve(parse_arguments()))
    except KeyboardInterrupt:
        sys.exit(0)
