// The structural snapshot of the bound page: which login and site-shell controls are
// really visible, whether a loading layer or the forced-logout notice covers the page,
// which frames exist and can be read, and which documents say the site is under
// maintenance. Reads structure, visibility and displayed text only, never a field's
// value. Visibility, hit test and the forced-logout notice are the helpers of
// login/kick_notice.js, composed in front of this file.
function qivTopPageEvidence() {
  function byIdVisible(id) { return qivKickVisible(document.getElementById(id)); }

  var btn = document.getElementById("btn_login");
  var btnVisible = qivKickVisible(btn);
  var btnHitTest = btnVisible && qivKickHit(btn, qivKickCentreHit(btn));
  var btnEnabled = !!btn && !btn.disabled &&
                   String(btn.getAttribute("aria-disabled") || "").toLowerCase() !== "true";

  // Loading layers: visible candidates that cover the login button or are large
  // positioned layers (at least 8 % of the viewport).
  var layerSelectors = ['[aria-busy="true"]', '[role="progressbar"]', '[class*="spinner" i]',
                        '[id*="spinner" i]', '[class*="loading" i]', '[id*="loading" i]',
                        '.loader', '.preloader'];
  var viewportArea = Math.max(1, (window.innerWidth || 0) * (window.innerHeight || 0));
  var btnCentreHit = btnVisible ? qivKickCentreHit(btn) : null;
  var layerCounts = false;
  for (var i = 0; i < layerSelectors.length && !layerCounts; i++) {
    var found;
    try { found = document.querySelectorAll(layerSelectors[i]); } catch (e) { found = []; }
    for (var j = 0; j < found.length; j++) {
      var layer = found[j];
      if (!qivKickVisible(layer)) continue;
      if (btnVisible && qivKickHit(layer, btnCentreHit)) { layerCounts = true; break; }
      var pos = window.getComputedStyle(layer).position;
      var box = layer.getBoundingClientRect();
      if ((pos === "fixed" || pos === "absolute") && box.width * box.height >= 0.08 * viewportArea) {
        layerCounts = true;
        break;
      }
    }
  }

  // Maintenance texts in the top document and its frames (to depth 4); hidden frames
  // are counted and listed but their text is not read.
  var signalTests = [
    ["WEBSITE_SYSTEM_MAINTENANCE_ZH", function (t) { return t.indexOf("网站正在进行系统维护") >= 0; }],
    ["SYSTEM_MAINTENANCE_ZH", function (t) { return t.indexOf("系统维护") >= 0; }],
    ["SYSTEM_MAINTENANCE_EN", function (t) { return /SYSTEM\s+MAINTENANCE/.test(t); }],
    ["SERVICE_DISRUPTION_PERIOD_EN", function (t) { return /SERVICE\s+DISRUPTION\s+PERIOD/.test(t); }]
  ];
  var signals = [], sources = [], frames = [], readable = 0, inaccessible = 0;
  function frameDisplayed(f) {
    var st = f.ownerDocument.defaultView.getComputedStyle(f);
    var op = st.opacity === "" ? 1 : Number(st.opacity);
    var r = f.getBoundingClientRect();
    return st.display !== "none" && st.visibility !== "hidden" && op !== 0 && r.width >= 4 && r.height >= 4;
  }
  function inspect(doc, depth, displayed) {
    if (depth > 4) return;
    var text = "";
    if (displayed && doc.body) text = String(doc.body.innerText || "");
    text = text.replace(/\s+/g, " ").toUpperCase();
    var local = [];
    for (var k = 0; k < signalTests.length; k++) {
      if (!signalTests[k][1](text)) continue;
      local.push(signalTests[k][0]);
      if (signals.indexOf(signalTests[k][0]) < 0) signals.push(signalTests[k][0]);
    }
    if (local.length) sources.push({url: String(doc.URL || ""), depth: depth, signals: local});
    var elements = doc.querySelectorAll("iframe, frame");
    for (var n = 0; n < elements.length; n++) {
      var f = elements[n];
      var shown = false;
      try { shown = displayed && frameDisplayed(f); } catch (e) { shown = false; }
      var inner = null;
      try {
        inner = f.contentDocument;
        if (inner && !inner.documentElement) inner = null;
      } catch (e) { inner = null; }
      if (!inner) {
        inaccessible++;
        frames.push({readable: false, url: String(f.src || f.getAttribute("src") || ""), readyState: "UNKNOWN"});
        continue;
      }
      readable++;
      frames.push({readable: true, url: String(inner.URL || f.src || ""), readyState: String(inner.readyState || "")});
      inspect(inner, depth + 1, shown);
    }
  }
  inspect(document, 0, true);

  var notice = qivKickAckDetails();
  var kick = {required: notice.state === "KICK_ACK_REQUIRED", blockingVisible: !!notice.blockingVisible,
              loginClickable: !!notice.loginClickable};

  return {
    documentUrl: String(location.href || ""),
    title: String(document.title || ""),
    readyState: String(document.readyState || ""),
    login: {user: byIdVisible("usr"), password: byIdVisible("pwd"), submit: btnVisible},
    loginButtonHitTest: btnHitTest,
    loginButtonEnabled: btnEnabled,
    loadingOverlayVisible: layerCounts || (btnVisible && !btnHitTest),
    authenticated: {
      home: byIdVisible("home_show"), header: byIdVisible("header_show"), body: byIdVisible("body_show"),
      accountMenu: byIdVisible("menu_acc_page"), main: byIdVisible("main"), bottomNav: byIdVisible("bottom_show"),
      betslip: byIdVisible("menu_betslip"), todayWagers: byIdVisible("menu_todaywagers"),
      livePage: byIdVisible("live_page"), todayPage: byIdVisible("today_page")
    },
    kick: kick,
    maintenanceSignals: signals,
    maintenanceSources: sources,
    readableFrames: readable,
    frameDetails: frames,
    inaccessibleFrames: inaccessible
  };
}
