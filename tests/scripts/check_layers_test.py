#!/usr/bin/env python3
"""The layer check against small trees made for each case."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")

TABLE = """\
# Design
<!-- layers -->
| folder | holds | may use |
|---|---|---|
| `platform/x` | bottom | nothing |
| `platform/y` | beside x | `platform/x` |
| `lib/base` | root of the floor | nothing |
| `lib/base/text` | text | `lib/base`, `platform/*` |
| `lib/base/time` | time | `lib/base/text` |
| `lib/core` | core | `lib/base/*`, `platform/*` |
<!-- /layers -->
"""


class LayerCheckTest(unittest.TestCase):
    def run_check(self, files, table=TABLE):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "docs"))
            with open(os.path.join(root, "docs", "DESIGN.md"), "w", encoding="utf-8") as f:
                f.write(table)
            for path, text in files.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as f:
                    f.write(textwrap.dedent(text))
            # Not a git checkout: the script walks the folders itself.
            result = subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True)
            return result.returncode, result.stdout

    def test_a_tree_that_keeps_the_rule_passes(self):
        code, out = self.run_check({
            "platform/x/A.h": "#pragma once\n",
            "platform/y/B.h": '#include "platform/x/A.h"\n',
            "lib/base/E.h": "#pragma once\n",
            "lib/base/text/S.h": '#include "lib/base/E.h"\n#include "platform/y/B.h"\n',
            "lib/base/text/S.cpp": '#include "S.h"\n',  # beside the including file
            "lib/core/json/J.h": '#include "lib/base/time/T.h"\n#include "lib/core/streams/St.h"\n',
            "lib/core/streams/St.h": '#include "lib/base/text/S.h"\n',
            "lib/base/time/T.h": '#include "lib/base/text/S.h"\n#include <vector>\n',
        })
        self.assertEqual((code, out), (0, ""))

    def test_faults_are_named_with_file_and_line(self):
        cases = [
            # (what, files, the line expected in the output)
            ("an upward include",
             {"platform/x/A.h": '#pragma once\n#include "lib/core/C.h"\n', "lib/core/C.h": "#pragma once\n"},
             "platform/x/A.h:2: includes lib/core/C.h: platform/x may not use lib/core"),
            ("a sideways include the row does not list",
             {"platform/x/A.h": '#include "platform/y/B.h"\n', "platform/y/B.h": "#pragma once\n"},
             "platform/x/A.h:1: includes platform/y/B.h: platform/x may not use platform/y"),
            ("a row named without /* allows only itself",
             {"lib/base/time/T.h": '#include "lib/base/E.h"\n', "lib/base/E.h": "#pragma once\n"},
             "lib/base/time/T.h:1: includes lib/base/E.h: lib/base/time may not use lib/base"),
            ("an include of no file",
             {"lib/core/C.h": '#include "lib/core/Gone.h"\n'},
             'lib/core/C.h:1: includes "lib/core/Gone.h", which is no file of the tree'),
            ("a folder without a row",
             {"lib/extra/X.h": "#pragma once\n"},
             "lib/extra/X.h: its folder lib/extra has no row in the layer table (docs/DESIGN.md)"),
            ("two units that include each other",
             {"lib/core/A.h": "#pragma once\n", "lib/core/A.cpp": '#include "lib/core/A.h"\n#include "lib/core/B.h"\n',
              "lib/core/B.h": '#include "lib/core/A.h"\n'},
             "units that include each other: lib/core/A, lib/core/B (through lib/core/A.cpp:2, lib/core/B.h:1)"),
            ("a cycle of three units",
             {"lib/core/A.h": '#include "lib/core/B.h"\n', "lib/core/B.h": '#include "lib/core/C.h"\n',
              "lib/core/C.h": '#include "lib/core/A.h"\n'},
             "units that include each other: lib/core/A, lib/core/B, lib/core/C "
             "(through lib/core/A.h:1, lib/core/B.h:1, lib/core/C.h:1)"),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                code, out = self.run_check(files)
                self.assertEqual(code, 1)
                self.assertIn(expected, out.splitlines())

    def test_a_table_that_names_no_row_is_refused(self):
        table = TABLE.replace("| `lib/base/time` | time | `lib/base/text` |", "| `lib/base/time` | time | `lib/bas` |")
        code, out = self.run_check({"lib/core/C.h": "#pragma once\n"}, table)
        self.assertEqual(code, 1)
        self.assertIn("row lib/base/time may use lib/bas, which names no row of the table", out)

    def test_the_repository_keeps_the_rule(self):
        result = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.returncode, 0)


if __name__ == "__main__":
    unittest.main()
