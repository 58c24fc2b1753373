"""The end of a site session as the site's own page shows it, and the page between a
login and the shell (used by site_sim.py; kept apart so the other screens stay as
they are).

State (POST /state merges; all off by default):
  "session_watch"        the shell shows the account elements of a real site shell (the
                         ids of site_page_states.SHELL_IDS) and watches its own polls: the first poll reply that is
                         the site's error reply reloads the page, so after
                         {"logged_in": false} it shows the login screen, and after
                         {"new_session": true} (a login elsewhere) the login screen with
                         the forced-logout notice (login_page "kick" of site_login.py,
                         cleared again once the shell is shown)
  "login_transition_ms"  after a login request that logs in, the site root shows a
                         neutral page (neither the login form nor the shell) for this
                         many milliseconds of real time, then reloads into the shell
GET /state shows "login_transition_until" (seconds since the epoch; 0: none).
A login document that fails to load comes from the fault queue (simbase: "reset"
with "match": "/?").
"""
import json
import time

import site_login
import site_page_states
from simbase import Reply

HTML = "text/html; charset=utf-8"


def install(sim):
    sim.state["session_watch"] = False
    sim.state["login_transition_ms"] = 0
    sim.state["login_transition_until"] = 0.0
    sim.state["kicked_by_session_end"] = False


def set_state(sim, body):
    for key in ("session_watch", "login_transition_ms"):
        if key in body:
            sim.state[key] = body[key]
    if body.get("new_session") and sim.state["session_watch"]:
        # This browser's session ended because the account logged in elsewhere.
        sim.state["logged_in"] = False
        sim.state["login_page"]["kick"] = True
        sim.state["kicked_by_session_end"] = True


def route(sim, req):
    """The login request, timed for the transition page; None for anything else."""
    if not (req["path"].endswith("/transform_nl.php") and req["method"] == "POST"):
        return None
    reply = site_login.login_request(sim, req)
    with sim.lock:
        ms = int(sim.state["login_transition_ms"])
        if sim.state["logged_in"] and ms > 0:
            sim.state["login_transition_until"] = time.time() + ms / 1000.0
    return reply


def transition_page(sim, page):
    """The neutral page while a login transition lasts, else None."""
    with sim.lock:
        left = sim.state["login_transition_until"] - time.time()
        if left <= 0:
            sim.state["login_transition_until"] = 0.0
            return None
    script = "setTimeout(function () { location.reload(); }, %d);" % int(left * 1000 + 50)
    return Reply(200, page("QIV 体育", '<main><div class="card" id="entering">正在进入…</div></main>', script), HTML)


def shell_script(sim):
    """Script appended to the shell: the watch of its polls (nothing when off)."""
    with sim.lock:
        if sim.state["kicked_by_session_end"]:
            sim.state["kicked_by_session_end"] = False
            sim.state["login_page"]["kick"] = False
        watch = bool(sim.state["session_watch"])
    if not watch:
        return ""
    return """
(function () {
%s.forEach(function (id) {
  var d = document.createElement("div");
  d.id = id;
  d.style.cssText = "height:24px;margin:2px;background:#dde";
  d.textContent = id;
  document.body.appendChild(d);
});
var plainPost = sitePost, reloading = false;
sitePost = function (p, extra, done) {
  plainPost(p, extra, function (status, text) {
    if (done) done(status, text);
    if (!reloading && /<code>error<\/code>/.test(text)) { reloading = true; location.reload(); }
  });
};
})();
""" % json.dumps(site_page_states.SHELL_IDS)
