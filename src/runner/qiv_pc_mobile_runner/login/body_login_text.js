// Whether the page's rendered text reads like the site's login screen: the remember-me
// wording, or the account, password and log-in words together. One expression.
(function () {
  var body = document.body;
  var t = String((body && body.innerText) || "").replace(/\s+/g, "");
  function any(words) {
    for (var i = 0; i < words.length; i++) if (t.indexOf(words[i]) >= 0) return true;
    return false;
  }
  var remember = any(["记住我的账号", "記住我的帳號", "记住账号", "記住帳號"]);
  var account = any(["登入账号", "登入帳號", "登录账号", "登錄帳號"]);
  var password = any(["密码", "密碼"]);
  var login = any(["登入", "登录", "登錄"]);
  return remember || (account && password && login);
})()
