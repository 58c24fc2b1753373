// Clicks the forced-logout notice's confirm button, only after checking the notice once
// more on its own: both classes, shown (display and visibility of the root), at least
// 100 x 100 pixels, the log-in-again wording, and the button being what a click at its
// centre reaches. A page-level click() on the button; true when clicked.
(function () {
  var root = document.getElementById("alert_kick");
  var button = document.getElementById("kick_ok_btn");
  if (!root || !button || !root.contains(button)) return false;
  var style = window.getComputedStyle(root);
  var r = root.getBoundingClientRect();
  var text = String(root.innerText || root.textContent || "").replace(/\s+/g, "");
  var b = button.getBoundingClientRect();
  var hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
  var verified = root.classList.contains("popup_kick") && root.classList.contains("on") &&
      style.display !== "none" && style.visibility !== "hidden" && r.width >= 100 && r.height >= 100 &&
      (text.indexOf("重新登入") >= 0 || text.indexOf("重新登录") >= 0) &&
      !!hit && (hit === button || button.contains(hit));
  if (!verified) return false;
  button.click();
  return true;
})()
