"""A stand-in for the dedicated browser's DevTools HTTP endpoints: plain HTTP on
127.0.0.1 (port 9333 unless --port says otherwise), answering /json/version,
/json/list and /json/protocol from its state; the simulator ground's faults apply.

Arguments it does not know are ignored, so a test can start it with a browser's
argument list (for example through a copy of the Python interpreter named
"chromium", given --remote-debugging-port=9333 --user-data-dir=<profile>): the
process then passes the identity checks that read the image name and the options.

State (GET/POST /state):
  version   the /json/version object
  targets   the /json/list value (any JSON value)
  protocol  the /json/protocol value
  raw       {path: {"status", "content_type", "body"}} answers that replace the above
"""
import argparse

from simbase import Reply, StateSimulator, serve


class DevToolsSim(StateSimulator):
    def __init__(self, port):
        super().__init__({
            "version": {
                "Browser": "Chrome/156.0.8078.149",
                "Protocol-Version": "1.3",
                "webSocketDebuggerUrl": "ws://127.0.0.1:%d/devtools/browser/stand-in" % port,
            },
            "targets": [],
            "protocol": {"domains": [{"domain": "Target"}]},
            "raw": {},
        })

    def handle(self, req):
        raw = self.state["raw"].get(req["path"])
        if raw is not None:
            body = raw.get("body", "")
            if isinstance(body, dict) and "repeat" in body:
                body = body.get("head", "") + body["repeat"] * int(body.get("times", 1)) + body.get("tail", "")
            if isinstance(body, str) and raw.get("latin1"):
                body = body.encode("latin-1")
            return Reply(int(raw.get("status", 200)), body, raw.get("content_type", "application/json"))
        key = {"/json/version": "version", "/json/list": "targets", "/json": "targets",
               "/json/protocol": "protocol"}.get(req["path"])
        if key is None:
            return None
        return Reply.json(self.state[key])


if __name__ == "__main__":
    ap = argparse.ArgumentParser(allow_abbrev=False)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--port", type=int, default=9333)
    a, _browser_args = ap.parse_known_args()
    serve(DevToolsSim(a.port), a.cert, a.key, a.port, tls=False)
