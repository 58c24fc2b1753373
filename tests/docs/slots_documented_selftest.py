#!/usr/bin/env python3
"""The slot documentation check on small made-up trees: it passes only when every
declared slot has its row, names the slot that lacks one, names a row of no slot, and
fails on a tree where it finds no slots."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).resolve().parent / "slots_documented.py"

SOURCE = """\
#define OWN_SLOT(name, Sig, own) \\
  qiv::HookSlot<Sig>& name() {   \\
    static qiv::HookSlot<Sig> slot{own}; \\
    return slot;                 \\
  }
OWN_SLOT(macro_made, void(), nothing)
qiv::HookSlot<std::shared_ptr<const T>(int, std::function<void()>)>& accessor_slot();
struct TableSlots {
  qiv::HookSlot<int(int x)> member_one;  // a comment naming qiv::HookSlot<int()> not_a_slot;
  qiv::HookSlot<int(int x)>::Binding kept_binding;
};
void patch(qiv::HookSlot<Sig>& slot, int value);
"""

ALL_ROWS = ["`macro_made()`", "`accessor_slot()`", "`TableSlots::member_one`"]


def doc(rows):
    table = "\n".join(f"| {row} | real | none | none |" for row in rows)
    return f"# Doc\n\n## Hook slots\n\n| Slot | Initial | Programs | Tests |\n| --- | --- | --- | --- |\n{table}\n\n## Next\n\n| `elsewhere` |\n"


def run(source, rows):
    with tempfile.TemporaryDirectory() as root:
        base = pathlib.Path(root)
        (base / "src").mkdir()
        (base / "docs").mkdir()
        (base / "src" / "slots.hpp").write_text(source)
        (base / "docs" / "ARCHITECTURE.md").write_text(doc(rows))
        done = subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True)
        return done.returncode, done.stdout


def main():
    failures = []
    cases = [
        # (what, source, rows, expected exit code, text the output must hold)
        ("every slot documented", SOURCE, ALL_ROWS, 0, "OK: 3 hook slots"),
        ("accessor row missing", SOURCE, ALL_ROWS[1:], 1, "`macro_made`"),
        ("member row missing", SOURCE, ALL_ROWS[:2], 1, "`TableSlots::member_one`"),
        ("row of no slot", SOURCE, ALL_ROWS + ["`gone_slot()`"], 1, "`gone_slot`"),
        ("no slots found", "int plain();\n", [], 1, "the scan is broken"),
    ]
    for what, source, rows, code, text in cases:
        got_code, out = run(source, rows)
        if got_code != code or text not in out:
            failures.append(f"{what}: exit {got_code} (want {code}), output:\n{out}")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"OK: {len(cases)} cases")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
