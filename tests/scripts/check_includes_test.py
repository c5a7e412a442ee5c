#!/usr/bin/env python3
"""scripts/check-includes.py on small planted trees: each way of using a
later library, and a header used without its library's link, is refused;
the clean tree and the repository itself pass."""
import contextlib
import importlib.util
import io
import os
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "check-includes.py")
spec = importlib.util.spec_from_file_location("check_includes", SCRIPT)
check_includes = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_includes)

# media comes before player; player links media.
CLEAN = {
    "media/CMakeLists.txt": "vz_subsystem(media DEPS Qt6::Core)\n",
    "media/Frame.h": "#pragma once\n#include <QString>\n#include \"media/Inner.h\"\n",
    "media/Inner.h": "#pragma once\n",
    "media/sub/Deep.cpp": "#include \"../Frame.h\"\n#include \"Local.h\"\n",
    "media/sub/Local.h": "#pragma once\n",
    "player/CMakeLists.txt": "# vz_subsystem(player DEPS vz_tools) in a comment is no link\n"
                             "vz_subsystem(player\n  DEPS vz_media Qt6::Widgets)\n",
    "player/View.h": "#pragma once\n#include \"media/Frame.h\"\n#include <media/Inner.h>\n",
    "player/View.cpp": "#include \"View.h\"\n#include \"../media/Frame.h\"\n",
    "tools/CMakeLists.txt": "vz_subsystem(tools DEPS vz_media vz_player)\n",
    "tools/Tool.h": "#pragma once\n#include \"player/View.h\"\n",
}

# Each case: files added to (or replacing those of) the clean tree, and a
# piece of the message that refuses it.
REFUSED = [
    ("quoted include of a later library", {"media/Up.cpp": "#include \"player/View.h\"\n"}, "player comes after media"),
    ("relative include climbing into a later library", {"media/sub/Up.cpp": "#include \"../../player/View.h\"\n"},
     "player comes after media"),
    ("angle include of a later library", {"media/Up.cpp": "#include <player/View.h>\n"},
     "player comes after media"),
    ("a .hpp file", {"media/Up.hpp": "#pragma once\n#  include \"player/View.h\"\n"}, "player comes after media"),
    ("upward DEPS", {"media/CMakeLists.txt": "vz_subsystem(media DEPS Qt6::Core vz_player)\n"},
     "vz_media links vz_player"),
    ("upward target_link_libraries",
     {"media/more.cmake": "target_link_libraries(vz_media PRIVATE\n  vz_tools)\n"}, "vz_media links vz_tools"),
    ("a header used without the link", {"player/CMakeLists.txt": "vz_subsystem(player DEPS Qt6::Widgets)\n"},
     "vz_player does not link vz_media"),
]


def plant(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def run(root):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        rc = check_includes.main(root)
    return rc, out.getvalue()


class CheckIncludes(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            self.assertEqual(run(root), (0, ""))

    def test_each_form_is_refused(self):
        for name, files, message in REFUSED:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                plant(root, {**CLEAN, **files})
                rc, out = run(root)
                self.assertEqual(rc, 1, out)
                self.assertIn(message, out)

    def test_repository_passes(self):
        rc, out = run(os.path.join(HERE, "..", ".."))
        self.assertEqual(rc, 0, out)


if __name__ == "__main__":
    unittest.main()
