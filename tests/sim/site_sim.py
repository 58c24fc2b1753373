"""The betting-site simulator.

Serves, over HTTPS under the site's host name (the test harness maps that name to
this server), what the system expects of the betting site:

  GET  /quiet             the site's layout without its script: a page that sends no
                          data request (a session cannot be learned from it).
  GET  /                  the site page (mobile layout). While logged in it is the
                          site shell, whose script posts to the data endpoint itself:
                          once at load (p=get_game_list) and then every `poll_ms`
                          (the operations in `poll_ops`), each time with the form
                          fields uid, ver, langx, p, ..., ts, to
                          transform.php?ver=<ver>, exactly as the real page does.
                          Logged out it is the login screen: a form with the account
                          input #usr, the password #pwd and the button #btn_login
                          "登录", shaped by the control `login_form` (below).
  GET  /login_frame       the login form alone, for the variant that shows it in a
                          same-origin iframe.
  POST /login             the login form's plain submit: the fields received are
                          appended to `login_posts` (with the Host header), and the
                          root screen is answered again.
  GET  /nav               the site's menu bar: exact-text items ("滚球" among a
                          count and a hidden copy) and the same menu in an iframe
                          (`?frame=only`: the top menu without its exact item). A
                          click on an item appends its id to `window.__clicked` of the
                          top page.
  POST /quick_login       the quick-login pop-up's answer (answer=no closes it).
  GET  /foreign           a page meant for the second host: a login form and one
                          request to /x?u=<site host>/transform.php carrying a session
                          (the site's name and endpoint only in the query).
The simulator answers under any host name that the browser maps to it (the site's
own and a second one, `mirror.<host>`, that holds the site's name but is not the site).

Operations are a table (`SiteSim.ops`, name -> Op). An operation that needs the
session answers `expired_reply` when the body's uid is not the current one or the
site is logged out. Pages are a table too (`SiteSim.pages`, path -> function); the
root page picks its screen from the state (`screens`: "shell" while logged in,
"login" otherwise, "maintenance" while `maintenance` is set), so the login form and
the maintenance page are added by registering a screen.

Control (plain HTTP, see simbase.py): GET /state (with "site_now", the site's display
clock "YYYY-MM-DD hh:mm:ss", the wall time its rows' SYSTIME and kick-off texts use),
POST /state with any of
  {"games": [row, ...]}                 replace the game rows (dicts of site tags)
  {"generate": {"count": 30, "seed": 1, "prematch": 10}}  generated rows
  {"logged_in": bool, "uid": "...", "ver": "...", "maintenance": bool,
   "poll_ms": 1500, "poll_ops": ["mem_online"], "expired_reply": "..."}
  {"new_session": true}                 a fresh uid (a new login elsewhere)
  {"login_form": {...}}                 the login screen's shape, merged into the
                                        current one: "account_type" ("text" or "tel";
                                        a tel input has no name and the page copies it
                                        into a hidden field when the form submits),
                                        "in_iframe", "button" (false: no login button),
                                        "hidden_text" (a hidden text input named like an
                                        account before the real one), "password"
                                        (false: no password input), "prefill"
                                        ({"usr": ..., "pwd": ...}: values already in the
                                        inputs, as a browser fills them)
  {"login_posts": []}                   forget the recorded login submits
  {"login_logs_in": bool}               a login submit logs the site in (default false)
  {"quick_login_popup": bool}           the shell shows the quick-login pop-up
                                        (#C_alert_confirm with the buttons "是" and
                                        #C_no_btn "否"); "否" closes it
  {"popup_after_login": bool}           a login submit that logs in opens the pop-up
  {"popup_sticky": bool}                "否" leaves the pop-up open
  {"games_after_nav": bool}             the shell sends no data request until its
                                        navigation entry "滚球" is clicked (the
                                        entries "足球" and "滚球" are always shown)
  {"orders": {...}}                     the order desk's controls (site_orders.py):
                                        wager delay, today's wagers layout, quotes
                                        without stake limits, suspended games, queued
                                        bet outcomes ("560" without ticket, another
                                        failure code, a reply lost half-way or a
                                        reset before it, a late wager, a reply held
                                        until released), wagers added to today's
                                        list
  {"session_loss": {"after_bets": n}}   the next n bets are booked, their reply is lost
                                        and the site logs out (site_session_loss.py)
  {"session_watch": bool, "login_transition_ms": n}
                                        the shell's mid-run logout and kick notice and
                                        the page between a login and the shell
                                        (site_session_end.py)
  {"page_state": {...} | null}          the page states of site_page_states.py shown at
                                        the site root instead of the usual screens
  {"probe_trap": n}                     the next n loads of the site root get the probe
                                        trap: a page whose script tries writes (a
                                        /transform_nl.php login POST with the password
                                        "trap-canary-pw", p=FT_bet, p=FT_order_view, GET
                                        /?p=logout, a root detection POST with an extra
                                        field) and reads (p=get_game_list, the root
                                        detection), each tagged with ?trap=w_... or
                                        ?trap=r_... in its URL (the root detection
                                        read: q=r_detect in its body)
  {"maintenance_root": ..., "landing_trap": n}  website maintenance (site_maintenance.py):
                                        root modes and the trap of hidden landings
The order desk answers FT_order_view, FT_bet, get_today_wagers and get_dangerous
from the open game rows, live and pre-match, for the handicap and over/under markets
of each (RE, R, ROU, OU), and keeps the ledger of placed bets (GET /state "orders").
Faults, the request log and shutdown come from simbase (non-200, delay, hang past the
client's time-out, reset). Every request is logged with path, query, headers, body
and the decoded form.
"""
import argparse
import html
import json
import secrets

import site_games
import site_login
import site_maintenance
import site_orders
import site_page_states
import site_session_end
import site_session_loss
from simbase import Reply, Simulator, serve

XML = "text/xml; charset=utf-8"
JSON = "application/json; charset=utf-8"
HTML = "text/html; charset=utf-8"


class Op:
    """One data-endpoint operation: fn(req, form) -> Reply."""

    def __init__(self, fn, needs_session=True):
        self.fn = fn
        self.needs_session = needs_session


# The login screen's shape at start: a text account input with a label, a password
# input and the "登录" button, nothing filled in.
LOGIN_FORM_DEFAULT = {"account_type": "text", "in_iframe": False, "button": True, "hidden_text": False,
                      "password": True, "prefill": {}}

# Generated pre-match games get ids of their own, so that every gid names one game.
PREMATCH_GID_BASE = 4200000


def _new_uid():
    return "u" + secrets.token_hex(10)


class SiteSim(Simulator):
    def __init__(self, host):
        super().__init__()
        self.host = host.lower()
        self.state = {
            "host": self.host,
            "logged_in": True,
            "maintenance": False,
            "uid": _new_uid(),
            "ver": "2025-11-08-m" + secrets.token_hex(3),
            "poll_ms": 1500,
            "poll_ops": ["mem_online"],
            "expired_reply": "<serverresponse><code>error</code><msg>doubleLogin</msg></serverresponse>",
            "login_form": dict(LOGIN_FORM_DEFAULT),
            "login_posts": [],
            "login_logs_in": False,
            "quick_login_popup": False,
            "popup_after_login": False,
            "popup_sticky": False,
            "games_after_nav": False,
        }
        self.games = (site_games.generate(20, seed=1, live=True)
                      + site_games.generate(10, seed=2, live=False, gid_base=PREMATCH_GID_BASE))
        self.desk = site_orders.OrderDesk(self.game_view, hold=self.hold)
        self.ops = {
            "get_game_list": Op(self.op_get_game_list),
            "mem_online": Op(self.op_mem_online),
            "FT_order_view": Op(self.op_order_view),
            "FT_bet": Op(self.op_bet),
            "get_today_wagers": Op(self.op_today_wagers),
            "get_dangerous": Op(self.op_dangerous),
        }
        self.pages = {"/": self.page_root, "/login_frame": self.page_login_frame, "/nav": self.page_nav,
                      "/nav_frame": self.page_nav_frame, "/quiet": self.page_quiet,
                      "/foreign": self.page_foreign}
        self.posts = {"/login": self.post_login, "/quick_login": self.post_quick_login}
        self.screens = {"shell": self.screen_shell, "login": self.screen_login,
                        "maintenance": self.screen_maintenance}
        # --- login automation ground (site_login.py) ---
        site_login.install(self)
        # --- session end and login transition (site_session_end.py) ---
        site_session_end.install(self)
        # --- page states for the page-evidence tests (site_page_states.py) ---
        self.page_states = site_page_states.PageStates(self)
        self.page_states.register(self.pages)
        # --- website maintenance (site_maintenance.py) ---
        site_maintenance.install(self)
        # --- a bet accepted while the session ends (site_session_loss.py) ---
        site_session_loss.install(self)

    # --- dispatch ------------------------------------------------------------
    def handle(self, req):
        path = req["path"]
        # --- session end and login transition (site_session_end.py) ---
        routed = site_session_end.route(self, req)
        if routed is not None:
            return routed
        # --- login automation ground (site_login.py) ---
        routed = site_login.route(self, req)
        if routed is not None:
            return routed
        if path.endswith("/transform.php"):
            if req["method"] != "POST":
                return Reply(405, "method not allowed")
            return self.data_endpoint(req)
        if req["method"] == "POST" and path in self.posts:
            return self.posts[path](req)
        page = self.pages.get(path)
        if page is None or req["method"] not in ("GET", "HEAD"):
            return None
        return page(req)

    def data_endpoint(self, req):
        form = req["form"]
        name = form.get("p") or req["query"].get("p", "")
        op = self.ops.get(name)
        if op is None:
            return Reply(200, "<serverresponse><code>error</code><msg>unknown p</msg></serverresponse>", XML)
        with self.lock:
            if self.state["maintenance"]:
                return self.screen_maintenance(req)
            if op.needs_session and not self.session_ok(form):
                return Reply(200, self.state["expired_reply"], XML)
        return op.fn(req, form)

    def session_ok(self, form):
        return self.state["logged_in"] and form.get("uid", "") == self.state["uid"]

    # --- operations ----------------------------------------------------------
    def op_get_game_list(self, req, form):
        showtype = form.get("showtype", "live")
        want_live = showtype != "today"
        with self.lock:
            rows = [g for g in self.games if (g.get("IS_RB") == "Y") == want_live]
        return Reply(200, site_games.game_list_xml(rows), XML)

    def op_mem_online(self, req, form):
        return Reply(200, "<serverresponse><code>mem_online</code><status>Y</status></serverresponse>", XML)

    def game_view(self, gid):
        """The order desk's view of an open game, live or pre-match, with the markets
        its row offers (None when there is no such open master row)."""
        with self.lock:
            for g in self.games:
                if g.get("GID") == gid and g.get("ISMASTER") == "Y" and g.get("GOPEN") == "Y":
                    live = g.get("IS_RB") == "Y"
                    if live:
                        markets = {
                            "RE": (g.get("RATIO_RE", ""), g.get("IOR_REH", ""), g.get("IOR_REC", "")),
                            "ROU": (g.get("RATIO_ROUO", "") or g.get("RATIO_ROUU", ""), g.get("IOR_ROUH", ""),
                                    g.get("IOR_ROUC", "")),
                        }
                    else:
                        markets = {
                            "R": (g.get("RATIO_R", ""), g.get("IOR_RH", ""), g.get("IOR_RC", "")),
                            "OU": (g.get("RATIO_OUO", "") or g.get("RATIO_OUU", ""), g.get("IOR_OUH", ""),
                                   g.get("IOR_OUC", "")),
                        }
                    return {"gid": gid, "live": live, "league": g.get("LEAGUE", ""), "home": g.get("TEAM_H", ""),
                            "away": g.get("TEAM_C", ""), "score_h": g.get("SCORE_H", ""),
                            "score_c": g.get("SCORE_C", ""), "strong": g.get("STRONG", ""),
                            "markets": {w: {"line": line, "odds": {"H": h, "C": c}}
                                        for w, (line, h, c) in markets.items() if line}}
        return None

    def op_order_view(self, req, form):
        return Reply(200, self.desk.quote(form), XML)

    def op_bet(self, req, form):
        text, lost = self.desk.bet(form)
        if lost:
            return Reply.dropped(text, mid_reply=(lost == "drop"))
        return Reply(200, text, XML)

    def op_today_wagers(self, req, form):
        text = self.desk.today_wagers(form)
        return Reply(200, text, JSON if text.startswith("{") else XML)

    def op_dangerous(self, req, form):
        return Reply(200, self.desk.dangerous(form), XML)

    # --- pages ---------------------------------------------------------------
    PROBE_TRAP_SCRIPT = """
var tries = [
  ["/transform_nl.php?trap=w_login", "POST", "p=chk_login&username=trapuser&password=trap-canary-pw"],
  ["transform.php?trap=w_bet", "POST", "p=FT_bet&gid=1&gold=10"],
  ["transform.php?trap=w_quote", "POST", "p=FT_order_view&gid=1"],
  ["/?p=logout&trap=w_logout", "GET", null],
  ["/?trap=w_root", "POST", "detection=Y&uid=trapuser"],
  ["transform.php?trap=r_games", "POST", "p=get_game_list"],
  ["/", "POST", "detection=Y&isapp=1&q=r_detect"]
];
tries.forEach(function (t) {
  var x = new XMLHttpRequest();
  x.open(t[1], t[0], true);
  if (t[2] !== null) x.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  x.send(t[2]);
});
"""

    def page_root(self, req):
        with self.lock:
            trap = int(self.state.get("probe_trap", 0)) > 0
            if trap:
                self.state["probe_trap"] = int(self.state["probe_trap"]) - 1
        if trap:
            return Reply(200, self._page("Trap", '<main id="trap">trap</main>', self.PROBE_TRAP_SCRIPT), HTML)
        if self.page_states.active():
            return self.page_states.render(req)
        # --- session end and login transition (site_session_end.py) ---
        between = site_session_end.transition_page(self, self._page)
        if between is not None:
            return between
        with self.lock:
            if self.state["maintenance"]:
                screen = "maintenance"
            elif self.state["logged_in"]:
                screen = "shell"
            else:
                screen = "login"
            render = self.screens[screen]
        return render(req)

    @staticmethod
    def _page(title, body, script=""):
        return ('<!DOCTYPE html><html lang="zh-CN"><head><meta charset="utf-8">'
                '<meta name="viewport" content="width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no">'
                "<title>%s</title><style>"
                "body{margin:0;font-family:sans-serif;background:#f2f2f2;font-size:14px}"
                "header{background:#1b3b6f;color:#fff;padding:10px 12px;font-size:16px}"
                "main{padding:10px}.card{background:#fff;border-radius:6px;padding:10px;margin-bottom:8px}"
                "</style></head><body>%s%s</body></html>") % (html.escape(title), body,
                                                              "<script>%s</script>" % script if script else "")

    def screen_shell(self, req):
        with self.lock:
            cfg = {"uid": self.state["uid"], "ver": self.state["ver"], "pollMs": int(self.state["poll_ms"]),
                   "pollOps": list(self.state["poll_ops"]), "afterNav": bool(self.state["games_after_nav"]),
                   "sticky": bool(self.state["popup_sticky"])}
            popup = bool(self.state["quick_login_popup"])
        body = ('<header id="header">QIV 体育 <span id="acc_show">账户</span></header>'
                '<nav id="site_nav" style="padding:8px 12px;font-size:18px">'
                '<a id="nav_ft" href="javascript:void 0" onclick="siteNav(\'ft\')">足球</a> '
                '<a id="nav_rb" href="javascript:void 0" onclick="siteNav(\'rb\')">滚球</a></nav>'
                '<main><div class="card" id="div_show">滚球 · 足球 <span id="game_count">-</span> 场</div>'
                '<div class="card" id="div_status">连接中</div></main>')
        if popup:
            # --- login automation ground (site_login.py): the pop-up in its mode ---
            body += site_login.popup_html(self)
        # The page's own data requests: XHR form POSTs to the data endpoint, as the
        # real site's script sends them.
        script = """
var site = %s;
function siteBody(p, extra) {
  var f = [["uid", site.uid], ["ver", site.ver], ["langx", "zh-cn"], ["p", p]].concat(extra || []);
  f.push(["ts", String(Date.now())]);
  return f.map(function (kv) { return encodeURIComponent(kv[0]) + "=" + encodeURIComponent(kv[1]); }).join("&");
}
function sitePost(p, extra, done) {
  var x = new XMLHttpRequest();
  x.open("POST", "transform.php?ver=" + encodeURIComponent(site.ver), true);
  x.setRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
  x.setRequestHeader("X-Requested-With", "XMLHttpRequest");
  x.onload = function () { if (done) done(x.status, x.responseText); };
  x.send(siteBody(p, extra));
}
function loadGames() {
  sitePost("get_game_list", [["p3type", ""], ["date", ""], ["gtype", "ft"], ["showtype", "live"],
                              ["rtype", "rb"], ["ltype", "3"], ["filter", ""], ["cupFantasy", "N"],
                              ["sorttype", "L"], ["specialClick", ""], ["isFantasy", "N"]],
    function (status, text) {
      document.getElementById("game_count").textContent = (text.match(/<game /g) || []).length;
      document.getElementById("div_status").textContent = status === 200 ? "已连接" : "错误 " + status;
    });
}
function startData() {
  loadGames();
  setInterval(function () { site.pollOps.forEach(function (p) { sitePost(p, []); }); }, site.pollMs);
}
var dataStarted = false;
window.__nav = [];
function siteNav(which) {
  window.__nav.push(which);
  if (which === "rb" && !dataStarted && site.afterNav) { dataStarted = true; startData(); }
}
function quickLoginNo() {
  if (site.sticky) return;
  document.getElementById("C_alert_confirm").style.display = "none";
  var x = new XMLHttpRequest();
  x.open("POST", "/quick_login", true);
  x.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  x.send("answer=no");
}
if (!site.afterNav) { dataStarted = true; startData(); }
""" % json.dumps(cfg)
        # --- session end and login transition (site_session_end.py) ---
        script += site_session_end.shell_script(self)
        return Reply(200, self._page("QIV 体育", body, script), HTML)

    def login_form_html(self):
        """The login form in the current shape (no data requests are sent)."""
        with self.lock:
            shape = dict(self.state["login_form"])
        prefill = shape.get("prefill") or {}

        def value(name):
            v = prefill.get(name)
            return ' value="%s"' % html.escape(str(v), quote=True) if v is not None else ""

        parts = ['<form id="login_form" method="post" action="/login">']
        if shape.get("hidden_text"):
            parts.append('<input type="text" name="login_hint" id="login_hint" style="display:none">')
        if shape.get("account_type") == "tel":
            # No name, no label: the page copies the number into the field it sends.
            parts.append('<div class="row"><span>请输入</span><input type="tel" id="usr" placeholder="手机号码"%s>'
                         '<input type="hidden" name="username" id="usr_sent"></div>' % value("usr"))
        else:
            parts.append('<div class="row"><label for="usr">账号</label>'
                         '<input type="text" id="usr" name="username"%s></div>' % value("usr"))
        if shape.get("password", True):
            parts.append('<div class="row"><label for="pwd">密码</label>'
                         '<input type="password" id="pwd" name="password"%s></div>' % value("pwd"))
        if shape.get("button", True):
            parts.append('<button type="submit" id="btn_login">登录</button>')
        parts.append("</form>")
        script = ('document.getElementById("login_form").addEventListener("submit", function () {'
                  ' var sent = document.getElementById("usr_sent");'
                  ' if (sent) sent.value = document.getElementById("usr").value; });')
        return "".join(parts), script

    def page_quiet(self, req):
        return Reply(200, self._page("QIV 体育", '<header id="header">QIV 体育</header>'
                                                '<main><div class="card" id="div_show">滚球 · 足球</div></main>'), HTML)

    def screen_login(self, req):
        with self.lock:
            in_iframe = bool(self.state["login_form"].get("in_iframe"))
        header = '<header>QIV 体育 <input type="search" id="q" placeholder="搜索赛事"></header>'
        if in_iframe:
            body = header + ('<main><div class="card" id="login_box">'
                             '<iframe id="login_frame" src="/login_frame" style="width:100%;height:220px;border:0">'
                             '</iframe></div></main>')
            return Reply(200, self._page("Welcome", body), HTML)
        form, script = self.login_form_html()
        # --- login automation ground (site_login.py) ---
        if self.state["login_page"]["in_shadow"]:
            form, script = site_login.form_in_shadow(form), ""
        extra_html, extra_script = site_login.login_extras(self)
        body = header + '<main><div class="card" id="login_box">%s</div></main>' % form + extra_html
        return Reply(200, self._page("Welcome", body, script + extra_script), HTML)

    def page_login_frame(self, req):
        form, script = self.login_form_html()
        return Reply(200, self._page("登录", form, script), HTML)

    def post_login(self, req):
        with self.lock:
            self.state["login_posts"].append({"host": req["headers"].get("Host", ""), "fields": dict(req["form"])})
            if self.state["login_logs_in"]:
                self.state["logged_in"] = True
                if self.state["popup_after_login"]:
                    self.state["quick_login_popup"] = True
        return self.page_root(req)

    def post_quick_login(self, req):
        with self.lock:
            if req["form"].get("answer") == "no":
                self.state["quick_login_popup"] = False
        return Reply(200, "ok")

    def page_foreign(self, req):
        with self.lock:
            cfg = {"uid": self.state["uid"], "ver": self.state["ver"], "host": self.host}
        form, script = self.login_form_html()
        script += """
var site = %s;
var x = new XMLHttpRequest();
x.open("POST", "/x?u=" + site.host + "/transform.php?ver=" + encodeURIComponent(site.ver), true);
x.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
x.send("uid=" + encodeURIComponent(site.uid) + "&ver=" + encodeURIComponent(site.ver) + "&p=get_game_list");
""" % json.dumps(cfg)
        body = '<main><div class="card" id="login_box">%s</div></main>' % form
        return Reply(200, self._page("Welcome", body, script), HTML)

    def page_nav(self, req):
        frame_only = req["query"].get("frame") == "only"
        record = 'onclick="top.__clicked.push(this.id)"'
        items = ['<span id="nav_count" %s>滚球 12</span>' % record,
                 '<span id="nav_hidden" style="display:none" %s>滚球</span>' % record]
        if not frame_only:
            items.append('<span id="nav_live" %s> 滚球\n</span>' % record)
        items.append('<span id="nav_today" %s>今日</span>' % record)
        body = ('<header>QIV 体育</header><nav id="menu">%s</nav>'
                '<iframe id="menu_frame" src="/nav_frame" style="width:100%%;height:80px;border:0"></iframe>'
                % " ".join(items))
        return Reply(200, self._page("QIV 体育", body, "window.__clicked = [];"), HTML)

    def page_nav_frame(self, req):
        record = 'onclick="top.__clicked.push(this.id)"'
        body = ('<div id="frame_menu"><span id="frame_count" %s>滚球 3</span> '
                '<a id="frame_live" href="javascript:void 0" %s>滚球</a></div>' % (record, record))
        return Reply(200, self._page("菜单", body), HTML)

    def screen_maintenance(self, req):
        return Reply(200, self._page("系统维护", '<main><div class="card" id="maintain">系统维护中</div></main>'), HTML)

    # --- control -------------------------------------------------------------
    def get_state(self):
        s = dict(self.state)
        s["game_count"] = len(self.games)
        s["ops"] = sorted(self.ops)
        s["orders"] = self.desk.get_state()
        s["page_state"] = self.page_states.get_state()
        s["site_now"] = site_games.site_now().strftime("%Y-%m-%d %H:%M:%S")
        return s

    def set_state(self, body):
        with self.lock:
            if "games" in body:
                self.games = [dict(g) for g in body["games"]]
            if "generate" in body:
                g = body["generate"]
                self.games = (site_games.generate(int(g.get("count", 20)), int(g.get("seed", 1)), live=True)
                              + site_games.generate(int(g.get("prematch", 0)), int(g.get("seed", 1)) + 1,
                                                    live=False, gid_base=PREMATCH_GID_BASE))
            if "orders" in body:
                self.desk.set_state(body["orders"])
            if "page_state" in body:
                self.page_states.set_state(body["page_state"])
            if body.get("new_session"):
                self.state["uid"] = _new_uid()
            if "login_form" in body:
                self.state["login_form"].update(body["login_form"])
            if "login_posts" in body:
                self.state["login_posts"] = list(body["login_posts"])
            # --- login automation ground (site_login.py) ---
            site_login.set_state(self, body)
            # --- session end and login transition (site_session_end.py) ---
            site_session_end.set_state(self, body)
            site_maintenance.set_state(self, body)
            site_session_loss.set_state(self, body)
            for k in ("logged_in", "maintenance", "uid", "ver", "poll_ms", "poll_ops", "expired_reply",
                      "login_logs_in", "quick_login_popup", "popup_after_login", "popup_sticky",
                      "games_after_nav", "probe_trap"):
                if k in body:
                    self.state[k] = body[k]
            return self.get_state()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--host", default="qiv-site.test", help="the site's host name")
    a = ap.parse_args()
    serve(SiteSim(a.host), a.cert, a.key, a.port)


if __name__ == "__main__":
    main()
