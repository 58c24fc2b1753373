// Visibility, hit test and the forced-logout notice, shared by the page scripts that
// judge the top page. Function declarations only: a script that uses them is composed
// as one expression with this file in front.

// An element is visible when it belongs to a document with a window, its own
// visibility is neither "hidden" nor "collapse", neither it nor an ancestor has
// display "none" or opacity 0 (an empty opacity reads as 1), and its box is at least
// 8 by 8 pixels and at least partly inside its window.
function qivVisible(el) {
  if (!el || !el.ownerDocument) return false;
  var win = el.ownerDocument.defaultView;
  if (!win) return false;
  var own = win.getComputedStyle(el);
  if (!own || own.visibility === "hidden" || own.visibility === "collapse") return false;
  for (var node = el; node && node.nodeType === 1; node = node.parentElement) {
    var st = win.getComputedStyle(node);
    if (!st) continue;
    if (st.display === "none") return false;
    var op = st.opacity === "" ? 1 : Number(st.opacity);
    if (op === 0) return false;
  }
  var r = el.getBoundingClientRect();
  var w = win.innerWidth || 0, h = win.innerHeight || 0;
  return r.width >= 8 && r.height >= 8 && r.right > 0 && r.bottom > 0 && r.left < w && r.top < h;
}

// The element at the centre of `el`'s box, asked of the top document.
function qivCentreHit(el) {
  if (!el) return null;
  var r = el.getBoundingClientRect();
  return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
}

// True when `hit` is `el` or lies inside it.
function qivHit(el, hit) {
  return !!(el && hit && (el === hit || el.contains(hit)));
}

// The login button is visible and the element at its centre is the button or inside it.
function qivLoginClickable() {
  var btn = document.getElementById("btn_login");
  return qivVisible(btn) && qivHit(btn, qivCentreHit(btn));
}

// The forced-logout notice #alert_kick with its button #kick_ok_btn: whether it must be
// acknowledged (required), whether it blocks the page, and whether the login button is
// a real click target.
function qivKickNotice() {
  var clickable = qivLoginClickable();
  var root = document.getElementById("alert_kick");
  if (!root) return {required: false, blockingVisible: false, loginClickable: clickable};
  var r = root.getBoundingClientRect();
  var inView = r.width >= 100 && r.height >= 100 && r.right > 0 && r.bottom > 0 &&
               r.left < (window.innerWidth || 0) && r.top < (window.innerHeight || 0);
  var text = String(root.innerText || root.textContent || "").replace(/\s+/g, "");
  var wording = /重新\s*(登入|登录)/.test(text);
  var btn = document.getElementById("kick_ok_btn");
  var button = qivVisible(btn) && root.contains(btn) && qivHit(btn, qivCentreHit(btn));
  var visible = qivVisible(root);
  var classes = root.classList.contains("popup_kick") && root.classList.contains("on");
  return {required: visible && classes && inView && wording && button,
          blockingVisible: visible && inView, loginClickable: clickable};
}
