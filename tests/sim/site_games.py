"""Football game lists in the betting site's own reply layout.

A game is a dict from the site's upper-case row tags (GID, TEAM_H, RATIO_RE, ...) to
texts; `game_list_xml` renders rows into the reply of `p=get_game_list`: one XML
document whose rows are `game` elements inside `ec` elements below the root.

Used by the site simulator, and by tests and benchmarks that need fixtures:

    python3 tests/sim/site_games.py --count 300            # live list, XML
    python3 tests/sim/site_games.py --count 50 --prematch  # today's pre-match list
    python3 tests/sim/site_games.py --count 5 --format json
"""
import argparse
import datetime as _dt
import json
import random
import sys
from xml.sax.saxutils import escape

try:
    from zoneinfo import ZoneInfo

    _SITE_ZONE = ZoneInfo("America/New_York")
except Exception:  # no zone data: the site clock is then plain UTC-4
    _SITE_ZONE = _dt.timezone(_dt.timedelta(hours=-4))

# Every tag a row can carry, in the order the site writes them.
ROW_TAGS = [
    "GID", "GIDM", "LID", "LEAGUE", "TEAM_H", "TEAM_C", "STRONG", "DATETIME", "SYSTIME",
    "IS_RB", "ISMASTER", "GOPEN", "RETIMESET", "SCORE_H", "SCORE_C", "REDCARD_H", "REDCARD_C",
    "RATIO_RE", "IOR_REH", "IOR_REC", "RATIO_ROUO", "RATIO_ROUU", "IOR_ROUC", "IOR_ROUH",
    "RATIO_R", "IOR_RH", "IOR_RC", "RATIO_OUO", "RATIO_OUU", "IOR_OUC", "IOR_OUH",
]

LEAGUES = [
    ("100021", "英格兰超级联赛"), ("100034", "西班牙甲级联赛"), ("100045", "意大利甲级联赛"),
    ("100057", "德国甲级联赛"), ("100068", "法国甲级联赛"), ("100079", "日本J1联赛"),
    ("100081", "韩国K1联赛"), ("100093", "澳大利亚甲级联赛"), ("100104", "巴西甲级联赛"),
    ("100116", "中国超级联赛"), ("100127", "荷兰甲级联赛"), ("100138", "葡萄牙超级联赛"),
]
CITIES = [
    "北港", "东城", "西山", "南湾", "青河", "白石", "金川", "红岭", "云州", "海门", "临江", "松原",
    "枫林", "石桥", "长岛", "凤凰", "天池", "雪峰", "星城", "月湾", "银沙", "翠谷", "铁岭", "玉泉",
]
SUFFIXES = ["联", "竞技", "FC", "城", "流浪者", "体育", "队", "联合"]

HANDICAP_LINES = ["0", "0/0.5", "0.5", "0.5/1", "1", "1/1.5", "1.5", "1.5/2", "2"]
TOTAL_LINES = ["1.5", "1.5/2", "2", "2/2.5", "2.5", "2.5/3", "3", "3/3.5", "3.5", "4"]


def site_now():
    """The site's display clock: US Eastern wall time, without zone."""
    return _dt.datetime.now(_SITE_ZONE).replace(tzinfo=None, microsecond=0)


def _display_datetime(t):
    """'MM-DD h:MMa' / 'MM-DD h:MMp' as the site shows kick-off."""
    hour = t.hour % 12 or 12
    return "%02d-%02d %02d:%02d%s" % (t.month, t.day, hour, t.minute, "a" if t.hour < 12 else "p")


def _odds(rng):
    a = round(rng.uniform(0.78, 1.05), 2)
    b = round(1.86 - a + rng.uniform(-0.03, 0.03), 2)
    return "%.2f" % a, "%.2f" % b


def _team(rng, used):
    while True:
        name = rng.choice(CITIES) + rng.choice(SUFFIXES)
        if name not in used:
            used.add(name)
            return name
        if len(used) > len(CITIES) * len(SUFFIXES) - 2:  # pool exhausted: number them
            name = "%s%d" % (name, len(used))
            used.add(name)
            return name


def make_game(rng, index, live, now, used_names, gid_base=4100000):
    """One open master row. Live rows carry the live clock, score and live markets;
    pre-match rows the pre-match markets and a kick-off later today."""
    lid, league = rng.choice(LEAGUES)
    gid = str(gid_base + index * 2)
    g = {tag: "" for tag in ROW_TAGS}
    g.update({
        "GID": gid, "GIDM": str(700000 + index), "LID": lid, "LEAGUE": league,
        "TEAM_H": _team(rng, used_names), "TEAM_C": _team(rng, used_names),
        "STRONG": rng.choice("HC"), "SYSTIME": now.strftime("%Y-%m-%d %H:%M:%S"),
        "IS_RB": "Y" if live else "N", "ISMASTER": "Y", "GOPEN": "Y",
    })
    if live:
        minute = rng.randint(1, 90)
        if 45 < minute <= 47:
            g["RETIMESET"] = "MTIME^HT"
        else:
            g["RETIMESET"] = ("1H^%d" % minute) if minute <= 45 else ("2H^%d" % minute)
        kickoff = now - _dt.timedelta(minutes=minute + (15 if minute > 45 else 0))
        g["SCORE_H"], g["SCORE_C"] = str(rng.randint(0, 3)), str(rng.randint(0, 3))
        g["REDCARD_H"], g["REDCARD_C"] = str(rng.choice([0, 0, 0, 1])), str(rng.choice([0, 0, 0, 0, 1]))
        g["RATIO_RE"] = rng.choice(HANDICAP_LINES)
        g["IOR_REH"], g["IOR_REC"] = _odds(rng)
        total = rng.choice(TOTAL_LINES)
        g["RATIO_ROUO"], g["RATIO_ROUU"] = total, total
        g["IOR_ROUC"], g["IOR_ROUH"] = _odds(rng)
    else:
        kickoff = (now + _dt.timedelta(minutes=rng.randint(10, 600))).replace(second=0)
        kickoff = kickoff.replace(minute=kickoff.minute - kickoff.minute % 5)
        g["RATIO_R"] = rng.choice(HANDICAP_LINES)
        g["IOR_RH"], g["IOR_RC"] = _odds(rng)
        total = rng.choice(TOTAL_LINES)
        g["RATIO_OUO"], g["RATIO_OUU"] = total, total
        g["IOR_OUC"], g["IOR_OUH"] = _odds(rng)
    g["DATETIME"] = _display_datetime(kickoff)
    return g


def generate(count=20, seed=1, live=True, now=None, secondary_every=5, closed_every=11, gid_base=4100000):
    """`count` open master rows (deterministic for a seed). Every `secondary_every`th
    game also gets a non-master row with an alternative line, every `closed_every`th a
    closed master row of another match, as the real list mixes them in; 0 turns
    either off. The extra rows are not counted in `count`."""
    rng = random.Random(seed)
    now = now or site_now()
    used = set()
    rows = []
    for i in range(count):
        g = make_game(rng, i, live, now, used, gid_base)
        rows.append(g)
        if secondary_every and i % secondary_every == secondary_every - 1:
            alt = dict(g)
            alt["GID"] = str(int(g["GID"]) + 1)
            alt["ISMASTER"] = "N"
            rows.append(alt)
        if closed_every and i % closed_every == closed_every - 1:
            closed = make_game(rng, count + i, live, now, used, gid_base)
            closed["GOPEN"] = "N"
            rows.append(closed)
    return rows


def game_list_xml(rows, now=None):
    """The reply of `p=get_game_list`: rows grouped by match (GIDM) into `ec`
    elements, in the order given."""
    now = now or site_now()
    groups = []
    by_match = {}
    for g in rows:
        key = g.get("GIDM") or g.get("GID")
        if key not in by_match:
            by_match[key] = []
            groups.append(by_match[key])
        by_match[key].append(g)
    out = ['<?xml version="1.0" encoding="UTF-8"?>', "<serverresponse>", "<code>617</code>",
           "<systime>%s</systime>" % now.strftime("%Y-%m-%d %H:%M:%S"),
           "<totalDataCount>%d</totalDataCount>" % len(groups)]
    for n, group in enumerate(groups, 1):
        out.append('<ec id="ec%d" hasEC="Y">' % n)
        for g in group:
            out.append('<game id="%s">' % escape(str(g.get("GID", "")), {'"': "&quot;"}))
            tags = [t for t in ROW_TAGS if t in g] + [t for t in g if t not in ROW_TAGS]
            for tag in tags:
                out.append("<%s>%s</%s>" % (tag, escape(str(g[tag])), tag))
            out.append("</game>")
        out.append("</ec>")
    out.append("</serverresponse>")
    return "\n".join(out)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--count", type=int, default=20)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--prematch", action="store_true", help="today's pre-match games instead of live ones")
    ap.add_argument("--format", choices=["xml", "json"], default="xml")
    a = ap.parse_args(argv)
    rows = generate(a.count, a.seed, live=not a.prematch)
    if a.format == "json":
        json.dump(rows, sys.stdout, ensure_ascii=False, indent=1)
        sys.stdout.write("\n")
    else:
        sys.stdout.write(game_list_xml(rows) + "\n")


if __name__ == "__main__":
    main()
