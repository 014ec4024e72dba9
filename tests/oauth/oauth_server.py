"""A small OAuth 2 authorization server for the sign-in tests.

Usage: oauth_server.py DIR [options]

Listens on 127.0.0.1 on a port of the system's choice and prints "PORT <n>".
Endpoints:
  GET  /authorize  answers with a redirect to redirect_uri (a test plays the
                   browser); checks the PKCE challenge is S256 and the
                   redirect goes to http://127.0.0.1:<port>
  POST /token      authorization_code (PKCE verified), refresh_token and
                   the device grant
  POST /device     RFC 8628 device authorization
  GET  /activate?user_code=C   the user approves the device code
Every access token it issues, with its expiry, goes to DIR/tokens.json
(read by aiosmtpd_store.py --token-file); DIR/issued.txt lists every token
issued, access and refresh, one a line; DIR/grants.txt one grant type a
line per token answer. Runs until stdin closes.

Options:
  --lifetime N          access tokens expire after N seconds (default 5)
  --deny                the user refuses: error=access_denied
  --wrong-state         the redirect carries another state
  --tamper-challenge    keep a different PKCE challenge than was sent, so
                        the verifier does not match
  --stale-first-refresh the first token of a refresh grant is dead on
                        arrival (expired at once for the SMTP server)
"""

import argparse
import base64
import hashlib
import http.server
import json
import os
import secrets
import sys
import threading
import time
import urllib.parse

lock = threading.Lock()
codes = {}        # code -> (challenge, redirect_uri, client_id)
refresh = {}      # refresh token -> client_id
devices = {}      # device_code -> {"user_code":..., "approved": bool}
state = {"refreshes": 0}


def write_token(folder, token, expires):
    path = os.path.join(folder, "tokens.json")
    data = {}
    if os.path.exists(path):
        with open(path) as f:
            data = json.load(f)
    data[token] = expires
    with open(path + ".new", "w") as f:
        json.dump(data, f)
    os.replace(path + ".new", path)


def log(folder, name, line):
    with open(os.path.join(folder, name), "a") as f:
        f.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    options = None
    folder = None

    def log_message(self, *args):
        pass

    def reply(self, status, body, headers=()):
        data = json.dumps(body).encode() if body is not None else b""
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        if body is not None:
            self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/authorize":
            redirect = q.get("redirect_uri", "")
            if (q.get("response_type") != "code" or q.get("code_challenge_method") != "S256"
                    or len(q.get("code_challenge", "")) != 43
                    or not redirect.startswith("http://127.0.0.1:") or not q.get("state")):
                return self.reply(400, {"error": "invalid_request", "got": q})
            if self.options.deny:
                answer = {"error": "access_denied", "state": q["state"]}
            else:
                code = secrets.token_urlsafe(16)
                challenge = q["code_challenge"]
                if self.options.tamper_challenge:
                    challenge = challenge[::-1]
                with lock:
                    codes[code] = (challenge, redirect, q.get("client_id"))
                answer = {"code": code, "state": q["state"]}
                if self.options.wrong_state:
                    answer["state"] = "not-" + q["state"]
            location = redirect + ("&" if "?" in redirect else "?") + urllib.parse.urlencode(answer)
            return self.reply(302, None, [("Location", location)])
        if url.path == "/activate":
            with lock:
                for d in devices.values():
                    if d["user_code"] == q.get("user_code"):
                        d["approved"] = True
                        return self.reply(200, {"approved": True})
            return self.reply(404, {"error": "no such code"})
        return self.reply(404, {"error": "not found"})

    def issue(self, client_id, grant):
        access = "at-" + secrets.token_urlsafe(24)
        new_refresh = "rt-" + secrets.token_urlsafe(24)
        now = time.time()
        expires = now + self.options.lifetime
        with lock:
            if grant == "refresh_token":
                state["refreshes"] += 1
                if self.options.stale_first_refresh and state["refreshes"] == 1:
                    expires = now - 1
            refresh[new_refresh] = client_id
            write_token(self.folder, access, expires)
            log(self.folder, "issued.txt", access)
            log(self.folder, "issued.txt", new_refresh)
            log(self.folder, "grants.txt", grant)
        return self.reply(200, {"access_token": access, "token_type": "Bearer",
                                "expires_in": self.options.lifetime,
                                "refresh_token": new_refresh})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        form = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode()))
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/device":
            device_code = secrets.token_urlsafe(16)
            user_code = secrets.token_hex(4).upper()
            with lock:
                devices[device_code] = {"user_code": user_code, "approved": False}
            port = self.server.server_address[1]
            return self.reply(200, {"device_code": device_code, "user_code": user_code,
                                    "verification_uri": f"http://127.0.0.1:{port}/activate",
                                    "expires_in": 120, "interval": 1})
        if url.path != "/token":
            return self.reply(404, {"error": "not found"})
        grant = form.get("grant_type")
        client_id = form.get("client_id")
        if grant == "authorization_code":
            with lock:
                entry = codes.pop(form.get("code"), None)
            if entry is None:
                return self.reply(400, {"error": "invalid_grant",
                                        "error_description": "unknown code"})
            challenge, redirect, expected_client = entry
            verifier = form.get("code_verifier", "")
            computed = base64.urlsafe_b64encode(
                hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
            if computed != challenge:
                return self.reply(400, {"error": "invalid_grant",
                                        "error_description": "PKCE verification failed"})
            if form.get("redirect_uri") != redirect or client_id != expected_client:
                return self.reply(400, {"error": "invalid_grant",
                                        "error_description": "redirect_uri or client differs"})
            return self.issue(client_id, grant)
        if grant == "refresh_token":
            with lock:
                known = refresh.get(form.get("refresh_token"))
            if known is None or known != client_id:
                return self.reply(400, {"error": "invalid_grant",
                                        "error_description": "unknown refresh token"})
            return self.issue(client_id, grant)
        if grant == "urn:ietf:params:oauth:grant-type:device_code":
            with lock:
                d = devices.get(form.get("device_code"))
            if d is None:
                return self.reply(400, {"error": "expired_token"})
            if not d["approved"]:
                return self.reply(400, {"error": "authorization_pending"})
            with lock:
                devices.pop(form.get("device_code"), None)
            return self.issue(client_id, "device")
        return self.reply(400, {"error": "unsupported_grant_type"})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--lifetime", type=int, default=5)
    parser.add_argument("--deny", action="store_true")
    parser.add_argument("--wrong-state", action="store_true")
    parser.add_argument("--tamper-challenge", action="store_true")
    parser.add_argument("--stale-first-refresh", action="store_true")
    options = parser.parse_args()
    Handler.options = options
    Handler.folder = options.folder
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(f"PORT {server.server_address[1]}", flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
