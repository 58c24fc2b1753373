"""The rule side of the vendor simulator: each account's cloud rules under
/api/rules and the rule helper at /api/v1/rule-helper, both under the bearer token.

Cloud rules are items {"id": n, "rule_text": "..."} kept per account (user name).
The rule helper answers a text with what was set for it, else with a well-formed
reading under "data" that repeats the text.

Controls (the simulator's POST /state, member "rules"; every member optional):
  {"items": {user: [item, ...]}}         replace an account's stored rules
  {"list_reply": {user: {"reply": any JSON} | null}}
                                         GET /api/rules answers exactly that JSON
                                         for the account (null: the stored rules)
  {"helper_replies": {text: any JSON | null}}
                                         the helper's answer for that text (null:
                                         back to the default answer)
GET /state "rules" shows the stored rules, the replies set and the texts the helper
was asked, in order.
"""
from urllib.parse import unquote

from simbase import Reply

ROUTES = [
    ("GET", r"/api/rules", "list_rules"),
    ("POST", r"/api/rules", "create_rule"),
    ("GET", r"/api/rules/version", "rules_version"),
    ("PUT", r"/api/rules/(?P<rid>[^/]*)", "update_rule"),
    ("DELETE", r"/api/rules/(?P<rid>[^/]*)", "delete_rule"),
    ("POST", r"/api/v1/rule-helper", "rule_helper"),
]


def _error(status, detail):
    return Reply.json({"detail": detail}, status)


def default_helper_answer(text):
    return {"status": "ok", "data": {"rule_text": text, "recognized": {}, "warnings": [], "unrecognized": [],
                                     "needs_confirmation": False}}


class RuleDesk:
    def __init__(self, sim):
        self.sim = sim
        self.items = {}  # user -> [item]
        self.list_replies = {}  # user -> JSON
        self.helper_replies = {}  # text -> JSON
        self.helper_texts = []
        self.version = 1
        self.next_id = 1

    def _user(self, req):
        return self.sim.bearer_user(req)

    def _user_and_text(self, req, key):
        """(user name, the body's text under key, None), else (.., .., error reply)."""
        name, refusal = self._user(req)
        if refusal:
            return None, None, refusal
        body = self.sim.body(req)
        if body is None or not isinstance(body.get(key), str):
            return name, None, _error(422, key + " is required")
        return name, body[key], None

    def _find(self, name, rid):
        rid = unquote(rid)
        for item in self.items.get(name, []):
            if str(item.get("id")) == rid:
                return item
        return None

    def list_rules(self, req):
        name, refusal = self._user(req)
        if refusal:
            return refusal
        if name in self.list_replies:
            return Reply.json(self.list_replies[name])
        return Reply.json({"items": self.items.get(name, []), "version": self.version})

    def create_rule(self, req):
        name, text, refusal = self._user_and_text(req, "rule_text")
        if refusal:
            return refusal
        item = {"id": self.next_id, "rule_text": text}
        self.next_id += 1
        self.version += 1
        self.items.setdefault(name, []).append(item)
        return Reply.json({"rule": item, "version": self.version}, 201)

    def rules_version(self, req):
        name, refusal = self._user(req)
        return refusal or Reply.json({"version": self.version})

    def update_rule(self, req, rid):
        name, text, refusal = self._user_and_text(req, "rule_text")
        item = self._find(name, rid) if name else None
        if name and item is None:
            return _error(404, "Rule not found")
        if refusal:
            return refusal
        item["rule_text"] = text
        self.version += 1
        return Reply.json({"rule": item, "version": self.version})

    def delete_rule(self, req, rid):
        name, refusal = self._user(req)
        if refusal:
            return refusal
        item = self._find(name, rid)
        if item is None:
            return _error(404, "Rule not found")
        self.items[name].remove(item)
        self.version += 1
        return Reply.json({"deleted": True, "version": self.version})

    def rule_helper(self, req):
        name, text, refusal = self._user_and_text(req, "text")
        if refusal:
            return refusal
        self.helper_texts.append(text)
        if text in self.helper_replies:
            return Reply.json(self.helper_replies[text])
        return Reply.json(default_helper_answer(text))

    def get_state(self):
        return {"items": self.items, "list_replies": self.list_replies, "helper_replies": self.helper_replies,
                "helper_texts": self.helper_texts, "version": self.version}

    def set_state(self, body):
        for name, items in (body.get("items") or {}).items():
            self.items[name] = list(items or [])
        for name, reply in (body.get("list_reply") or {}).items():
            if reply is None:
                self.list_replies.pop(name, None)
            else:
                self.list_replies[name] = reply["reply"]
        for text, reply in (body.get("helper_replies") or {}).items():
            if reply is None:
                self.helper_replies.pop(text, None)
            else:
                self.helper_replies[text] = reply
