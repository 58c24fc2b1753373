"""Website maintenance on the betting-site simulator.

  - The maintenance screen shows "网站正在进行系统维护" and carries no script, so a
    page that shows it keeps showing it until it is navigated, also after maintenance
    has ended.
  - The logged-in shell's own data requests load that screen once maintenance is on:
    a data reply holding the maintenance text sends the shell to the site root.
  - Root modes, control {"maintenance_root": mode}, answer the site root (GET /) in
    place of its usual screen: "503" (status 503 with the maintenance text),
    "bootstrap" (the site's entry page, title "Welcome" with getWebUrl, goToUrl and
    sub_doubleLogin, which stays where it is), "challenge" (a browser-check page);
    null ends it.
  - {"landing_trap": n}: the next n document loads of the site root (a browser
    navigation, never a fetch from a page) get the login screen with the probe trap's
    script (SiteSim.PROBE_TRAP_SCRIPT).
"""
from simbase import Reply

HTML = "text/html; charset=utf-8"
MAINTENANCE_TEXT = "网站正在进行系统维护"

# Sends the shell to the site root once one of its data replies holds the maintenance
# text; it runs before the shell's own script, so every request of the shell is seen.
SHELL_WATCH = ("<script>(function () { var send = XMLHttpRequest.prototype.send;"
               " XMLHttpRequest.prototype.send = function () { this.addEventListener('load', function () {"
               " if (!window.__qivMaintenance && String(this.responseText).indexOf('%s') >= 0) {"
               " window.__qivMaintenance = true; location.replace('/'); } });"
               " return send.apply(this, arguments); }; })();</script>") % MAINTENANCE_TEXT

BOOTSTRAP_SCRIPT = """
function getWebUrl() { return location.protocol + "//" + location.host + "/"; }
function goToUrl(url) { window.__goTo = url; }
var sub_doubleLogin = "";
"""


def install(sim):
    sim.state.setdefault("maintenance_root", None)
    sim.state.setdefault("landing_trap", 0)

    def screen_maintenance(req):
        body = '<main><div class="card" id="maintain">%s，请稍后再访问。</div></main>' % MAINTENANCE_TEXT
        return Reply(200, sim._page("系统维护", body), HTML)

    sim.screen_maintenance = screen_maintenance
    sim.screens["maintenance"] = screen_maintenance

    shell = sim.screens["shell"]

    def screen_shell(req):
        reply = shell(req)
        reply.body = reply.body.replace(b"<head>", b"<head>" + SHELL_WATCH.encode("utf-8"), 1)
        return reply

    sim.screens["shell"] = screen_shell

    root = sim.pages["/"]

    def page_root(req):
        document = req["headers"].get("Sec-Fetch-Dest", "") == "document"
        with sim.lock:
            trap = document and int(sim.state.get("landing_trap") or 0) > 0
            if trap:
                sim.state["landing_trap"] = int(sim.state["landing_trap"]) - 1
            mode = sim.state.get("maintenance_root")
        if trap:
            form, _ = sim.login_form_html()
            body = '<main><div class="card" id="login_box">%s</div></main>' % form
            return Reply(200, sim._page("Welcome", body, sim.PROBE_TRAP_SCRIPT), HTML)
        if mode == "503":
            return Reply(503, sim._page("系统维护", "<main>%s</main>" % MAINTENANCE_TEXT), HTML)
        if mode == "bootstrap":
            return Reply(200, sim._page("Welcome", '<main id="entry">Loading</main>', BOOTSTRAP_SCRIPT), HTML)
        if mode == "challenge":
            return Reply(200, sim._page("Just a moment...", "<main>Checking your browser before accessing the site."
                                                             " Complete the CAPTCHA to continue.</main>"), HTML)
        return root(req)

    sim.pages["/"] = page_root


def set_state(sim, body):
    for k in ("maintenance_root", "landing_trap"):
        if k in body:
            sim.state[k] = body[k]
