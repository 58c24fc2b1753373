"""A plain Python reader of the site's game lists, the yardstick of bench_game_feed.

Reads a live or pre-match list with the standard library's ElementTree into the same
records as the C++ readers (same rows kept, same keys and values; the pre-match
minutes to kick-off are left out), and times it:

    python3 bench/game_list_reader.py LIST.xml [--prematch] [--iterations N]

prints one JSON object: {"records": R, "list_bytes": B, "seconds": [t1, ..., tN],
"cpu_seconds": [c1, ..., cN]}, the wall and the process CPU time of each of the N reads
of the list text (file read once, before timing).
"""
import argparse
import json
import sys
import time
import xml.etree.ElementTree as ET

LIVE_TAGS = ("RATIO_RE", "IOR_REH", "IOR_REC", "RATIO_ROUO", "RATIO_ROUU", "IOR_ROUC", "IOR_ROUH")
PREMATCH_TAGS = ("RATIO_R", "IOR_RH", "IOR_RC", "RATIO_OUO", "RATIO_OUU", "IOR_OUC", "IOR_OUH")


def txt(g, tag):
    e = g.find(tag)
    return (e.text or "").strip() if e is not None else ""


def optional_int(s):
    try:
        return int(s) if s else None
    except ValueError:
        return None


def optional_float(s):
    try:
        return float(s) if s else None
    except ValueError:
        return None


def parse_minute(s):
    if s == "MTIME^HT":
        return 45
    s = s.split("^", 1)[-1]
    digits = ""
    for c in s:
        if not c.isdigit():
            break
        digits += c
    return int(digits) if digits else None


def parse_line_value(s):
    parts = [p.strip() for p in s.replace("／", "/").split("/") if p.strip()]
    if not parts:
        return None
    try:
        return sum(float(p) for p in parts) / len(parts)
    except ValueError:
        return None


def signed_handicap(side, strong, magnitude):
    if magnitude is None:
        return None
    if abs(magnitude) < 1e-9:
        return 0.0
    if strong not in ("H", "C"):
        return None
    return -magnitude if side == strong else magnitude


def read_games(body, prematch):
    root = ET.fromstring(body)
    games = []
    for ec in root.iter("ec"):
        if ec is root:
            continue
        for g in ec.findall("game"):
            if prematch:
                if txt(g, "IS_RB") == "Y" or txt(g, "ISMASTER") != "Y" or txt(g, "GOPEN") == "N":
                    continue
            elif txt(g, "IS_RB") != "Y" or txt(g, "ISMASTER") != "Y" or txt(g, "GOPEN") != "Y":
                continue
            rec = {k: txt(g, t) for k, t in (("gid", "GID"), ("gidm", "GIDM"), ("lid", "LID"),
                                             ("league", "LEAGUE"), ("home", "TEAM_H"), ("away", "TEAM_C"),
                                             ("strong", "STRONG"), ("datetime", "DATETIME"),
                                             ("systime", "SYSTIME"))}
            if not rec["gid"] or not rec["home"] or not rec["away"]:
                continue
            if prematch:
                rec.update(phase="prematch", clock=rec["datetime"], minute=None, score_h=None, score_c=None,
                           home_red_cards=None, away_red_cards=None)
            else:
                clock = txt(g, "RETIMESET")
                rec.update(phase="live", clock=clock, minute=parse_minute(clock),
                           score_h=optional_int(txt(g, "SCORE_H")), score_c=optional_int(txt(g, "SCORE_C")),
                           home_red_cards=optional_int(txt(g, "REDCARD_H")),
                           away_red_cards=optional_int(txt(g, "REDCARD_C")))
            line, home_odds, away_odds, over, under, over_odds, under_odds = PREMATCH_TAGS if prematch else LIVE_TAGS
            handicap_line = txt(g, line)
            magnitude = parse_line_value(handicap_line)
            if magnitude is not None:
                magnitude = abs(magnitude)
            total_line = txt(g, over) or txt(g, under)
            rec.update(handicap_line=handicap_line, handicap_magnitude=magnitude,
                       home_handicap=signed_handicap("H", rec["strong"], magnitude),
                       away_handicap=signed_handicap("C", rec["strong"], magnitude),
                       home_odds=optional_float(txt(g, home_odds)), away_odds=optional_float(txt(g, away_odds)),
                       total_line=total_line, total_value=parse_line_value(total_line),
                       over_odds=optional_float(txt(g, over_odds)), under_odds=optional_float(txt(g, under_odds)))
            games.append(rec)
    return games


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("list")
    ap.add_argument("--prematch", action="store_true")
    ap.add_argument("--iterations", type=int, default=100)
    a = ap.parse_args(argv)
    with open(a.list, "rb") as f:
        body = f.read()
    seconds, cpu_seconds = [], []
    records = 0
    for _ in range(a.iterations):
        start, cpu_start = time.perf_counter(), time.process_time()
        records = len(read_games(body, a.prematch))
        seconds.append(time.perf_counter() - start)
        cpu_seconds.append(time.process_time() - cpu_start)
    json.dump({"records": records, "list_bytes": len(body), "seconds": seconds, "cpu_seconds": cpu_seconds},
              sys.stdout)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
