#!/usr/bin/env python3
"""Fails when a string literal of the program's sources names Windows or taskkill.

The programs run on Linux: a text that names a Windows facility tells the user
something false. Literals inside a Windows-only preprocessor branch (#ifdef _WIN32,
the #else of #ifndef _WIN32, ...) and under a folder named "windows" are allowed;
comments may name Windows freely.

Usage: no_windows_texts.py <source folder>
"""
import os
import re
import sys

# The lower-case word is a common part of names that are no Windows facility
# ("occluded-windows", "windowsVirtualKeyCode"): only the capitalised word counts.
CASED = re.compile(r"\bWindows\b|taskkill|TASKKILL|Taskkill")
SUFFIXES = (".cpp", ".hpp", ".h", ".cc", ".inc")
WIN32 = re.compile(r"\b_WIN32\b")


def branch_is_windows(directive, condition):
    """For an opening directive: whether its first branch is Windows-only (True), its
    #else branch is (False), or neither (None)."""
    if not WIN32.search(condition):
        return None
    cond = condition.strip()
    if directive == "ifdef":
        return True
    if directive == "ifndef":
        return False
    negated = re.fullmatch(r"!\s*defined\s*\(?\s*_WIN32\s*\)?", cond)
    if negated:
        return False
    positive = r"\(?\s*(?:defined\s*\(?\s*_WIN32\s*\)?|_WIN32)\s*\)?"
    if re.fullmatch(positive, cond):
        return True
    # "defined(_WIN32) && …": the first branch is taken on Windows alone.
    if "||" not in cond and any(re.fullmatch(positive, term.strip()) for term in cond.split("&&")):
        return True
    return None


def literals_outside_windows(text):
    """(line, literal) for every string literal of code outside Windows-only branches."""
    found = []
    stack = []  # per open #if: [windows_first_branch (True/False/None), in_else]
    i, n, line = 0, len(text), 1
    at_line_start = True

    def in_windows():
        for first, in_else in stack:
            if first is True and not in_else:
                return True
            if first is False and in_else:
                return True
        return False

    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            at_line_start = True
            i += 1
            continue
        if c in " \t\r":
            i += 1
            continue
        if at_line_start and c == "#":
            end = i
            # A directive runs to the end of the line, with backslash continuations.
            while end < n and text[end] != "\n":
                if text[end] == "\\" and end + 1 < n and text[end + 1] == "\n":
                    end += 2
                    line += 1
                    continue
                end += 1
            body = re.sub(r"/\*.*?\*/|//.*", "", text[i + 1:end].replace("\\\n", " "))
            m = re.match(r"\s*(\w+)\s*(.*)", body)
            if m:
                word, rest = m.group(1), m.group(2)
                if word in ("if", "ifdef", "ifndef"):
                    stack.append([branch_is_windows(word, rest), False])
                elif word in ("else", "elif") and stack:
                    stack[-1][1] = True
                elif word == "endif" and stack:
                    stack.pop()
            i = end
            continue
        at_line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(', text[i:i + 40])
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + raw.group(1) + '"'
            start = i + raw.end()
            end = text.find(close, start)
            end = n if end < 0 else end
            if not in_windows():
                found.append((line, text[start:end]))
            line += text.count("\n", i, end)
            i = end + len(close)
            continue
        if c == "'":
            j = i + 1
            while j < n and text[j] != "'" and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            # A digit separator (1'000) is no character literal.
            if i > 0 and text[i - 1].isalnum() and j < n and text[j] != "'":
                i += 1
                continue
            i = j + 1
            continue
        if c == '"':
            j = i + 1
            while j < n and text[j] != '"' and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            if not in_windows():
                found.append((line, text[i + 1:j]))
            i = j + 1
            continue
        i += 1
    return found


def offending(text):
    return [(line, lit) for line, lit in literals_outside_windows(text) if CASED.search(lit)]


def self_check():
    """The detector on known sources: a mistake here would let everything pass."""
    sample = "\n".join([
        '// "Windows" in a comment',
        '/* "taskkill" in a block comment */',
        'const char* a = "Windows 用户";',  # line 3: reported
        "#ifdef _WIN32",
        'const char* b = "taskkill /T /F";',
        "#else",
        'const char* c = "run taskkill";',  # line 7: reported
        "#endif",
        "#ifndef _WIN32",
        'const char* d = "linux";',
        "#else",
        'const char* e = "Windows only";',
        "#endif",
        "#if defined(_WIN32) && 0",
        'const char* f = "Windows too";',
        "#endif",
        "#if QIV_OTHER",
        'const char* g = R"(call taskkill)";',  # line 18: reported
        "#endif",
        'const char* h = "occluded-windows"; int k = 1\'000;',
        'const char* i = "\\"Windows\\"";',  # line 21: reported
    ])
    lines = [line for line, _ in offending(sample)]
    want = [3, 7, 18, 21]
    if lines != want:
        print("the detector itself is wrong: reported lines %s, expected %s" % (lines, want))
        return False
    return True


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    if not self_check():
        return 1
    bad = []
    files = 0
    for root, dirs, names in os.walk(sys.argv[1]):
        dirs[:] = sorted(d for d in dirs if d.lower() != "windows")
        for name in sorted(names):
            if not name.endswith(SUFFIXES):
                continue
            path = os.path.join(root, name)
            files += 1
            with open(path, encoding="utf-8", errors="replace") as f:
                for line, lit in offending(f.read()):
                    bad.append('%s:%d: "%s"' % (path, line, lit))
    if files == 0:
        print("no source file under %s" % sys.argv[1])
        return 1
    for entry in bad:
        print(entry)
    print("checked %d source files: %d literals name Windows or taskkill" % (files, len(bad)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
