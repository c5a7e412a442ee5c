#!/usr/bin/env python3
"""Fails on a dependency that goes against the libraries' order.

The libraries in their allowed dependency order; a library may use headers
of its own and of those before it, never of one after it, and it declares a
link to every other library whose headers it uses. Checked:
  - every #include "..." and #include <...> of the .h, .hpp and .cpp files,
    relative forms ("../media/Frame.h") resolved against the including file;
  - the DEPS of vz_subsystem() and the target_link_libraries() entries of
    the libraries' CMake files.

    check-includes.py [repository root]
"""
import os
import re
import sys

ORDER = ["platform", "base", "app", "media", "recordings", "ptz", "display", "export", "update", "settings",
         "player", "tools"]
SOURCES = (".h", ".hpp", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
# The CMake calls that name a library's links; no nested parentheses in them.
LINK_CALL = re.compile(r'\b(vz_subsystem|target_link_libraries)\s*\(([^)]*)\)', re.IGNORECASE)
COMMENT = re.compile(r'#[^\n]*')
# Keywords of target_link_libraries and vz_subsystem, not link entries.
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "DEPS", "EXCLUDE", "EXCLUDE_DIRS"}


def folder_of(library):
    return "app/base" if library == "base" else library


def library_of(path):
    """The library a repository path belongs to, or None (tests, bench, the program)."""
    path = path.replace(os.sep, "/")
    if path == "app/main.cpp":
        return None  # the program itself, above every library
    parts = path.split("/")
    if parts[0] == "app" and len(parts) > 1 and parts[1] == "base":
        return "base"
    return parts[0] if parts[0] in ORDER else None


def library_of_target(target):
    """vz_media -> media; None for a target that is no subsystem library."""
    if not target.startswith("vz_"):
        return None
    name = target[3:]
    return name if name in ORDER else None


def resolve_include(root, including, form, included):
    """The repository path an include names, or None when it lies outside the repository."""
    if form == '"':
        beside = os.path.normpath(os.path.join(os.path.dirname(including), included))
        climbs = beside.startswith("..")
        if included.startswith(".") or (not climbs and os.path.exists(os.path.join(root, beside))):
            return None if climbs else beside
    path = os.path.normpath(included)
    return None if path.startswith("..") else path


def source_files(root, library):
    folder = os.path.join(root, folder_of(library))
    for dirpath, _, files in os.walk(folder):
        for name in sorted(files):
            path = os.path.relpath(os.path.join(dirpath, name), root)
            if name.endswith(SOURCES) and library_of(path) == library:
                yield path


def cmake_files(root, library):
    folder = os.path.join(root, folder_of(library))
    for dirpath, _, files in os.walk(folder):
        for name in sorted(files):
            path = os.path.relpath(os.path.join(dirpath, name), root)
            if (name == "CMakeLists.txt" or name.endswith(".cmake")) and library_of(path) == library:
                yield path


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return f.read()


def declared_links(root, library, errors):
    """The libraries vz_<library> links, from its CMake files; an upward link is an error."""
    links = set()
    for path in cmake_files(root, library):
        text = COMMENT.sub("", read(root, path))
        for call, arguments in LINK_CALL.findall(text):
            words = arguments.split()
            if not words:
                continue
            target = "vz_" + words[0] if call.lower() == "vz_subsystem" else words[0]
            if library_of_target(target) != library:
                continue
            for word in words[1:]:
                if word in LINK_KEYWORDS:
                    continue
                other = library_of_target(word)
                if other is None or other == library:
                    continue
                if ORDER.index(other) > ORDER.index(library):
                    errors.append(f"{path}: {target} links {word} ({other} comes after {library})")
                links.add(other)
    return links


def check_library(root, library, errors):
    links = declared_links(root, library, errors)
    unlinked = {}
    for path in source_files(root, library):
        for form, included in INCLUDE.findall(read(root, path)):
            target = resolve_include(root, path, form, included)
            other = library_of(target) if target else None
            if other is None or other == library:
                continue
            if ORDER.index(other) > ORDER.index(library):
                errors.append(f"{path}: includes {included} ({other} comes after {library})")
            elif other not in links:
                unlinked.setdefault(other, path)
    for other, path in sorted(unlinked.items()):
        errors.append(f"{path}: includes headers of {other} but vz_{library} does not link vz_{other}")


def main(root):
    errors = []
    for library in ORDER:
        check_library(root, library, errors)
    for line in errors:
        print(line)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")))
