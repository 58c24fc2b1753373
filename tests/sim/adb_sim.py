"""A double of the Android Debug Bridge server, with a real Chromium as the phone's
browser.

Debian's `adb` client talks to it as to its own server when the tests give the
client this double's port as ANDROID_ADB_SERVER_PORT (the double never starts or
stops a real adb server). The peer side (READY https=<port>) speaks the adb host
protocol: a 4-hex-digit length and the request, answered "OKAY" or "FAIL" plus a
length-prefixed message. Every request is logged as received ({"path": request}),
and every shell command as {"path": "shell", "body": command, "argv": [...]}, the
argv split as the phone's shell splits the one command line it gets.

  host:version            the installed client's server version (41)
  host:features           with shell_v2, so shell exit codes travel
  host:get-state          the device's state: "device", "unauthorized" or no device
  host:forward:...        tcp:9222 to localabstract:chrome_devtools_remote: a real TCP
                          forward from 127.0.0.1:9222 to the phone Chromium's port
  host:killforward:...    removes it (FAIL when there is none)
  host:transport-any / host:tport:any, then shell,v2,...:<command> (or shell:<command>)

Shell commands: am start -a android.intent.action.VIEW -d URL com.android.chrome
(starts the phone Chromium when it is stopped, then opens URL), am force-stop
com.android.chrome (kills it), uiautomator dump [--compressed] FILE (the page's
elements mapped onto the reported screen, or the `dump_fixture` text), cat FILE,
wm size, input tap X Y (a click at the page point of that screen point).

Control (simbase): POST /state with any of
  {"device": "device" | "unauthorized" | null}
  {"screen": [1080, 2400]}
  {"chrome": {"argv": [...], "env": {...}, "port": P, "pid": N}}  the phone Chromium:
      its command line (the start address last), environment, DevTools port and, when
      it already runs (started by the test), its process id
  {"dump_fixture": "<hierarchy>...</hierarchy>" | null}
POST /faults {"faults": [{"match": "uiautomator", "kind": "exit1" | "hang" | "bad_utf8"}]}:
the next shell command containing "match" fails with exit code 1, never ends, or
prints bytes that are not UTF-8.
"""
import argparse
import base64
import http.client
import json
import os
import shlex
import signal
import socket
import socketserver
import struct
import subprocess
import sys
import threading
import time
from xml.sax.saxutils import quoteattr

from simbase import Simulator, serve

SERVER_VERSION = 41
FEATURES = "shell_v2,cmd,stat_v2,ls_v2,fixed_push_mkdir,apex,abb,fixed_push_symlink_timestamp,abb_exec,remount_shell,track_app,sendrecv_v2"

# The page's elements as a UI Automator tree would show them: every visible element
# with its own text, id, box (CSS pixels) and clickability.
DUMP_SCRIPT = r"""(function () {
  var out = [];
  var els = document.querySelectorAll("body *");
  for (var i = 0; i < els.length; i++) {
    var el = els[i], st = getComputedStyle(el);
    if (st.display === "none" || st.visibility === "hidden") continue;
    var r = el.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) continue;
    var own = "";
    for (var c = el.firstChild; c; c = c.nextSibling) if (c.nodeType === 3) own += c.nodeValue;
    var clickable = el.tagName === "A" || el.tagName === "BUTTON" || el.hasAttribute("onclick");
    out.push({id: el.id || "", text: own.trim(), x1: r.left, y1: r.top, x2: r.right, y2: r.bottom,
              clickable: clickable});
  }
  return {w: innerWidth, h: innerHeight, nodes: out};
})()"""


class PageSocket:
    """A minimal DevTools WebSocket client (text frames only)."""

    def __init__(self, ws_url, timeout=10):
        rest = ws_url.split("://", 1)[1]
        hostport, path = rest.split("/", 1)
        host, port = hostport.rsplit(":", 1)
        self.sock = socket.create_connection((host, int(port)), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET /%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, hostport, key))
                          .encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise OSError("handshake closed")
            head += chunk
        self.buf = head.split(b"\r\n\r\n", 1)[1]
        self.next_id = 1

    def _read(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise OSError("closed")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def _send(self, text):
        data = text.encode("utf-8")
        mask = os.urandom(4)
        head = bytes([0x81])
        if len(data) < 126:
            head += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _recv(self):
        b0, b1 = self._read(2)
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack(">H", self._read(2))[0]
        elif n == 127:
            n = struct.unpack(">Q", self._read(8))[0]
        payload = self._read(n)
        return b0 & 0x0F, payload

    def call(self, method, params=None):
        cid = self.next_id
        self.next_id += 1
        self._send(json.dumps({"id": cid, "method": method, "params": params or {}}))
        while True:
            op, payload = self._recv()
            if op == 8:
                raise OSError("closed")
            if op != 1:
                continue
            msg = json.loads(payload.decode("utf-8"))
            if msg.get("id") == cid:
                if "error" in msg:
                    raise OSError(json.dumps(msg["error"]))
                return msg.get("result", {})

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class Phone:
    """The phone: its state, its files and its Chromium."""

    def __init__(self, sim):
        self.sim = sim
        self.device = "device"
        self.screen = [1080, 2400]
        self.chrome = {}
        self.started = None  # a Chromium this double started
        self.files = {}
        self.dump_fixture = None
        self.forward = None

    # --- Chromium -------------------------------------------------------------
    def devtools(self, method, path):
        conn = http.client.HTTPConnection("127.0.0.1", int(self.chrome["port"]), timeout=5)
        try:
            conn.request(method, path)
            return json.loads(conn.getresponse().read().decode("utf-8"))
        finally:
            conn.close()

    def chrome_up(self):
        try:
            self.devtools("GET", "/json/version")
            return True
        except (OSError, ValueError, KeyError):
            return False

    def start_chrome(self, url):
        argv = list(self.chrome["argv"])
        argv[-1] = url
        env = dict(os.environ)
        env.update(self.chrome.get("env", {}))
        self.started = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.time() + 30
        while time.time() < deadline and not self.chrome_up():
            time.sleep(0.1)

    def force_stop(self):
        pids = []
        if self.started is not None:
            pids.append(self.started.pid)
        elif self.chrome.get("pid"):
            pids.append(int(self.chrome["pid"]))
        for pid in pids:
            try:
                os.killpg(pid, signal.SIGKILL)
            except OSError:
                pass
        if self.started is not None:
            self.started.wait()
            self.started = None
        self.chrome["pid"] = None
        deadline = time.time() + 10
        while time.time() < deadline and self.chrome_up():
            time.sleep(0.05)

    def open_url(self, url):
        if not self.chrome_up():
            self.start_chrome(url)
            return
        self.devtools("PUT", "/json/new?" + url)

    def page(self):
        for t in self.devtools("GET", "/json/list"):
            if t.get("type") == "page":
                return PageSocket(t["webSocketDebuggerUrl"])
        raise OSError("no page")

    def evaluate(self, expression):
        ws = self.page()
        try:
            r = ws.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
            return r.get("result", {}).get("value")
        finally:
            ws.close()

    # --- screen ---------------------------------------------------------------
    def dump(self):
        if self.dump_fixture is not None:
            return self.dump_fixture
        page = self.evaluate(DUMP_SCRIPT)
        sx, sy = self.screen[0] / page["w"], self.screen[1] / page["h"]
        nodes = []
        for n in page["nodes"]:
            bounds = "[%d,%d][%d,%d]" % (n["x1"] * sx, n["y1"] * sy, n["x2"] * sx, n["y2"] * sy)
            nodes.append('<node index="0" text=%s resource-id=%s class="android.view.View" '
                         'package="com.android.chrome" content-desc="" clickable="%s" bounds="%s" />'
                         % (quoteattr(n["text"]), quoteattr(n["id"]), "true" if n["clickable"] else "false",
                            bounds))
        return ("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><hierarchy rotation=\"0\">"
                '<node index="0" text="" resource-id="" class="android.widget.FrameLayout" '
                'package="com.android.chrome" content-desc="" clickable="false" bounds="[0,0][%d,%d]">%s</node>'
                "</hierarchy>" % (self.screen[0], self.screen[1], "".join(nodes)))

    def tap(self, x, y):
        ws = self.page()
        try:
            size = ws.call("Runtime.evaluate", {"expression": "[innerWidth, innerHeight]", "returnByValue": True})
            w, h = size["result"]["value"]
            px, py = x * w / self.screen[0], y * h / self.screen[1]
            for kind in ("mousePressed", "mouseReleased"):
                ws.call("Input.dispatchMouseEvent", {"type": kind, "x": px, "y": py, "button": "left",
                                                      "clickCount": 1})
        finally:
            ws.close()

    # --- shell ----------------------------------------------------------------
    def shell(self, command):
        """(exit code, stdout bytes, stderr bytes) of one shell command line."""
        argv = shlex.split(command)
        with self.sim.lock:
            self.sim.log.append({"path": "shell", "body": command, "argv": argv})
        fault = self.sim.take_fault({"path": "shell", "body": command})
        if fault:
            kind = fault.get("kind")
            if kind == "exit1":
                return 1, b"", b"Error: failed\n"
            if kind == "hang":
                time.sleep(float(fault.get("seconds", 60)))
                return 1, b"", b""
            if kind == "bad_utf8":
                return 0, b"Physical size: 1200x2670 \xff\xfe\xc3(\n", b""
        try:
            return self.run(argv)
        except Exception as e:  # the phone's own failure
            return 1, b"", ("%s\n" % e).encode("utf-8")

    def run(self, argv):
        if argv[:2] == ["am", "start"]:
            url = argv[argv.index("-d") + 1] if "-d" in argv else "about:blank"
            self.open_url(url)
            return 0, b"Starting: Intent { act=android.intent.action.VIEW }\n", b""
        if argv[:2] == ["am", "force-stop"]:
            self.force_stop()
            return 0, b"", b""
        if argv[:2] == ["uiautomator", "dump"]:
            path = argv[-1]
            self.files[path] = self.dump().encode("utf-8")
            return 0, ("UI hierchary dumped to: %s\n" % path).encode(), b""
        if argv[:1] == ["cat"] and len(argv) == 2:
            if argv[1] not in self.files:
                return 1, b"", ("cat: %s: No such file or directory\n" % argv[1]).encode()
            return 0, self.files[argv[1]], b""
        if argv[:2] == ["wm", "size"]:
            return 0, ("Physical size: %dx%d\n" % tuple(self.screen)).encode(), b""
        if argv[:2] == ["input", "tap"] and len(argv) == 4:
            self.tap(int(argv[2]), int(argv[3]))
            return 0, b"", b""
        return 127, b"", ("/system/bin/sh: %s: not found\n" % argv[0]).encode()


class Forward:
    """127.0.0.1:9222 forwarded to the phone Chromium's DevTools port."""

    def __init__(self, local_port, target_port):
        self.target_port = target_port
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", local_port))
        self.server.listen(16)
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self.pipe_pair, args=(client,), daemon=True).start()

    def pipe_pair(self, client):
        try:
            upstream = socket.create_connection(("127.0.0.1", self.target_port), timeout=5)
        except OSError:
            client.close()  # the phone end is gone: the connection closes, as adb's does
            return
        upstream.settimeout(None)
        for a, b in ((client, upstream), (upstream, client)):
            threading.Thread(target=self.pump, args=(a, b), daemon=True).start()

    @staticmethod
    def pump(src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
        except OSError:
            pass
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def close(self):
        # shutdown wakes the accepting thread, so the port is free at once
        try:
            self.server.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.server.close()


class AdbSim(Simulator):
    def __init__(self):
        super().__init__()
        self.phone = Phone(self)

    def get_state(self):
        p = self.phone
        return {"device": p.device, "screen": p.screen, "forward": p.forward is not None,
                "chrome_running": bool(p.chrome) and p.chrome_up(), "files": sorted(p.files)}

    def set_state(self, body):
        p = self.phone
        if "device" in body:
            p.device = body["device"]
        if "screen" in body:
            p.screen = list(body["screen"])
        if "chrome" in body:
            p.chrome.update(body["chrome"])
        if "dump_fixture" in body:
            p.dump_fixture = body["dump_fixture"]
        return self.get_state()

    def stop(self):
        if self.phone.forward:
            self.phone.forward.close()
        if self.phone.started is not None:
            self.phone.force_stop()


def _okay(payload=None):
    if payload is None:
        return b"OKAY"
    data = payload.encode("utf-8")
    return b"OKAY" + b"%04x" % len(data) + data


def _fail(message):
    data = message.encode("utf-8")
    return b"FAIL" + b"%04x" % len(data) + data


def _v2_packet(kind, data):
    return struct.pack("<BI", kind, len(data)) + data


def make_handler(sim):
    class Handler(socketserver.BaseRequestHandler):
        def read_request(self):
            head = self._exact(4)
            return self._exact(int(head, 16)).decode("utf-8", "replace")

        def _exact(self, n):
            data = b""
            while len(data) < n:
                chunk = self.request.recv(n - len(data))
                if not chunk:
                    raise EOFError
                data += chunk
            return data

        def handle(self):
            try:
                while True:
                    req = self.read_request()
                    with sim.lock:
                        sim.log.append({"path": req})
                    if not self.answer(req):
                        return
            except (EOFError, OSError, ValueError):
                return

        def device_error(self):
            state = sim.phone.device
            if state is None:
                return "no devices/emulators found"
            if state == "unauthorized":
                return ("device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set\n"
                        "Try 'adb kill-server' if that seems wrong.\n"
                        "Otherwise check for a confirmation dialog on your device.")
            return None

        def answer(self, req):
            """Answers one request; True when the connection carries another."""
            send = self.request.sendall
            phone = sim.phone
            service = req.split(":", 1)[1] if req.startswith("host") else req
            if req.startswith("host-serial:"):
                service = req.split(":", 2)[2]
            if service == "version":
                send(_okay("%04x" % SERVER_VERSION))
                return False
            if service in ("features", "host-features"):
                err = self.device_error() if req != "host:host-features" else None
                send(_fail(err) if err else _okay(FEATURES))
                return False
            if service == "get-state":
                if phone.device is None:
                    send(_fail("no devices/emulators found"))
                else:
                    send(_okay(phone.device))
                return False
            if service.startswith("forward:"):
                forward_pair = service[len("forward:"):]
                if forward_pair.startswith("norebind:"):
                    forward_pair = forward_pair[len("norebind:"):]
                err = self.device_error()
                if err:
                    send(_fail(err))
                    return False
                local, _, remote = forward_pair.partition(";")
                if local != "tcp:9222" or remote != "localabstract:chrome_devtools_remote":
                    send(_fail("cannot bind listener: unsupported in this double"))
                    return False
                if phone.forward is None:
                    try:
                        phone.forward = Forward(9222, int(phone.chrome.get("port", 0)))
                    except OSError as e:
                        send(_fail("cannot bind listener: %s" % e))
                        return False
                send(b"OKAYOKAY")
                return False
            if service.startswith("killforward:"):
                if phone.forward is None or service != "killforward:tcp:9222":
                    send(_fail("listener '%s' not found" % service[len("killforward:"):]))
                    return False
                phone.forward.close()
                phone.forward = None
                send(b"OKAYOKAY")
                return False
            if service in ("transport-any", "tport:any") or service.startswith("transport:") \
                    or service.startswith("tport:"):
                err = self.device_error()
                if err:
                    send(_fail(err))
                    return False
                send(b"OKAY" + (struct.pack("<Q", 1) if service.startswith("tport:") else b""))
                return True
            if req.startswith("shell"):
                proto, _, command = req.partition(":")
                code, out, err = phone.shell(command)
                send(b"OKAY")
                if ",v2" in proto:
                    if out:
                        send(_v2_packet(1, out))
                    if err:
                        send(_v2_packet(2, err))
                    send(_v2_packet(3, bytes([code & 0xFF])))
                else:
                    send(out + err)
                return False
            send(_fail("unknown host service"))
            return False

    return Handler


class AdbServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--port", type=int, default=0)
    a = ap.parse_args()
    sim = AdbSim()
    # A stop request ends the serving so that a Chromium started here goes too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    peer = AdbServer(("127.0.0.1", a.port), make_handler(sim))
    try:
        serve(sim, a.cert, a.key, peer=peer)
    finally:
        sim.stop()


if __name__ == "__main__":
    main()
