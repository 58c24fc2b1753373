// The site's quick-login pop-up (#C_alert_confirm offering a simple password for quick
// login, answered by #C_no_btn "否") in the top document or a same-origin iframe of it:
// named helpers and two entry functions, the strict test and the answer.

// The top document, then the readable documents of its iframes (not nested deeper).
function qivPopupDocuments() {
  var docs = [document];
  var frames = document.getElementsByTagName("iframe");
  for (var i = 0; i < frames.length; i++) {
    try {
      var d = frames[i].contentDocument;
      if (d && d.documentElement) docs.push(d);
    } catch (e) {}
  }
  return docs;
}

function qivPopupText(el, withValue) {
  var text = el.innerText || el.textContent || (withValue ? el.value : "") || "";
  return String(text).replace(/\s+/g, "");
}

// The pop-up's wording and the refusing button's exact text.
function qivPopupWording(popup, button) {
  var t = qivPopupText(popup, false);
  return t.indexOf("简易密码") >= 0 && (t.indexOf("快速登入") >= 0 || t.indexOf("快速登录") >= 0) &&
      qivPopupText(button, true) === "否";
}

// Shown by style (kick_notice.js), at least 8 x 8 pixels, reaching into its window.
function qivPopupVisible(el) {
  if (!qivShownByStyle(el)) return false;
  var win = el.ownerDocument.defaultView;
  var r = el.getBoundingClientRect();
  if (r.width < 8 || r.height < 8) return false;
  var root = el.ownerDocument.documentElement;
  var vw = win.innerWidth || (root && root.clientWidth) || 0;
  var vh = win.innerHeight || (root && root.clientHeight) || 0;
  return !(r.right <= 0 || r.bottom <= 0 || r.left >= vw || r.top >= vh);
}

// True when the pop-up is shown and "否" is what a click at its centre reaches.
function qivQuickLoginPopupVisible() {
  var docs = qivPopupDocuments();
  for (var i = 0; i < docs.length; i++) {
    var doc = docs[i];
    var popup = doc.getElementById("C_alert_confirm");
    var button = doc.getElementById("C_no_btn");
    if (!popup || !button) continue;
    if (!qivPopupVisible(popup) || !qivPopupVisible(button)) continue;
    if (!qivPopupWording(popup, button)) continue;
    var win = doc.defaultView;
    var r = button.getBoundingClientRect();
    var cx = Math.min(Math.max(r.left + r.width / 2, 0), Math.max((win.innerWidth || 1) - 1, 0));
    var cy = Math.min(Math.max(r.top + r.height / 2, 0), Math.max((win.innerHeight || 1) - 1, 0));
    var hit = doc.elementFromPoint(cx, cy);
    if (!hit) continue;
    if (hit === button || button.contains(hit) || hit.contains(button)) return true;
  }
  return false;
}

// Clicks "否" of the first document whose pop-up has the wording (the strict test has
// just held); true when clicked.
function qivQuickLoginPopupAnswerNo() {
  var docs = qivPopupDocuments();
  for (var i = 0; i < docs.length; i++) {
    var popup = docs[i].getElementById("C_alert_confirm");
    var button = docs[i].getElementById("C_no_btn");
    if (!popup || !button || !qivPopupWording(popup, button)) continue;
    button.click();
    return true;
  }
  return false;
}
