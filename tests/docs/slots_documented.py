#!/usr/bin/env python3
"""Every hook slot declared under src/ has a row in the slot tables of
docs/ARCHITECTURE.md ("Hook slots" section), and every row there names a declared slot.

A slot is declared in one of three ways (see src/common/util/hook_slot.hpp for the type):
  - an accessor returning the slot:       qiv::HookSlot<Sig>& name();   row: `name()`
  - a member of a slot table (a struct):  qiv::HookSlot<Sig> member;    row: `Struct::member`
  - a macro whose body defines an accessor, used as MACRO(name, ...);    row: `name()`
The check fails when it finds no slot of any one of these forms, so a broken scan cannot
pass for an empty one.

Usage: slots_documented.py [source root]   (default: the checkout holding this file)
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
DOC = ROOT / "docs" / "ARCHITECTURE.md"
SECTION = "## Hook slots"


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def type_end(text, start):
    """Index just past the '>' closing the '<' at text[start - 1]."""
    depth = 1
    i = start
    while i < len(text) and depth:
        if text[i] == "<":
            depth += 1
        elif text[i] == ">" and text[i - 1] != "-":
            depth -= 1
        i += 1
    return i


def enclosing_struct(text, pos):
    """Name of the innermost struct/class whose body holds pos, or None."""
    depth = 0
    i = pos
    while i > 0:
        i -= 1
        c = text[i]
        if c == "}":
            depth += 1
        elif c == "{":
            if depth == 0:
                head = text[max(0, i - 200):i]
                m = re.search(r"\b(?:struct|class)\s+(\w+)\s*(?::[^{;]*)?$", head)
                return m.group(1) if m else None
            depth -= 1
    return None


def declared_slots():
    found = {"accessor": {}, "member": {}, "macro": {}}
    for path in sorted((ROOT / "src").rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h") or path.name == "hook_slot.hpp":
            continue
        text = strip_comments(path.read_text(encoding="utf-8"))
        rel = path.relative_to(ROOT).as_posix()
        # Macros whose body defines an accessor, and their uses.
        for m in re.finditer(r"#define\s+(\w+)\(\s*(\w+)[^)]*\)((?:[^\n]*\\\n)*[^\n]*)", text):
            macro, param, body = m.groups()
            if re.search(r"HookSlot<[^\n]*>&\s*" + param + r"\s*\(\s*\)", body):
                for use in re.finditer(r"^\s*" + macro + r"\(\s*(\w+)\s*,", text, flags=re.M):
                    found["macro"].setdefault(use.group(1), rel)
        # Macro bodies are templates, not declarations.
        text = re.sub(r"#define(?:[^\n]*\\\n)*[^\n]*", "", text)
        for m in re.finditer(r"\bHookSlot<", text):
            end = type_end(text, m.end())
            rest = text[end:end + 200]
            acc = re.match(r"\s*&\s*(\w+)\s*\(\s*\)", rest)
            if acc:
                found["accessor"].setdefault(acc.group(1), rel)
                continue
            mem = re.match(r"\s+(\w+)\s*;", rest)
            if mem:
                owner = enclosing_struct(text, m.start())
                if owner:
                    found["member"].setdefault(owner + "::" + mem.group(1), rel)
                else:
                    # A slot variable outside any table: name it as it stands.
                    found["accessor"].setdefault(mem.group(1), rel)
    return found


def documented_names():
    lines = DOC.read_text(encoding="utf-8").splitlines()
    try:
        start = next(i for i, line in enumerate(lines) if line.startswith(SECTION))
    except StopIteration:
        sys.exit(f"FAIL: {DOC} has no section starting with '{SECTION}'")
    names = set()
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if line.startswith("|") and not re.match(r"^\|\s*-", line):
            first = line.split("|")[1]
            for name in re.findall(r"`([^`]+)`", first):
                names.add(name[:-2] if name.endswith("()") else name)
    return names


def main():
    found = declared_slots()
    failed = False
    for form, slots in found.items():
        if not slots:
            print(f"FAIL: no hook slot declared as {form} found under {ROOT / 'src'}; the scan is broken")
            failed = True
    declared = {}
    for slots in found.values():
        declared.update(slots)
    documented = documented_names()
    missing = sorted(n for n in declared if n not in documented)
    stale = sorted(n for n in documented if n not in declared)
    for name in missing:
        print(f"FAIL: slot `{name}` ({declared[name]}) has no row in the slot tables of docs/ARCHITECTURE.md")
    for name in stale:
        print(f"FAIL: docs/ARCHITECTURE.md's slot tables name `{name}`, which no file under src declares as a slot")
    if failed or missing or stale:
        return 1
    print(f"OK: {len(declared)} hook slots declared under src, each with its row in docs/ARCHITECTURE.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
