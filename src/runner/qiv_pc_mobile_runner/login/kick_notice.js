// The site's forced-logout notice (#alert_kick.popup_kick.on with #kick_ok_btn) and the
// login button #btn_login in the top document: named helpers only, no expression of its
// own, so that other page scripts can include this file and call them. Geometry and
// yes/no facts only; no input value is read.

// Shown by its style: the element's own computed visibility (ancestors may be hidden
// while the site shows the notice itself), display and opacity of the element and every
// ancestor.
function qivShownByStyle(el) {
  if (!el || !el.ownerDocument || !el.ownerDocument.defaultView) return false;
  var win = el.ownerDocument.defaultView;
  var own = win.getComputedStyle(el);
  if (own.visibility === "hidden" || own.visibility === "collapse") return false;
  for (var node = el; node && node.nodeType === 1; node = node.parentElement) {
    var style = win.getComputedStyle(node);
    if (style.display === "none") return false;
    if ((style.opacity === "" ? 1 : Number(style.opacity)) === 0) return false;
  }
  return true;
}

// Shown by style, with a box of at least 8 x 8 pixels that reaches into the window.
function qivKickVisible(el) {
  if (!qivShownByStyle(el)) return false;
  var win = el.ownerDocument.defaultView;
  var r = el.getBoundingClientRect();
  var vw = win.innerWidth || 0;
  var vh = win.innerHeight || 0;
  return r.width >= 8 && r.height >= 8 && r.right > 0 && r.bottom > 0 && r.left < vw && r.top < vh;
}

// The element found at the point is the element itself or lies inside it.
function qivKickHit(el, hit) {
  return !!(el && hit && (hit === el || el.contains(hit)));
}

// The element a click at the centre of el's box would reach.
function qivKickCentreHit(el) {
  var r = el.getBoundingClientRect();
  return el.ownerDocument.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
}

// The notice's wording asks the user to log in again.
function qivKickSemantic(root) {
  var text = String(root.innerText || root.textContent || "").replace(/\s+/g, "");
  return text.indexOf("重新登入") >= 0 || text.indexOf("重新登录") >= 0;
}

// The forced-logout facts: state "KICK_ACK_REQUIRED" (strictly shown and answerable),
// "NOT_REQUIRED" (present but not proven) or "ABSENT"; blockingVisible; loginClickable.
function qivKickAckDetails() {
  var root = document.getElementById("alert_kick");
  var button = document.getElementById("kick_ok_btn");
  var login = document.getElementById("btn_login");
  var loginClickable = qivKickVisible(login) && qivKickHit(login, qivKickCentreHit(login));
  if (!root) return {state: "ABSENT", blockingVisible: false, loginClickable: loginClickable};
  var rootVisible = qivKickVisible(root);
  var classes = root.classList;
  var classPopupKick = classes.contains("popup_kick");
  var classOn = classes.contains("on");
  var r = root.getBoundingClientRect();
  var inViewport = r.width >= 100 && r.height >= 100 && r.right > 0 && r.bottom > 0 &&
      r.left < (window.innerWidth || 0) && r.top < (window.innerHeight || 0);
  var semantic = qivKickSemantic(root);
  var buttonVisible = qivKickVisible(button) && root.contains(button);
  var buttonHit = buttonVisible ? qivKickHit(button, qivKickCentreHit(button)) : false;
  var required = rootVisible && classPopupKick && classOn && inViewport && semantic && buttonVisible && buttonHit;
  return {
    state: required ? "KICK_ACK_REQUIRED" : "NOT_REQUIRED",
    blockingVisible: rootVisible && inViewport,
    loginClickable: loginClickable,
    rootVisible: rootVisible,
    classPopupKick: classPopupKick,
    classOn: classOn,
    inViewport: inViewport,
    semantic: semantic,
    buttonVisible: buttonVisible,
    buttonHit: buttonHit
  };
}
