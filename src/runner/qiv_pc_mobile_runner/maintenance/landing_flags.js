(() => {
  const title = String(document.title || "");
  const body = document.body ? String(document.body.innerText || "") : "";
  return {
    challengeVisible: /CAPTCHA|JUST A MOMENT|ACCESS DENIED|BAD GATEWAY|SERVICE UNAVAILABLE/i.test(title + " " + body),
    bootstrapVisible: title.trim().toLowerCase() === "welcome" && typeof window.getWebUrl === "function" &&
        typeof window.goToUrl === "function",
  };
})()
