#!/usr/bin/env python3
"""Fails on an include of a higher library's header.

The libraries in their allowed dependency order; a file may include headers
of its own library and of those before it, never of one after it.
"""
import os
import re
import sys

ORDER = ["platform", "base", "app", "media", "recordings", "ptz", "display", "export", "update", "settings",
         "player", "tools"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def library_of(path):
    """The library a repository path belongs to, or None (tests, bench)."""
    if path == "app/main.cpp":
        return None  # the program itself, above every library
    parts = path.split("/")
    if parts[0] == "app" and len(parts) > 1 and parts[1] == "base":
        return "base"
    return parts[0] if parts[0] in ORDER else None


def main(root):
    errors = []
    for top in ORDER:
        folder = os.path.join(root, "app/base" if top == "base" else top)
        for dirpath, _, files in os.walk(folder):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                own = library_of(path)
                if own is None or own != top:
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for included in INCLUDE.findall(text):
                    other = library_of(included)
                    if other is not None and ORDER.index(other) > ORDER.index(own):
                        errors.append(f"{path}: includes {included} ({other} comes after {own})")
    for line in errors:
        print(line)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")))
