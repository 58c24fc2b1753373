"""A bet the site accepts while the session ends under it (used by site_sim.py).

Control, under "session_loss" of the site simulator (POST /state {"session_loss": {...}}
merges):
  "after_bets"   n: the next n FT_bet requests are booked by the order desk (the wager
                 shows in today's wagers as an ordinary accepted bet), their reply is lost
                 half-way (status and headers arrive, then the connection is reset), and
                 the site logs out at once: every later data request gets the expired
                 reply until a login.
GET /state reports the count still armed under "session_loss".
"""


def install(sim):
    sim.state["session_loss"] = {"after_bets": 0}
    inner = sim.ops["FT_bet"].fn

    def op_bet(req, form):
        with sim.lock:
            armed = int(sim.state["session_loss"].get("after_bets", 0))
            if armed > 0:
                sim.state["session_loss"]["after_bets"] = armed - 1
        if armed <= 0:
            return inner(req, form)
        with sim.desk.lock:
            sim.desk.outcomes.insert(0, {"kind": "drop", "placed": True})
        reply = inner(req, form)
        with sim.lock:
            sim.state["logged_in"] = False
        return reply

    sim.ops["FT_bet"].fn = op_bet


def set_state(sim, body):
    if "session_loss" in body:
        sim.state["session_loss"].update(body["session_loss"])
