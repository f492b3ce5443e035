"""OAuth 2.0 authorization server for the sign-in tests, on Python's http.server over TLS.

Listens on 127.0.0.1 on a port the system picks and writes the port to --port-file once it
listens. Its whole state lives in STATE_DIR/state.json, read and written under a lock on every
request, so the test (through --control) can revoke what it issued between two requests; the
access tokens that are good right now are also written one a line to STATE_DIR/access_tokens,
the file the test SMTP server checks XOAUTH2 logins against.

  GET  /authorize  checks the client, the redirect URI (http://127.0.0.1:<port>/), the scope
                   and an S256 code challenge, then redirects the browser back with a fresh
                   code and the state it was given
  POST /token      authorization_code: only with the code's own redirect URI and the verifier
                   whose S256 hash is the challenge; refresh_token: only for a token not
                   revoked. Each grant makes the new access token the only good one.

--refusal-description-file  every refusal carries this file's text as its error_description
--control revoke       forgets every refresh and access token (a password change, say)
--control expire       forgets the access tokens only (they ran out at the service)
--control stats        prints the counters as JSON
"""

import argparse
import base64
import contextlib
import fcntl
import hashlib
import http.server
import json
import os
import secrets
import ssl
import sys
import urllib.parse


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state-dir", required=True)
    parser.add_argument("--port-file")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--client-id", default="kwib-test-client")
    parser.add_argument("--client-secret", default="")
    parser.add_argument("--scope", default="https://mail.google.com/")
    parser.add_argument("--expires-in", type=int, default=3600)
    parser.add_argument("--refusal-description-file")
    parser.add_argument("--control", choices=["revoke", "expire", "stats"])
    return parser.parse_args()


EMPTY_STATE = {"codes": {}, "refresh_tokens": [], "access_tokens": [],
               "authorizations": 0, "code_grants": 0, "refreshes": 0, "refused": 0,
               "problems": []}


@contextlib.contextmanager
def state(folder):
    """The state, locked; written back when the block ends."""
    with open(os.path.join(folder, "lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        path = os.path.join(folder, "state.json")
        try:
            with open(path) as f:
                current = json.load(f)
        except FileNotFoundError:
            current = json.loads(json.dumps(EMPTY_STATE))
        yield current
        with open(path + ".tmp", "w") as f:
            json.dump(current, f)
        os.rename(path + ".tmp", path)
        tokens = os.path.join(folder, "access_tokens")
        with open(tokens + ".tmp", "w") as f:
            f.write("".join(token + "\n" for token in current["access_tokens"]))
        os.rename(tokens + ".tmp", tokens)


def s256(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def make_handler(args):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, format, *values):
            # Only the path: the query holds codes and challenges.
            sys.stderr.write("%s %s\n" % (self.command, self.path.split("?")[0]))

        # Answers go out only after the state is written: a client that gets a token and goes
        # straight to the SMTP server must find it among the good ones there.
        def reply(self, status, body, headers=()):
            self.pending = (status, body, headers)

        def send_pending(self):
            status, body, headers = self.pending
            data = body.encode() if isinstance(body, str) else body
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def refuse(self, current, error, description):
            if args.refusal_description_file:
                with open(args.refusal_description_file, encoding="utf-8") as f:
                    description = f.read()
            current["refused"] += 1
            current["problems"].append(error + ": " + description)
            self.reply(400, json.dumps({"error": error, "error_description": description}),
                       [("Content-Type", "application/json")])

        def do_GET(self):
            self.answer_get()
            self.send_pending()

        def do_POST(self):
            self.answer_post()
            self.send_pending()

        def answer_get(self):
            url = urllib.parse.urlsplit(self.path)
            if url.path != "/authorize":
                return self.reply(404, "not here")
            query = dict(urllib.parse.parse_qsl(url.query))
            redirect = query.get("redirect_uri", "")
            with state(args.state_dir) as current:
                problem = None
                if query.get("response_type") != "code":
                    problem = "response_type"
                elif query.get("client_id") != args.client_id:
                    problem = "client_id"
                elif not redirect.startswith("http://127.0.0.1:") or not redirect.endswith("/"):
                    problem = "redirect_uri"
                elif query.get("scope") != args.scope:
                    problem = "scope"
                elif query.get("code_challenge_method") != "S256" or \
                        len(query.get("code_challenge", "")) != 43:
                    problem = "code_challenge"
                elif not query.get("state"):
                    problem = "state"
                if problem:
                    current["problems"].append("authorize: " + problem)
                    return self.reply(400, "bad " + problem)
                code = secrets.token_urlsafe(24)
                current["codes"][code] = {"challenge": query["code_challenge"],
                                          "redirect_uri": redirect}
                current["authorizations"] += 1
                current["login_hint"] = query.get("login_hint", "")
            back = redirect + "?" + urllib.parse.urlencode(
                {"code": code, "state": query["state"]})
            self.reply(302, "", [("Location", back)])

        def issue(self, current, refresh=None):
            access = "at-" + secrets.token_urlsafe(24)
            current["access_tokens"] = [access]
            answer = {"access_token": access, "token_type": "Bearer",
                      "expires_in": args.expires_in}
            if refresh is None:
                refresh = "rt-" + secrets.token_urlsafe(24)
                current["refresh_tokens"].append(refresh)
                answer["refresh_token"] = refresh
            self.reply(200, json.dumps(answer), [("Content-Type", "application/json"),
                                                 ("Cache-Control", "no-store")])

        def answer_post(self):
            if self.path != "/token":
                return self.reply(404, "not here")
            length = int(self.headers.get("Content-Length", "0"))
            form = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode()))
            with state(args.state_dir) as current:
                if form.get("client_id") != args.client_id or \
                        form.get("client_secret", "") != args.client_secret:
                    return self.refuse(current, "invalid_client", "unknown client")
                grant = form.get("grant_type")
                if grant == "authorization_code":
                    issued = current["codes"].pop(form.get("code", ""), None)
                    if issued is None:
                        return self.refuse(current, "invalid_grant", "unknown or used code")
                    if issued["redirect_uri"] != form.get("redirect_uri"):
                        return self.refuse(current, "invalid_grant", "redirect_uri differs")
                    if s256(form.get("code_verifier", "")) != issued["challenge"]:
                        return self.refuse(current, "invalid_grant", "PKCE verification failed")
                    current["code_grants"] += 1
                    return self.issue(current)
                if grant == "refresh_token":
                    if form.get("refresh_token") not in current["refresh_tokens"]:
                        return self.refuse(current, "invalid_grant",
                                           "The refresh token has been revoked.")
                    current["refreshes"] += 1
                    return self.issue(current, refresh=form["refresh_token"])
                return self.refuse(current, "unsupported_grant_type", str(grant))
    return Handler


def main():
    args = parse_arguments()
    os.makedirs(args.state_dir, exist_ok=True)
    if args.control:
        with state(args.state_dir) as current:
            if args.control == "revoke":
                current["refresh_tokens"] = []
                current["access_tokens"] = []
            elif args.control == "expire":
                current["access_tokens"] = []
            else:
                print(json.dumps({k: v for k, v in current.items() if k != "codes"}))
        return
    with state(args.state_dir):
        pass  # the files exist before the first request
    server = http.server.HTTPServer(("127.0.0.1", 0), make_handler(args))
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    port = server.socket.getsockname()[1]
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(args.port_file + ".tmp", args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
