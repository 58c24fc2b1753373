"""Page states of the betting-site simulator for the page-evidence tests.

While the control value `page_state` is set, the site root "/" shows the page that it
describes instead of the usual screen; `{"page_state": null}` brings the usual screens
back. POST /state {"page_state": {...}} merges into the current description:

  "screen": "login" | "shell"   the base: the login form (#usr, #pwd, #btn_login) or
                                the logged-in shell
  "shell_ids": [id, ...]        shell elements shown, out of the ids of the classic
                                shell (home_show, header_show, body_show,
                                menu_acc_page) and the mobile market shell (main,
                                bottom_show, menu_betslip, menu_todaywagers, live_page,
                                today_page); default: all of them
  "shell_hidden": [id, ...]     shell elements present but display:none
  "layer": null | "spinner" | "aria_busy" | "wrapper"
                                a loading layer over the login button: a spinner div
                                on top of it, an aria-busy div on top of it, or a
                                "loading" wrapper holding the button
  "spinner_cover": percent      a fixed ".spinner" layer covering that share of the
                                viewport (no login button needed)
  "button_disabled": bool       the login button is disabled
  "held_script": bool           a script in the page body that the simulator holds
                                back until {"page_state": {"release": true}} (or 60 s),
                                so document.readyState stays "loading"
  "maintenance": {"depth": n, "text": "...", "hidden": bool}
                                the text in a document n frames below the top (0: the
                                top document); hidden: the outermost frame element is
                                display:none
  "dialog": {"text": "...", "mode": "visible" | "hidden" | "opacity0" | "tiny"}
                                a role=dialog message box; hidden is display:none,
                                tiny is 3 by 3 pixels
  "captcha_image": bool         an <img class="captcha-img" alt="验证码">
  "verify_input": bool          an <input class="Verify">
  "cross_origin_frame": bool    an iframe on the second host name (mirror.<host>)
GET /state shows the description under "page_state".
"""
import html
import threading
import time

from simbase import Reply

HTML = "text/html; charset=utf-8"
SHELL_IDS = ["home_show", "header_show", "body_show", "menu_acc_page", "main", "bottom_show", "menu_betslip",
             "menu_todaywagers", "live_page", "today_page"]
HELD_LIMIT_SECONDS = 60


class PageStates:
    def __init__(self, sim):
        self.sim = sim
        self.state = None
        self.released = threading.Event()

    def register(self, pages):
        pages["/page_state/frame"] = self.page_frame
        pages["/page_state/held.js"] = self.page_held_script

    def active(self):
        with self.sim.lock:
            return self.state is not None

    def get_state(self):
        return None if self.state is None else dict(self.state)

    def set_state(self, value):
        if value is None:
            self.state = None
            self.released.set()
            return
        value = dict(value)
        if value.pop("release", False):
            self.released.set()
        if value.get("held_script"):
            self.released.clear()
        self.state = dict(self.state or {}, **value)

    # --- pages ---------------------------------------------------------------
    def render(self, req):
        with self.sim.lock:
            s = dict(self.state or {})
        parts = []
        if s.get("screen", "login") == "shell":
            shown = s.get("shell_ids", SHELL_IDS)
            hidden = s.get("shell_hidden", [])
            for i in SHELL_IDS:
                if i in shown or i in hidden:
                    style = "display:none;" if i in hidden else ""
                    parts.append('<div id="%s" style="%sheight:30px;margin:2px;background:#dde">%s</div>' % (i, style, i))
        else:
            parts.append(self.login_form(s))
        cover = s.get("spinner_cover")
        if cover:
            # A full-width bar whose height is the given share of the viewport.
            parts.append('<div class="page-spinner" style="position:fixed;left:0;top:0;width:100vw;'
                         'height:%svh;background:rgba(0,0,0,.2);z-index:5"></div>' % float(cover))
        dialog = s.get("dialog")
        if dialog:
            style = {"visible": "", "hidden": "display:none;", "opacity0": "opacity:0;",
                     "tiny": "width:3px;height:3px;overflow:hidden;padding:0;"}[dialog.get("mode", "visible")]
            parts.append('<div role="dialog" id="login_dialog" style="position:fixed;left:5%%;top:60%%;background:#fee;'
                         'z-index:15;%s">%s</div>' % (style, html.escape(dialog.get("text", "密码错误"))))
        if s.get("captcha_image"):
            parts.append('<img class="captcha-img" alt="验证码" width="80" height="30" '
                         'src="data:image/gif;base64,R0lGODlhAQABAAAAACw=">')
        if s.get("verify_input"):
            parts.append('<input class="Verify" type="text" style="width:80px;height:24px">')
        m = s.get("maintenance")
        if m:
            depth = int(m.get("depth", 0))
            if depth == 0:
                parts.append('<p>%s</p>' % html.escape(m.get("text", "")))
            else:
                style = "display:none" if m.get("hidden") else "width:90%;height:200px"
                parts.append('<iframe id="notice_frame" style="%s" src="/page_state/frame?level=1"></iframe>' % style)
        if s.get("cross_origin_frame"):
            parts.append('<iframe id="foreign_frame" style="width:200px;height:60px" '
                         'src="https://mirror.%s/page_state/frame?level=0"></iframe>' % self.sim.host)
        if s.get("held_script"):
            parts.append('<script src="/page_state/held.js"></script><p id="after_held">loaded</p>')
        body = '<main id="page_state_body">%s</main>' % "".join(parts)
        return Reply(200, self.sim._page("QIV 体育", body), HTML)

    def login_form(self, s):
        disabled = " disabled" if s.get("button_disabled") else ""
        button = '<button type="button" id="btn_login" style="width:120px;height:40px"%s>登录</button>' % disabled
        layer = s.get("layer")
        if layer == "wrapper":
            button = '<div class="Loading-wrap" style="display:inline-block">%s</div>' % button
        elif layer in ("spinner", "aria_busy"):
            attrs = 'class="btn-spinner"' if layer == "spinner" else 'aria-busy="true"'
            button = ('<div style="position:relative;display:inline-block">%s<div %s style="position:absolute;'
                      'left:0;top:0;width:120px;height:40px;background:rgba(255,255,255,.6)"></div></div>'
                      % (button, attrs))
        return ('<div id="login_box"><input type="text" id="usr" style="width:160px;height:24px">'
                '<input type="password" id="pwd" style="width:160px;height:24px">%s</div>' % button)

    def page_frame(self, req):
        with self.sim.lock:
            m = dict((self.state or {}).get("maintenance") or {})
        level = int(req["query"].get("level", "0"))
        depth = int(m.get("depth", 0))
        if 0 < level < depth:
            body = ('<iframe style="width:95%%;height:170px" src="/page_state/frame?level=%d"></iframe>' % (level + 1))
        elif level and level == depth:
            body = "<p>%s</p>" % html.escape(m.get("text", ""))
        else:
            body = "<p>frame</p>"
        return Reply(200, self.sim._page("frame %d" % level, body), HTML)

    def page_held_script(self, req):
        self.released.wait(HELD_LIMIT_SECONDS)
        return Reply(200, "window.__held_done = true;", "application/javascript")
