"""Stands in for the user's browser in the sign-in tests: fetches the sign-in address (the test
authorization server signs the user in at once and redirects), then follows the redirect to the
program's loopback listener and writes what it saw as JSON to --out.

--state replaces the state of the redirect, as a forged answer would carry. --swap-code
replaces the code with one that another sign-in (with a code challenge of its own) obtained:
an intercepted code, which PKCE is there to make useless.
"""

import argparse
import json
import os
import ssl
import sys
import urllib.error
import urllib.parse
import urllib.request


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def other_code(opener, url):
    parts = urllib.parse.urlsplit(url)
    query = dict(urllib.parse.parse_qsl(parts.query))
    query["code_challenge"] = "A" * 43
    try:
        opener.open(urllib.parse.urlunsplit(parts._replace(query=urllib.parse.urlencode(query))),
                    timeout=10)
    except urllib.error.HTTPError as answer:
        back = urllib.parse.urlsplit(answer.headers.get("Location", ""))
        return dict(urllib.parse.parse_qsl(back.query)).get("code", "")
    return ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("url")
    parser.add_argument("--ca", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--state")
    parser.add_argument("--swap-code", action="store_true")
    args = parser.parse_args()
    seen = {"opened": args.url}
    try:
        context = ssl.create_default_context(cafile=args.ca)
        opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=context),
                                             NoRedirect())
        try:
            opener.open(args.url, timeout=10)
            seen["error"] = "no redirect"
        except urllib.error.HTTPError as answer:
            location = answer.headers.get("Location")
            if answer.code != 302 or not location:
                seen["error"] = "authorize answered %d" % answer.code
            else:
                parts = urllib.parse.urlsplit(location)
                query = dict(urllib.parse.parse_qsl(parts.query))
                if args.state is not None:
                    query["state"] = args.state
                if args.swap_code:
                    query["code"] = other_code(opener, args.url)
                location = urllib.parse.urlunsplit(
                    parts._replace(query=urllib.parse.urlencode(query)))
                try:
                    page = urllib.request.urlopen(location, timeout=10)
                    seen["status"] = page.status
                    seen["page"] = page.read().decode("utf-8")
                except urllib.error.HTTPError as refused:
                    seen["status"] = refused.code
                    seen["page"] = refused.read().decode("utf-8")
    except Exception as failure:  # the test reads what went wrong
        seen["error"] = repr(failure)
    with open(args.out + ".tmp", "w") as f:
        json.dump(seen, f, ensure_ascii=False)
    os.rename(args.out + ".tmp", args.out)


if __name__ == "__main__":
    sys.exit(main())
