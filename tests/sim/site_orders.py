"""The order side of the site simulator: quotes (FT_order_view), bets (FT_bet),
today's wagers (get_today_wagers) and ticket status (get_dangerous), kept in one
ledger so that what a bet placed is what today's wagers later show.

The desk knows games through a lookup function gid -> game dict (None when the game
is unknown or closed) with the keys gid, live (bool), league, home, away, score_h,
score_c, strong and markets: {wtype: {"line": text, "odds": {side: text}}} for the
markets the game offers. Markets and their sides:
  RE   live handicap       H home, C away        option code "RE" + side
  R    pre-match handicap  H home, C away        option code "R" + side
  ROU  live over/under     C over, H under       option code "ROU" + side
  OU   pre-match over/under C over, H under      option code "OU" + side
(the over takes the site's "C" column, the under its "H" column, as in the lists).

Controls (the simulator's POST /state, member "orders"; every member optional):
  wager_delay      seconds before a placed bet shows in today's wagers (default 0)
  wagers_format    "json" (default) or "xml": the layout of today's wagers
  quote_limits     false: quotes carry no gold_gmin/gold_gmax elements
  gold_gmin, gold_gmax  the stake limits that quotes carry (texts)
  suspended        list of gids whose quote has no odds and no option code
  bet_outcomes     list appended to the queue of outcomes; each FT_bet takes the first
                   (none queued: an ordinary accepted bet):
     {"kind": "ticket"}                       accepted, ticket in the reply
     {"kind": "ticket", "delay": 8}           accepted, ticket in the reply, the wager
                                              shows in today's wagers only after 8 s
     {"kind": "code", "code": "560", "placed": true}
                                              reply with that code and no ticket; the
                                              bet is in the ledger only when placed
                                              ("copies": 2 books a placed bet twice;
                                              "delay": 12 shows the booked bet in
                                              today's wagers only after 12 s: a late
                                              wager)
     {"kind": "drop", "placed": true}         the reply is lost half-way: status and
                                              headers arrive, then the connection is
                                              reset
     {"kind": "hold", "name": "h", "placed": true}
                                              the bet is booked (placed) or not, then
                                              the reply waits until the simulator's
                                              hold "h" is released: an accepted reply
                                              with its ticket, or a 555 refusal
     {"kind": "reset", "placed": true}        the connection is reset before any byte
                                              of the reply (a browser re-sends such a
                                              request on a fresh connection when the
                                              first one was a reused keep-alive one)
  ticket_status    {ticket: status code} for get_dangerous (default "N")
  add_wagers       list of wagers put into today's list as they are (a baseline, a
                   twin of the next bet, an id holding a ticket's digits); each with
                   w_id and any of ticket_id, gid, bet_wtype, wtype, type, gold,
                   ioratio, and delay (seconds before it shows, default 0)
  advance          seconds the desk's clock moves ahead at once (wagers due within
                   them show now): a late wager without waiting for it
  clear_ledger     true: forget every placed bet
  reset            true: the default controls, no queued outcomes, an empty ledger
"""
import json
import threading
import time
from xml.sax.saxutils import escape, quoteattr

ACCEPTED_CODE = "0"
REFUSED_CODE = "555"


def _xml(root, fields):
    """<root><k>v</k>...</root>; values escaped, None leaves the element out."""
    parts = ["<%s>" % root]
    for k, v in fields:
        if v is not None:
            parts.append("<%s>%s</%s>" % (k, escape(str(v)), k))
    parts.append("</%s>" % root)
    return "".join(parts)


def _number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


class OrderDesk:
    def __init__(self, game_of, clock=time.time, hold=None):
        self.game_of = game_of
        self.hold = hold or (lambda name: None)
        self.clock = clock
        self.ahead = 0.0  # seconds the desk's clock was moved ahead
        self.lock = threading.RLock()
        self.ledger = []
        self.next_ticket = 7300120000
        self.controls = self.default_controls()
        self.outcomes = []

    @staticmethod
    def default_controls():
        return {
            "wager_delay": 0.0,
            "wagers_format": "json",
            "quote_limits": True,
            "gold_gmin": "50",
            "gold_gmax": "5000",
            "suspended": [],
            "ticket_status": {},
        }

    def _now(self):
        return self.clock() + self.ahead

    # --- controls -----------------------------------------------------------
    def get_state(self):
        with self.lock:
            return {
                "controls": dict(self.controls),
                "queued_outcomes": list(self.outcomes),
                "ledger": [dict(w) for w in self.ledger],
            }

    def set_state(self, body):
        with self.lock:
            if body.get("reset"):
                self.ahead = 0.0
                self.controls = self.default_controls()
                self.outcomes.clear()
                self.ledger.clear()
            for k, v in body.items():
                if k == "reset":
                    continue
                if k == "bet_outcomes":
                    self.outcomes.extend(v)
                elif k == "add_wagers":
                    for w in v:
                        self._add_wager(w)
                elif k == "advance":
                    self.ahead += float(v)
                elif k == "clear_ledger":
                    if v:
                        self.ledger.clear()
                else:
                    self.controls[k] = v
            return self.get_state()

    # --- exchanges ----------------------------------------------------------
    @staticmethod
    def _market(game, form):
        """The market a request names on a game, or None when the game has no such
        market or the side is not one of it."""
        if game is None:
            return None
        market = game.get("markets", {}).get(form.get("wtype", ""))
        if market is None or form.get("chose_team", "") not in market["odds"]:
            return None
        return market

    def quote(self, form):
        """FT_order_view: the quote of one side of one market of one game."""
        gid = form.get("gid", "")
        side = form.get("chose_team", "")
        wtype = form.get("wtype", "")
        game = self.game_of(gid)
        market = self._market(game, form)
        with self.lock:
            c = dict(self.controls)
        if market is None:
            return _xml("serverresponse", [("code", "555"), ("ioratio", ""), ("fast_check", "")])
        suspended = gid in c["suspended"]
        limits = c["quote_limits"]
        line = market["line"]
        handicap = wtype in ("RE", "R")
        return _xml("serverresponse", [
            ("code", "501"),
            ("gold_gmin", c["gold_gmin"] if limits else None),
            ("gold_gmax", c["gold_gmax"] if limits else None),
            ("maxcredit", "100000"),
            ("con", line),
            ("ratio", "-" + line if handicap and game["strong"] == side else line),
            ("ioratio", "" if suspended else market["odds"][side]),
            ("spread", line),
            ("strong", game["strong"]),
            ("league_name", game["league"]),
            ("team_name_h", game["home"]),
            ("team_name_c", game["away"]),
            ("score", "%s - %s" % (game["score_h"], game["score_c"])),
            ("fast_check", "" if suspended else wtype + side),
            ("important", "N"),
            ("ptype", ""),
        ])

    def bet(self, form):
        """FT_bet. Returns (reply text, how it is lost: None, "drop" or "reset")."""
        with self.lock:
            outcome = self.outcomes.pop(0) if self.outcomes else {"kind": "ticket"}
        refusal = self._refusal(form)
        kind = outcome.get("kind", "ticket")
        if refusal is not None and kind == "ticket":
            return _xml("serverresponse", [("code", REFUSED_CODE), ("ticket_id", ""), ("error_msg", refusal)]), None
        if kind == "code":
            if outcome.get("placed"):
                for _ in range(int(outcome.get("copies", 1))):  # copies: the site books it that often
                    self._place(form, float(outcome.get("delay", 0.0)))
            return _xml("serverresponse", [("code", str(outcome.get("code", "560"))), ("ticket_id", ""),
                                           ("gid", form.get("gid", "")),
                                           ("error_msg", outcome.get("error_msg", ""))]), None
        if kind == "hold":
            wager = self._place(form, 0.0) if outcome.get("placed") else None
            self.hold(str(outcome.get("name", "")))
            if wager is not None:
                return self._accepted(form, wager), None
            return _xml("serverresponse", [("code", REFUSED_CODE), ("ticket_id", ""), ("error_msg", "系统繁忙")]), None
        if kind in ("drop", "reset"):
            if outcome.get("placed"):
                return self._accepted(form, self._place(form, 0.0)), kind
            return _xml("serverresponse", [("code", REFUSED_CODE), ("ticket_id", ""), ("error_msg", "系统繁忙")]), kind
        return self._accepted(form, self._place(form, float(outcome.get("delay", 0.0)))), None

    @staticmethod
    def _accepted(form, wager):
        return _xml("serverresponse", [
            ("code", ACCEPTED_CODE),
            ("ticket_id", wager["ticket_id"]),
            ("gid", wager["gid"]),
            ("wtype", wager["bet_wtype"]),
            ("rtype", form.get("rtype", "")),
            ("type", wager["type"]),
            ("ioratio", wager["ioratio"]),
            ("gold", wager["gold"]),
            ("spread", wager["spread"]),
            ("error_msg", ""),
        ])

    def today_wagers(self, form):
        now = self._now()
        with self.lock:
            shown = [self._wager_record(w) for w in self.ledger if w["visible_at"] <= now]
            fmt = self.controls["wagers_format"]
        if fmt == "xml":
            rows = "".join(_xml("wagers", list(w.items())) for w in shown)
            return "<serverresponse><code>ok</code>%s</serverresponse>" % rows
        return json.dumps({"code": "ok", "count": len(shown), "wagers": shown}, ensure_ascii=False)

    def dangerous(self, form):
        tid = form.get("tid", "")
        with self.lock:
            known = any(w["ticket_id"] == tid for w in self.ledger)
            code = self.controls["ticket_status"].get(tid, "N")
        parts = ["<serverresponse>"]
        for c in ("A", "N", "7", "8", "R"):
            inner = "<ticket id=%s/>" % quoteattr(tid) if known and c == code else ""
            parts.append("<status_%s>%s</status_%s>" % (c, inner, c))
        parts.append("</serverresponse>")
        return "".join(parts)

    # --- ledger ---------------------------------------------------------------
    def _refusal(self, form):
        """Why the site would refuse this bet, or None when it takes it."""
        game = self.game_of(form.get("gid", ""))
        side = form.get("chose_team", "")
        if game is None:
            return "赛事不存在"
        market = self._market(game, form)
        if market is None:
            return "玩法错误"
        with self.lock:
            c = dict(self.controls)
        if form.get("gid") in c["suspended"]:
            return "盘口已关闭"
        if form.get("rtype") != form.get("wtype") + side:
            return "选项错误"
        if form.get("isRB") != ("Y" if game["live"] else "N"):
            return "玩法错误"
        if form.get("ioratio") != market["odds"][side]:
            return "赔率已变化"
        gold = _number(form.get("golds"))
        gmin, gmax = _number(c["gold_gmin"]), _number(c["gold_gmax"])
        if gold is None or gold <= 0:
            return "金额错误"
        if gmin is not None and gold < gmin or gmax is not None and gold > gmax:
            return "金额超出范围"
        return None

    def _place(self, form, extra_delay):
        game = self.game_of(form.get("gid", "")) or {}
        market = game.get("markets", {}).get(form.get("wtype", ""), {})
        now = self._now()
        with self.lock:
            self.next_ticket += 1
            ticket = str(self.next_ticket)
            wager = {
                "ticket_id": ticket,
                "w_id": "OU" + ticket,
                "gid": form.get("gid", ""),
                "bet_wtype": form.get("wtype", ""),
                "type": form.get("chose_team", ""),
                "gold": form.get("golds", ""),
                "ioratio": form.get("ioratio", ""),
                "spread": market.get("line", ""),
                "placed_at": now,
                "visible_at": now + float(self.controls["wager_delay"]) + extra_delay,
            }
            self.ledger.append(wager)
            return dict(wager)

    def _add_wager(self, w):
        """A wager put into today's list by the control, not by a bet."""
        now = self._now()
        wager = {
            "ticket_id": str(w.get("ticket_id", "")),
            "w_id": str(w["w_id"]),
            "gid": str(w.get("gid", "")),
            "bet_wtype": str(w.get("bet_wtype", "")),
            "wtype": str(w.get("wtype", w.get("bet_wtype", ""))),
            "type": str(w.get("type", "")),
            "gold": w.get("gold", ""),
            "ioratio": str(w.get("ioratio", "")),
            "spread": "",
            "placed_at": now,
            "visible_at": now + float(w.get("delay", 0.0)),
        }
        self.ledger.append(wager)

    @staticmethod
    def _wager_record(w):
        return {
            "w_id": w["w_id"],
            "gid": w["gid"],
            "bet_wtype": w["bet_wtype"],
            "wtype": w.get("wtype", w["bet_wtype"]),
            "type": w["type"],
            "gold": w["gold"],
            "ioratio": w["ioratio"],
            "ball_act_ret": "确认",
        }
