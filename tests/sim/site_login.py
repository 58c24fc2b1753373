"""The site's login screen as the runner's login automation meets it (used by
site_sim.py; kept apart so that the page states of other features stay separate).

State, under "login_page" of the site simulator (POST /state {"login_page": {...}} merges):
  "script_login"   the page's script sends the login itself: a click on #btn_login and
                   an Enter keydown in #pwd POST /transform_nl.php?ver=<ver> with the
                   account (the form itself is never submitted)
  "account"        {"username", "password"}: the account that logs in; the right one
                   logs the site in with a new uid and the page reloads into the shell,
                   a wrong one opens the alert box #login_error with "error_text"
  "error_text"     the wrong-account dialog's text ("密码错误")
  "sends_nothing"  the button and Enter send nothing
  "in_shadow"      the form lives in an open shadow root of #login_host
  "clear_usr"      #usr is emptied by the page right after every input
  "login_cover"    a layer lies over #btn_login
  "green_button"   #btn_login is the big green button of the "Welcome" screen
  "button_text"    the label of #btn_login ("" keeps "登录"; "进入" is one the login-control
                   finder does not take for a login button)
  "kick"           the forced-logout notice #alert_kick.popup_kick.on (with #kick_ok_btn)
                   inside #alert_show, which stays at visibility hidden; variants:
                   "kick_on" (false: no class on), "kick_text" (false: no log-in-again
                   wording), "kick_staying" (the confirm button leaves it in place),
                   "kick_cover_after" (after the confirm, a layer still covers #btn_login)
  "popup_mode"     the quick-login pop-up of the shell: "shown", "hidden" (in the
                   document, display none), "covered" (a layer over "否"), "iframe" (in
                   a same-origin iframe)
Top-level state: "login_requests" (count of login requests received, settable) and
"fixtures" ({name: html}, served at GET /fixture/<name> under the site's host).
"""
import html
import json
import secrets

from simbase import Reply

HTML = "text/html; charset=utf-8"

DEFAULTS = {
    "script_login": False, "account": {"username": "user01", "password": "pw-1"}, "error_text": "密码错误",
    "sends_nothing": False, "in_shadow": False, "clear_usr": False, "login_cover": False,
    "green_button": False, "button_text": "", "kick": False, "kick_on": True, "kick_text": True, "kick_staying": False,
    "kick_cover_after": False, "popup_mode": "shown",
}


def install(sim):
    sim.state["login_page"] = json.loads(json.dumps(DEFAULTS))
    sim.state["login_requests"] = 0
    sim.state["fixtures"] = {}
    sim.pages["/popup_frame"] = lambda req: popup_frame(sim)


def set_state(sim, body):
    if "login_page" in body:
        sim.state["login_page"].update(body["login_page"])
    if "login_requests" in body:
        sim.state["login_requests"] = int(body["login_requests"])
    if "fixtures" in body:
        sim.state["fixtures"].update(body["fixtures"])


def route(sim, req):
    """The login request and the fixture pages; None for anything else."""
    path = req["path"]
    if path.endswith("/transform_nl.php") and req["method"] == "POST":
        return login_request(sim, req)
    if path.startswith("/fixture/") and req["method"] == "GET":
        with sim.lock:
            page = sim.state["fixtures"].get(path[len("/fixture/"):])
        return Reply(200, page, HTML) if page is not None else None
    return None


def login_request(sim, req):
    form = req["form"]
    with sim.lock:
        sim.state["login_requests"] += 1
        account = sim.state["login_page"]["account"]
        ok = (form.get("username") == account.get("username") and form.get("password") == account.get("password")
              and "ver" in req["query"])
        if ok:
            sim.state["logged_in"] = True
            sim.state["uid"] = "u" + secrets.token_hex(10)
            if sim.state["popup_after_login"]:
                sim.state["quick_login_popup"] = True
        text = sim.state["login_page"]["error_text"]
    return Reply.json({"ok": ok, "msg": "" if ok else text})


def form_in_shadow(form_html):
    """The form inside an open shadow root of #login_host."""
    return ('<div id="login_host"></div><template id="login_tpl">%s</template>'
            '<script>(function(){var h=document.getElementById("login_host");'
            'var r=h.attachShadow({mode:"open"});'
            'r.appendChild(document.getElementById("login_tpl").content.cloneNode(true));})();</script>'
            % form_html)


def login_extras(sim):
    """HTML and script added to the login screen."""
    with sim.lock:
        cfg = dict(sim.state["login_page"])
        ver = sim.state["ver"]
    parts = []
    if cfg["green_button"]:
        parts.append("<style>#btn_login{display:block;width:80%;height:56px;margin:24px auto;border:0;"
                     "background:#2e9d3a;color:#fff;font-size:20px}</style>")
    if cfg["kick"]:
        classes = "popup_kick on" if cfg["kick_on"] else "popup_kick"
        text = "您的账号已在其他地方登入，请重新登入。" if cfg["kick_text"] else "系统通知"
        parts.append('<div id="alert_show" style="visibility:hidden;position:fixed;left:0;top:0;right:0;bottom:0;'
                     'z-index:40"><div id="alert_kick" class="%s" style="visibility:visible;position:fixed;'
                     'left:0;top:0;right:0;bottom:0;background:rgba(255,255,255,0.97)">'
                     '<div id="kick_msg" style="margin:80px 20px 20px">%s</div>'
                     '<button id="kick_ok_btn" style="visibility:visible;font-size:18px;margin:0 20px;'
                     'padding:6px 24px">确定</button></div></div>' % (classes, html.escape(text)))
    parts.append('<div id="login_error" role="alert" style="display:none;position:fixed;left:10%;right:10%;top:40%;'
                 'background:#fff;border:1px solid #c00;padding:12px;z-index:30"></div>')
    script = """
(function () {
var cfg = %s, ver = %s;
function el(id) {
  var found = document.getElementById(id);
  if (found) return found;
  var host = document.getElementById("login_host");
  return host && host.shadowRoot ? host.shadowRoot.getElementById(id) : null;
}
function cover(target, id) {
  var r = target.getBoundingClientRect();
  var d = document.createElement("div");
  d.id = id;
  d.style.cssText = "position:fixed;z-index:45;background:rgba(0,0,0,0.05);left:" + (r.left - 4) + "px;top:" +
      (r.top - 4) + "px;width:" + (r.width + 8) + "px;height:" + (r.height + 8) + "px";
  document.body.appendChild(d);
}
function sendLogin() {
  if (cfg.sends_nothing) return;
  var x = new XMLHttpRequest();
  x.open("POST", "transform_nl.php?ver=" + encodeURIComponent(ver), true);
  x.setRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
  x.onload = function () {
    var answer = {};
    try { answer = JSON.parse(x.responseText); } catch (e) {}
    if (answer.ok) { location.reload(); return; }
    var box = document.getElementById("login_error");
    box.textContent = answer.msg || "";
    box.style.display = "block";
  };
  x.send("p=chk_login&langx=zh-cn&username=" + encodeURIComponent(el("usr").value) +
         "&password=" + encodeURIComponent(el("pwd").value));
}
var button = el("btn_login"), usr = el("usr"), pwd = el("pwd"), form = el("login_form");
if (cfg.script_login && form) {
  form.addEventListener("submit", function (e) { e.preventDefault(); });
  if (button) button.addEventListener("click", function (e) { e.preventDefault(); sendLogin(); });
  if (pwd) pwd.addEventListener("keydown", function (e) { if (e.key === "Enter") { e.preventDefault(); sendLogin(); } });
}
if (cfg.button_text && button) button.textContent = cfg.button_text;
if (cfg.clear_usr && usr) usr.addEventListener("input", function () { setTimeout(function () { usr.value = ""; }, 0); });
if (cfg.login_cover && button) cover(button, "login_cover");
var ok = document.getElementById("kick_ok_btn");
if (ok) ok.addEventListener("click", function () {
  if (cfg.kick_staying) return;
  var root = document.getElementById("alert_kick");
  root.classList.remove("on");
  root.style.display = "none";
  if (cfg.kick_cover_after && button) cover(button, "login_cover");
});
})();
""" % (json.dumps(cfg), json.dumps(ver))
    return "".join(parts), script


POPUP = ('<div id="C_alert_confirm" style="position:fixed;left:10%%;right:10%%;top:30%%;%s'
         'background:#fff;border:1px solid #999;padding:16px;z-index:10">'
         '<div id="C_msg">是否设置简易密码以便快速登录？</div>'
         '<button id="C_yes_btn" style="font-size:18px;margin:8px">是</button>'
         '<button id="C_no_btn" style="font-size:18px;margin:8px" onclick="quickLoginNo()">否</button>'
         '</div>')

POPUP_ANSWER = """
function quickLoginNo() {
  if (%s) return;
  document.getElementById("C_alert_confirm").style.display = "none";
  var x = new XMLHttpRequest();
  x.open("POST", "/quick_login", true);
  x.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  x.send("answer=no");
}
"""


def popup_html(sim):
    """The quick-login pop-up of the shell in the current mode (the shell's own
    quickLoginNo answers it in the top document)."""
    with sim.lock:
        mode = sim.state["login_page"]["popup_mode"]
    if mode == "iframe":
        return ('<iframe id="popup_frame" src="/popup_frame" style="position:fixed;left:0;top:0;width:100%;'
                'height:100%;border:0;z-index:10"></iframe>')
    if mode == "hidden":
        return POPUP % "display:none;"
    if mode == "covered":
        return (POPUP % "" + '<div id="popup_cover" style="position:fixed;left:0;top:0;right:0;bottom:0;'
                'z-index:20;background:rgba(0,0,0,0.05)"></div>')
    return POPUP % ""


def popup_frame(sim):
    with sim.lock:
        sticky = bool(sim.state["popup_sticky"])
    body = POPUP % ""
    script = POPUP_ANSWER % json.dumps(sticky)
    return Reply(200, ('<!DOCTYPE html><html><head><meta charset="utf-8"><title>popup</title></head><body>'
                       '%s<script>%s</script></body></html>') % (body, script), HTML)
