"""Simulator of the vendor's cloud service (JSON over HTTPS, bearer sessions).

Endpoints are a table: ROUTES maps (method, path pattern) to a handler method, so
further endpoint families are added as rows. The support endpoints live in
vendor_support.py, the cloud rules and the rule helper in vendor_rules.py; their
controls are the members "support" and "rules" of POST /state. Path patterns match
the raw (still percent-encoded) path, so an encoded "/" stays inside its segment.

Accounts: a user {"password", "id", "account_id", "status"}; status "active",
"disabled" (403 account disabled), "forbidden" (403 without that wording) or
"conflict" (409 account name conflict). The default user is qiv-tester.

State controls (POST /state, every key optional):
  {"users": {name: user or null}}   add, replace or (null) remove accounts
  {"reject_tokens": true}           every bearer token is refused with 401
  {"revoke_all": true}              forget every issued token
  {"login_reply": {...} | null}     body of a successful login answer instead of the real one
  {"me_reply": {...} | null}        body of a successful /api/auth/me answer instead of the real one
  {"expires_at": "..."}             expiry written into new sessions
GET /state shows the users, the issued tokens and the switches.

Faults of this simulator, queued through POST /faults like the shared ones:
  {"kind": "bytes", "status": 200, "hex": "ff00", "content_type": "..."}  exact body bytes
  {"kind": "oversize", "status": 200, "size": N}  a JSON string of exactly N bytes
  {"kind": "redirect", "status": 302, "location": "https://..."}
  {"kind": "wire", "hex": "...", "repeat_hex": "...", "repeat": N, "then": "close"}
      exact bytes on the connection instead of an HTTP reply: "hex" (the head and
      whatever follows), then "repeat" copies of "repeat_hex", then "close" (the
      default), "reset" (RST) or "hang" ("seconds", default 30, then close).
      GET /state "last_wire" tells how many bytes were written and whether the
      client took them all ("complete") before it went away.

The certificate is chosen with --cert/--key; when given twice the later pair wins,
so a test can serve the rogue certificate after the launcher's default one. --bind
serves on another loopback address (127.0.0.2 is not named in the certificate).
"""
import argparse
import json
import re
import secrets
import socket
import struct
import time

import simbase
import vendor_rules
import vendor_support
from simbase import Reply, Simulator, serve

DEFAULT_USERS = {
    "qiv-tester": {"password": "Pa55-qiv-SECRET-测试", "id": 42, "account_id": "acct-42", "status": "active"},
}

OWN_FAULTS = ("bytes", "oversize", "redirect", "wire")


class WireReply(Reply):
    """Bytes written to the connection as they are, not framed as an HTTP reply."""

    def __init__(self, fault):
        super().__init__(200)
        self.fault = fault


def _wire_capable_handler(sim):
    base = _plain_handler(sim)

    class Handler(base):
        def _send(self, reply):
            if not isinstance(reply, WireReply):
                return super()._send(reply)
            self.close_connection = True
            with sim.lock:
                sim.last_wire = None
            fault = reply.fault
            head = bytes.fromhex(fault.get("hex", ""))
            chunk = bytes.fromhex(fault.get("repeat_hex", ""))
            repeat = int(fault.get("repeat", 0)) if chunk else 0
            sent = 0
            complete = False
            try:
                self.wfile.write(head)
                sent += len(head)
                for _ in range(repeat):
                    self.wfile.write(chunk)
                    sent += len(chunk)
                self.wfile.flush()
                complete = True
            except OSError:
                pass  # the client went away: how far it read is what the test wants to know
            with sim.lock:
                sim.last_wire = {"sent": sent, "complete": complete}
            then = fault.get("then", "close")
            if then == "hang":
                time.sleep(float(fault.get("seconds", 30)))
            elif then == "reset":
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()

    return Handler


_plain_handler = simbase._make_https_handler
simbase._make_https_handler = _wire_capable_handler


def error(status, detail):
    return Reply.json({"detail": detail}, status)


class VendorSim(Simulator):
    ROUTES = [
        ("GET", r"/health", "health"),
        ("GET", r"/api/version", "version"),
        ("POST", r"/api/auth/login", "login"),
        ("GET", r"/api/auth/me", "me"),
        ("POST", r"/api/auth/logout", "logout"),
    ]

    def __init__(self):
        super().__init__()
        self.users = {k: dict(v) for k, v in DEFAULT_USERS.items()}
        self.tokens = {}  # token -> user name
        self.reject_tokens = False
        self.login_reply = None
        self.me_reply = None
        self.expires_at = "2099-01-01T00:00:00Z"
        self.last_wire = None
        self.support = vendor_support.SupportDesk(self)
        self.rules = vendor_rules.RuleDesk(self)
        tables = [(self, self.ROUTES), (self.support, vendor_support.ROUTES), (self.rules, vendor_rules.ROUTES)]
        self.routes = [(m, re.compile(p + r"\Z"), getattr(owner, h)) for owner, rows in tables for m, p, h in rows]

    # --- dispatch -------------------------------------------------------------
    def take_fault(self, req):
        fault = super().take_fault(req)
        if fault and fault.get("kind") in OWN_FAULTS:
            req["vendor_fault"] = fault
            return None
        return fault

    def handle(self, req):
        fault = req.get("vendor_fault")
        if fault:
            return self.apply_fault(fault)
        allowed = False
        for method, pattern, handler in self.routes:
            match = pattern.match(req["path"])
            if not match:
                continue
            allowed = True
            if method == req["method"]:
                with self.lock:
                    return handler(req, **match.groupdict())
        if allowed:
            return error(405, "Method Not Allowed")
        return error(404, "Not Found")

    def apply_fault(self, fault):
        kind = fault["kind"]
        if kind == "wire":
            return WireReply(fault)
        status = int(fault.get("status", 200 if kind != "redirect" else 302))
        if kind == "bytes":
            return Reply(status, bytes.fromhex(fault.get("hex", "")),
                         fault.get("content_type", "application/json; charset=utf-8"))
        if kind == "oversize":
            size = int(fault["size"])
            return Reply(status, b'"' + b"a" * (size - 2) + b'"', "application/json; charset=utf-8")
        location = fault.get("location", "https://127.0.0.1:1/elsewhere")
        return Reply.json({"detail": "moved"}, status, headers={"Location": location})

    # --- helpers ----------------------------------------------------------------
    def body(self, req):
        try:
            value = json.loads(req["body"] or "null")
        except ValueError:
            return None
        return value if isinstance(value, dict) else None

    def bearer_user(self, req):
        """(user name, None) for a valid bearer token, else (None, error reply)."""
        auth = req["headers"].get("Authorization", "")
        if not auth.startswith("Bearer "):
            return None, error(401, "Not authenticated")
        token = auth[len("Bearer "):]
        name = self.tokens.get(token)
        if self.reject_tokens or name is None or name not in self.users:
            return None, error(401, "Invalid or expired token")
        user = self.users[name]
        if user.get("status") == "disabled":
            return None, error(403, "Account disabled")
        if user.get("status") == "forbidden":
            return None, error(403, "This account may not use QIV")
        return name, None

    def user_object(self, name):
        user = self.users[name]
        return {"id": user.get("id"), "username": name, "account_id": user.get("account_id")}

    # --- account endpoints ------------------------------------------------------------
    def health(self, req):
        return Reply.json({"status": "ok"})

    def version(self, req):
        return Reply.json({"version": "1.4.0", "min_client_version": "QIV-PC-Mobile/3.0.0"})

    def login(self, req):
        body = self.body(req)
        if body is None or not isinstance(body.get("username"), str) or not isinstance(body.get("password"), str):
            return error(422, "Request body must hold username and password")
        name = body["username"]
        user = self.users.get(name)
        if user is None or not secrets.compare_digest(user["password"].encode(), body["password"].encode()):
            return error(401, "Incorrect username or password")
        status = user.get("status", "active")
        if status == "disabled":
            return error(403, "Account disabled")
        if status == "forbidden":
            return error(403, "This account may not use QIV")
        if status == "conflict":
            return error(409, "Account name conflict: ask support")
        token = "tok-" + secrets.token_urlsafe(24)
        self.tokens[token] = name
        if self.login_reply is not None:
            reply = dict(self.login_reply)
            if reply.get("access_token") == "$TOKEN":
                reply["access_token"] = token
            return Reply.json(reply)
        return Reply.json({"access_token": token, "token_type": "bearer", "expires_at": self.expires_at,
                           "user": self.user_object(name)})

    def me(self, req):
        name, refusal = self.bearer_user(req)
        if refusal:
            return refusal
        if self.me_reply is not None:
            return Reply.json(self.me_reply)
        return Reply.json({"user": self.user_object(name), "expires_at": self.expires_at})

    def logout(self, req):
        name, refusal = self.bearer_user(req)
        if refusal:
            return refusal
        token = req["headers"]["Authorization"][len("Bearer "):]
        self.tokens.pop(token, None)
        return Reply.json({"ok": True})

    # --- controls ---------------------------------------------------------------------
    def get_state(self):
        return {"users": self.users, "tokens": dict(self.tokens), "reject_tokens": self.reject_tokens,
                "login_reply": self.login_reply, "me_reply": self.me_reply, "expires_at": self.expires_at,
                "last_wire": self.last_wire, "support": self.support.get_state(), "rules": self.rules.get_state()}

    def set_state(self, body):
        for name, user in (body.get("users") or {}).items():
            if user is None:
                self.users.pop(name, None)
            else:
                self.users[name] = dict(user)
        if "reject_tokens" in body:
            self.reject_tokens = bool(body["reject_tokens"])
        if body.get("revoke_all"):
            self.tokens.clear()
        if "login_reply" in body:
            self.login_reply = body["login_reply"]
        if "me_reply" in body:
            self.me_reply = body["me_reply"]
        if "expires_at" in body:
            self.expires_at = body["expires_at"]
        if body.get("support"):
            self.support.set_state(body["support"])
        if body.get("rules"):
            self.rules.set_state(body["rules"])
        return self.get_state()


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--bind", default="127.0.0.1", help="loopback address to serve on")
    a = ap.parse_args()
    serve(VendorSim(), a.cert, a.key, a.port, bind=a.bind)
