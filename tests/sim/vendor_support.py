"""The support side of the vendor simulator: products, canned answers, frequently
asked questions, anonymous support sessions and conversations, and the logged-in
conversations with their read state.

Anonymous conversation calls need a known support session token in the header
X-Support-Session (else 401); a conversation belongs to the token (or account) that
created it, so another token gets 404. Messages written by the client are "user"
messages; staff messages are added through the control interface and stay unread
until marked read.

Controls (the simulator's POST /state, member "support"; every member optional):
  {"staff_message": {"conversation": id, "text": "..."}}  a staff reply, unread
  {"revoke_sessions": true}                               forget every support token
  {"products": [...], "catalog": {...}, "faqs": [...]}    what the public reads answer
  {"ticket_prefix": "T-"}                                 new conversations get ticket_no prefix + number
  {"unread_count": N}                                     the unread count answered (null: counted)
A message carries "sender_type" ("admin" for staff, "customer" for the client) and
"message" (its text) beside "author" and "text". GET /state "read_marks" lists every
read-mark request ({"conversation", "message_ids"}) in order.
GET /state "support" shows the sessions and the conversations.
"""
import secrets
from urllib.parse import unquote

from simbase import Reply

PRODUCTS = [{"id": "qiv-pc", "display_name": "QIV PC"}, {"id": "qiv-web", "display_name": "QIV Web"}]
CATALOG = {"login": "登录问题", "rules": "规则设置", "billing": "账户与计费"}
FAQS = [
    {"question": "忘记密码怎么办？", "answer": "请联系客服重置。", "category": "login"},
    {"question": "规则为什么没有下注？", "answer": "请检查规则范围与盘口。", "category": "rules"},
]

PUBLIC = r"/api/support/v1/public"
ME = r"/api/support/v1/me"
CID = r"(?P<cid>[^/]*)"

ROUTES = [
    ("GET", PUBLIC + r"/products", "products"),
    ("GET", PUBLIC + r"/catalog", "catalog"),
    ("GET", PUBLIC + r"/faqs", "faqs"),
    ("POST", PUBLIC + r"/sessions", "create_session"),
    ("POST", PUBLIC + r"/conversations", "public_create"),
    ("POST", PUBLIC + r"/conversations/" + CID + r"/messages", "public_append"),
    ("GET", PUBLIC + r"/conversations/" + CID, "public_get"),
    ("POST", ME + r"/conversations", "user_create"),
    ("POST", ME + r"/conversations/" + CID + r"/messages", "user_append"),
    ("GET", ME + r"/conversations/" + CID, "user_get"),
    ("POST", ME + r"/conversations/" + CID + r"/read", "user_read"),
    ("GET", ME + r"/unread-count", "unread_count"),
]


def _error(status, detail):
    return Reply.json({"detail": detail}, status)


class SupportDesk:
    def __init__(self, sim):
        self.sim = sim
        self.sessions = {}  # support token -> expires_at
        self.conversations = {}  # id -> {"owner": ("public"|"user", key), ...}
        self.next_id = 1
        self.next_message = 1
        self.product_items = PRODUCTS
        self.catalog_members = CATALOG
        self.faq_items = FAQS
        self.ticket_prefix = "QIV-"
        self.read_marks = []
        self.unread_override = None

    # --- helpers ------------------------------------------------------------------
    def _support_owner(self, req):
        token = req["headers"].get("X-Support-Session", "")
        if token not in self.sessions:
            return None, _error(401, "Support session expired")
        return ("public", token), None

    def _user_owner(self, req):
        name, refusal = self.sim.bearer_user(req)
        if refusal:
            return None, refusal
        return ("user", name), None

    def _message(self, author, text):
        m = {"id": "m-%d" % self.next_message, "author": author, "text": text, "read": author == "user",
             "sender_type": "customer" if author == "user" else "admin", "message": text}
        self.next_message += 1
        return m

    def _view(self, conv):
        return {k: v for k, v in conv.items() if k != "owner"}

    def _owned(self, owner, cid):
        conv = self.conversations.get(unquote(cid))
        if conv is None or conv["owner"] != owner:
            return None, _error(404, "Conversation not found")
        return conv, None

    def _create(self, owner, req):
        body = self.sim.body(req)
        if body is None:
            return _error(422, "Request body must be an object")
        cid = "c-%d" % self.next_id
        self.next_id += 1
        conv = {"owner": owner, "id": cid, "ticket_no": "%s%04d" % (self.ticket_prefix, self.next_id - 1),
                "product": body.get("product"), "category": body.get("category"),
                "contact_email": body.get("contact_email"), "source": body.get("source"),
                "client_version": body.get("client_version"), "messages": []}
        if isinstance(body.get("message"), str) and body["message"]:
            conv["messages"].append(self._message("user", body["message"]))
        self.conversations[cid] = conv
        return Reply.json({"conversation": self._view(conv)})

    def _append(self, owner, req, cid):
        conv, refusal = self._owned(owner, cid)
        if refusal:
            return refusal
        body = self.sim.body(req)
        if body is None or not isinstance(body.get("message"), str):
            return _error(422, "Request body must hold a message")
        m = self._message("user", body["message"])
        conv["messages"].append(m)
        return Reply.json({"message": m})

    def _unread(self, owner):
        if self.unread_override is not None:
            return self.unread_override
        return sum(1 for c in self.conversations.values() if c["owner"] == owner
                   for m in c["messages"] if not m["read"])

    # --- public endpoints -----------------------------------------------------------
    def products(self, req):
        return Reply.json({"products": self.product_items})

    def catalog(self, req):
        product = req["query"].get("product", "")
        return Reply.json({"product": product, "catalog": self.catalog_members if product else {}})

    def faqs(self, req):
        category = req["query"].get("category")
        faqs = [f for f in self.faq_items if category is None or not isinstance(f, dict)
                or f.get("category") == category]
        return Reply.json({"product": req["query"].get("product", ""), "faqs": faqs})

    def create_session(self, req):
        body = self.sim.body(req) or {}
        token = "sup-" + secrets.token_urlsafe(18)
        self.sessions[token] = self.sim.expires_at
        return Reply.json({"session_token": token, "expires_at": self.sim.expires_at, "source": body.get("source")})

    def public_create(self, req):
        owner, refusal = self._support_owner(req)
        return refusal or self._create(owner, req)

    def public_append(self, req, cid):
        owner, refusal = self._support_owner(req)
        return refusal or self._append(owner, req, cid)

    def public_get(self, req, cid):
        owner, refusal = self._support_owner(req)
        if refusal:
            return refusal
        conv, refusal = self._owned(owner, cid)
        return refusal or Reply.json({"conversation": self._view(conv)})

    # --- logged-in endpoints --------------------------------------------------------
    def user_create(self, req):
        owner, refusal = self._user_owner(req)
        return refusal or self._create(owner, req)

    def user_append(self, req, cid):
        owner, refusal = self._user_owner(req)
        return refusal or self._append(owner, req, cid)

    def user_get(self, req, cid):
        owner, refusal = self._user_owner(req)
        if refusal:
            return refusal
        conv, refusal = self._owned(owner, cid)
        return refusal or Reply.json({"conversation": self._view(conv)})

    def user_read(self, req, cid):
        owner, refusal = self._user_owner(req)
        if refusal:
            return refusal
        conv, refusal = self._owned(owner, cid)
        if refusal:
            return refusal
        body = self.sim.body(req)
        ids = body.get("message_ids") if body else None
        if not isinstance(ids, list):
            return _error(422, "message_ids must be a list")
        self.read_marks.append({"conversation": conv["id"], "message_ids": ids})
        marked = 0
        for m in conv["messages"]:
            if m["id"] in ids and not m["read"]:
                m["read"] = True
                marked += 1
        return Reply.json({"marked_read": marked, "unread_count": self._unread(owner)})

    def unread_count(self, req):
        owner, refusal = self._user_owner(req)
        return refusal or Reply.json({"unread_count": self._unread(owner)})

    # --- controls -------------------------------------------------------------------
    def get_state(self):
        return {"sessions": sorted(self.sessions), "read_marks": self.read_marks,
                "conversations": {cid: dict(c, owner=list(c["owner"])) for cid, c in self.conversations.items()}}

    def set_state(self, body):
        if body.get("revoke_sessions"):
            self.sessions.clear()
        if "products" in body:
            self.product_items = body["products"]
        if "catalog" in body:
            self.catalog_members = body["catalog"]
        if "faqs" in body:
            self.faq_items = body["faqs"]
        if "ticket_prefix" in body:
            self.ticket_prefix = body["ticket_prefix"]
        if "unread_count" in body:
            self.unread_override = body["unread_count"]
        staff = body.get("staff_message")
        if staff:
            conv = self.conversations[staff["conversation"]]
            conv["messages"].append(self._message("staff", staff.get("text", "")))
