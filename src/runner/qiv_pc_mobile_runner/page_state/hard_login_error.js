// Errors on the login page that a repeated submit cannot cure: a visible dialog or
// message naming a wrong password, an unknown user, a blocked account, a captcha or a
// manual verification. Reads visible texts and attributes only, never a field's value.
(function () {
  // Only the element's own style counts here; 4 by 4 pixels is enough.
  function shown(el) {
    if (!el) return false;
    var st = window.getComputedStyle(el);
    var op = st.opacity === "" ? 1 : Number(st.opacity);
    if (st.display === "none" || st.visibility === "hidden" || op === 0) return false;
    var r = el.getBoundingClientRect();
    return r.width >= 4 && r.height >= 4 && r.right > 0 && r.bottom > 0 &&
           r.left < window.innerWidth && r.top < window.innerHeight;
  }
  var parts = [];
  var candidates = document.querySelectorAll(
    '[role="alert"], [role="dialog"], .toast, .Toast, .alert, .error, .message, .msg, .modal, .layui-layer, #msg_popup');
  for (var i = 0; i < candidates.length; i++) {
    var el = candidates[i];
    if (shown(el)) parts.push(String(el.innerText || el.textContent || ""));
  }
  var signs = document.querySelectorAll("input, img, canvas");
  for (var j = 0; j < signs.length; j++) {
    var s = signs[j];
    if (!shown(s)) continue;
    var cls = typeof s.className === "string" ? s.className : (s.getAttribute("class") || "");
    var words = [s.id || "", cls, s.getAttribute("name") || "", s.getAttribute("alt") || "",
                 s.getAttribute("aria-label") || ""].join(" ");
    if (/captcha|verify|驗證碼|验证码/i.test(words)) { parts.push("CAPTCHA_VISIBLE"); break; }
  }
  var text = parts.join("\n").replace(/\s+/g, " ");
  var categories = [
    ["PASSWORD_ERROR", /密码错误|密碼錯誤|密码不正确|密碼不正確|password\s*(is\s*)?(wrong|incorrect)/i],
    ["USER_NOT_FOUND", /用户不存在|用戶不存在|账号不存在|帳號不存在|會員不存在|会员不存在/i],
    ["ACCOUNT_BLOCKED", /账号.{0,8}(封|停用|冻结|凍結)|帳號.{0,8}(封|停用|凍結)|account.{0,8}(blocked|disabled|suspended)/i],
    ["CAPTCHA_REQUIRED", /验证码|驗證碼|captcha|CAPTCHA_VISIBLE/i],
    ["MANUAL_VERIFICATION_REQUIRED", /人工验证|人工驗證|身份验证|身份驗證|manual\s*verification/i]
  ];
  for (var k = 0; k < categories.length; k++) {
    if (categories[k][1].test(text)) return {hard: true, category: categories[k][0]};
  }
  return {hard: false, category: null};
})()
