"""A minimal simulator that answers every request with what it received. It proves
the shared simulator ground (TLS, request log, faults, control) in the tests."""
import argparse

from simbase import Reply, StateSimulator, serve


class EchoSim(StateSimulator):
    def __init__(self):
        super().__init__({"greeting": "hello"})

    def handle(self, req):
        return Reply.json({"path": req["path"], "form": req["form"], "greeting": self.state["greeting"]})


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--port", type=int, default=0)
    a = ap.parse_args()
    serve(EchoSim(), a.cert, a.key, a.port)
