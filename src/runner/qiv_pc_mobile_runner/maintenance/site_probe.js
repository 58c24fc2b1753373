(async () => {
  const source = __QIV_PROBE_SOURCE__;
  const limitMs = __QIV_PROBE_LIMIT_MS__;
  const siteOrigin = new URL(source).origin;
  const controller = new AbortController();
  let timer = null;
  try {
    if (new URL(source).origin !== siteOrigin) return null;
    timer = setTimeout(() => controller.abort(), limitMs);
    const response = await fetch(source, {
      method: "GET",
      mode: "same-origin",
      credentials: "same-origin",
      cache: "no-store",
      redirect: "follow",
      signal: controller.signal,
      headers: {"Cache-Control": "no-cache", "Pragma": "no-cache"},
    });
    if (new URL(response.url).origin !== siteOrigin) return null;
    const html = await response.text();
    if (html.length > 1048576) return null;
    return {http: response.status, url: response.url, content_type: response.headers.get("Content-Type") || "", html};
  } catch (error) {
    return {error_kind: controller.signal.aborted ? "FETCH_TIMEOUT" : "FETCH_REJECTED"};
  } finally {
    if (timer !== null) clearTimeout(timer);
  }
})()
