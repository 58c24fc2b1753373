"""Shared ground of the project's simulators.

A simulator serves its peer protocol over HTTPS (certificate from the test CA) and a
small control interface over plain HTTP on 127.0.0.1, both on their own threads.
On start it prints one line "READY https=<port> control=<port>" and flushes.

Control interface (JSON bodies and replies):
  GET  /log            every request received on the HTTPS side, oldest first
                       ("target" is the request target exactly as it arrived)
  POST /log/clear      forget the request log
  POST /faults         {"faults": [fault, ...]} appended to the fault queue
  POST /faults/clear   drop queued faults (and release and forget every hold)
  GET  /holds          {name: {"waiting": n, "reached": n, "released": bool}}
  POST /holds/release  {"name": name} releases that hold ({} releases every hold)
  GET  /state          the simulator's own state (subclass)
  POST /state          change the simulator's own state (subclass)
  POST /shutdown       stop serving

A fault applies to the next HTTPS request whose path (and body, when given) contains
the fault's "match" text (any request when absent) and, when the fault names a
"method", that uses this method; it is used up by it:
  {"kind": "status", "status": 500, "body": "..."}   answer with that status
  {"kind": "delay", "seconds": 2.0}                  answer normally after a pause
  {"kind": "hang", "seconds": 30}                    never answer within that time, then close
  {"kind": "reset"}                                  close the connection without an answer
  {"kind": "raw", "status": 200, "content_type": "...", "body": "..."}  answer this
  {"kind": "hold", "name": "h", "seconds": 120}      wait until the hold "h" is released
                                                     (or the seconds are over), then
                                                     answer normally
"skip": n in a fault lets the first n matching requests pass untouched.
"""
import json
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit


class Reply:
    def __init__(self, status=200, body=b"", content_type="text/plain; charset=utf-8", headers=None):
        self.status = status
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.content_type = content_type
        self.headers = headers or {}

    @staticmethod
    def json(obj, status=200, headers=None):
        return Reply(status, json.dumps(obj, ensure_ascii=False), "application/json; charset=utf-8", headers)

    @staticmethod
    def dropped(body=b"", mid_reply=False):
        """A reply lost on the way back while the server did act on the request: the
        connection is reset before any byte of the reply (a browser may then send the
        request again on a fresh connection), or, with mid_reply, after the status
        line, the headers and half of `body`."""
        r = Reply(200, body)
        r.drop = "mid_reply" if mid_reply else "before_reply"
        return r


class Simulator:
    """Subclass and implement handle(request) -> Reply | None (None: 404)."""

    def __init__(self):
        self.lock = threading.RLock()
        self.log = []
        self.faults = []
        self.holds = {}

    # --- to be overridden ---------------------------------------------------
    def handle(self, req):
        return None

    def get_state(self):
        return {}

    def set_state(self, body):
        return {}

    # --- holds ----------------------------------------------------------------
    def _hold_entry(self, name):
        with self.lock:
            return self.holds.setdefault(name, {"event": threading.Event(), "waiting": 0, "reached": 0})

    def hold(self, name, seconds=120.0):
        """Blocks the calling request until the hold `name` is released (a hold
        released before it is reached lets it pass at once)."""
        h = self._hold_entry(name)
        with self.lock:
            h["waiting"] += 1
            h["reached"] += 1
        try:
            h["event"].wait(float(seconds))
        finally:
            with self.lock:
                h["waiting"] -= 1

    def release_holds(self, name=None, forget=False):
        with self.lock:
            if name is None:
                for h in self.holds.values():
                    h["event"].set()
                if forget:
                    self.holds.clear()
            else:
                self._hold_entry(name)["event"].set()

    def holds_state(self):
        with self.lock:
            return {k: {"waiting": h["waiting"], "reached": h["reached"], "released": h["event"].is_set()}
                    for k, h in self.holds.items()}

    # --- fault queue ----------------------------------------------------------
    def take_fault(self, req):
        with self.lock:
            for i, f in enumerate(self.faults):
                m = f.get("match")
                if f.get("method") and f["method"] != req["method"]:
                    continue
                if not m or m in req["path"] or m in req["body"]:
                    if int(f.get("skip", 0)) > 0:  # let that many matching requests pass first
                        f["skip"] = int(f["skip"]) - 1
                        return None
                    return self.faults.pop(i)
        return None


class StateSimulator(Simulator):
    """A simulator whose state is the dict self.state: GET /state returns a copy,
    POST /state merges the body into it."""

    def __init__(self, state):
        super().__init__()
        self.state = state

    def get_state(self):
        return dict(self.state)

    def set_state(self, body):
        self.state.update(body)
        return dict(self.state)


def _make_https_handler(sim):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):  # quiet
            pass

        def _serve(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length) if length else b""
            parts = urlsplit(self.path)
            req = {
                "time": time.time(),
                "method": self.command,
                "target": self.path,
                "path": parts.path,
                "query": dict(parse_qsl(parts.query, keep_blank_values=True)),
                "headers": {k: v for k, v in self.headers.items()},
                "body": raw.decode("utf-8", "replace"),
                "form": dict(parse_qsl(raw.decode("utf-8", "replace"), keep_blank_values=True)),
            }
            with sim.lock:
                sim.log.append(req)
            fault = sim.take_fault(req)
            if fault:
                kind = fault.get("kind")
                if kind == "reset":
                    return self._reset()
                if kind == "hang":
                    time.sleep(float(fault.get("seconds", 30)))
                    self.close_connection = True
                    return
                if kind == "delay":
                    time.sleep(float(fault.get("seconds", 1)))
                if kind == "hold":
                    sim.hold(str(fault.get("name", "")), float(fault.get("seconds", 120)))
                if kind == "status":
                    return self._send(Reply(int(fault.get("status", 500)), fault.get("body", "error")))
                if kind == "raw":
                    return self._send(Reply(int(fault.get("status", 200)), fault.get("body", ""),
                                            fault.get("content_type", "text/plain; charset=utf-8"),
                                            fault.get("headers")))
            try:
                reply = sim.handle(req)
            except Exception as exc:  # a simulator bug must show, not hang the client
                reply = Reply(500, "simulator error: %r" % (exc,))
            if reply is None:
                reply = Reply(404, "not found")
            drop = getattr(reply, "drop", None)
            if drop == "mid_reply":
                self.send_response(reply.status)
                self.send_header("Content-Type", reply.content_type)
                self.send_header("Content-Length", str(len(reply.body)))
                self.end_headers()
                self.wfile.write(reply.body[: len(reply.body) // 2])
                self.wfile.flush()
                return self._reset()
            if drop:
                return self._reset()
            self._send(reply)

        def _reset(self):
            # RST instead of FIN so the peer sees a reset connection.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            self.connection.close()

        def _send(self, reply):
            self.send_response(reply.status)
            self.send_header("Content-Type", reply.content_type)
            self.send_header("Content-Length", str(len(reply.body)))
            for k, v in reply.headers.items():
                self.send_header(k, v)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(reply.body)

        do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_HEAD = _serve

    return Handler


def _make_control_handler(sim, servers):
    class Control(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            pass

        def _reply(self, obj, status=200):
            body = json.dumps(obj, ensure_ascii=False).encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "application/json; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.path == "/log":
                with sim.lock:
                    return self._reply({"requests": list(sim.log)})
            if self.path == "/state":
                with sim.lock:
                    return self._reply(sim.get_state())
            if self.path == "/holds":
                return self._reply(sim.holds_state())
            self._reply({"error": "unknown"}, 404)

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length) if length else b"{}"
            try:
                body = json.loads(raw.decode("utf-8") or "{}")
            except ValueError:
                return self._reply({"error": "bad json"}, 400)
            if self.path == "/log/clear":
                with sim.lock:
                    sim.log.clear()
                return self._reply({"ok": True})
            if self.path == "/faults":
                with sim.lock:
                    sim.faults.extend(body.get("faults", []))
                return self._reply({"ok": True})
            if self.path == "/faults/clear":
                with sim.lock:
                    sim.faults.clear()
                sim.release_holds(forget=True)
                return self._reply({"ok": True})
            if self.path == "/holds/release":
                name = body.get("name")
                sim.release_holds(None if name is None else str(name))
                return self._reply({"ok": True})
            if self.path == "/state":
                with sim.lock:
                    return self._reply(sim.set_state(body))
            if self.path == "/shutdown":
                self._reply({"ok": True})
                threading.Thread(target=lambda: [s.shutdown() for s in servers], daemon=True).start()
                return
            self._reply({"error": "unknown"}, 404)

    return Control


class _TlsServer(ThreadingHTTPServer):
    """TLS handshakes run on the connection's own thread, so a silent client
    (a browser's preconnect) never blocks the accept loop."""

    daemon_threads = True

    def __init__(self, addr, handler, ctx):
        super().__init__(addr, handler)
        self.ssl_ctx = ctx

    def finish_request(self, request, client_address):
        request.settimeout(60)
        tls = self.ssl_ctx.wrap_socket(request, server_side=True)
        tls.settimeout(None)
        self.RequestHandlerClass(tls, client_address, self)

    def handle_error(self, request, client_address):
        pass  # handshakes refused by a client that does not trust us, resets, ...


class _PlainServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def serve(sim, certfile, keyfile, port=0, control_port=0, bind="127.0.0.1", tls=True, peer=None):
    """Serves until /shutdown or a signal. Prints the READY line once listening.
    With tls=False the peer side is plain HTTP (the READY line still says https=).
    `peer`: a listening socketserver of another protocol that stands in for the HTTPS
    side (its port is the READY line's https=)."""
    if peer is not None:
        https = peer
    elif tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(certfile, keyfile)
        https = _TlsServer((bind, port), _make_https_handler(sim), ctx)
    else:
        https = _PlainServer((bind, port), _make_https_handler(sim))
    servers = [https]
    control = ThreadingHTTPServer(("127.0.0.1", control_port), _make_control_handler(sim, servers))
    control.daemon_threads = True
    servers.append(control)
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers]
    for t in threads:
        t.start()
    sys.stdout.write("READY https=%d control=%d\n" % (https.server_address[1], control.server_address[1]))
    sys.stdout.flush()
    try:
        for t in threads:
            t.join()
    except KeyboardInterrupt:
        pass
