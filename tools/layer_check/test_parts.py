#!/usr/bin/env python3
"""The layer check over a folder built as parts, on small trees of its own: a part may include and
link only the parts before it, a file outside the listed parts is reported, and each case is a
failing run (exit 1) or a clean one. Run by CTest as layer_check_parts."""
import os, subprocess, sys, tempfile, unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layer_check.py")


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def check(root, build=None):
    args = [sys.executable, CHECK, "--root", root] + (["--build", build] if build else [])
    run = subprocess.run(args, capture_output=True, text=True)
    return run.returncode, run.stdout


class Includes(unittest.TestCase):
    def test_each_part_uses_only_the_parts_before_it(self):
        cases = [
            # (including file, included header, exit code, what the report names)
            ("launcher/shell/views.cpp", "launcher/model/record.h", 0, "holds"),
            ("launcher/entry/window.cpp", "launcher/pages/cards.h", 0, "holds"),
            ("menu/menu.cpp", "launcher/pages/cards.h", 0, "holds"),
            ("launcher/model/record.cpp", "launcher/shell/views.h", 1, "include: launcher/model uses launcher/shell"),
            ("launcher/shell/views.cpp", "launcher/pages/cards.h", 1, "include: launcher/shell uses launcher/pages"),
            ("launcher/pages/cards.cpp", "menu/menu.h", 1, "include: launcher/pages uses menu"),
            ("launcher/model/record.cpp", "launcher/odd/thing.h", 1, "include: launcher/model uses (no part)"),
        ]
        for src, header, code, said in cases:
            with self.subTest(src=src, header=header), tempfile.TemporaryDirectory() as root:
                write(root, header, "#pragma once\n")
                write(root, src, f'#include "{header}"\n')
                rc, out = check(root)
                self.assertEqual(rc, code, out)
                self.assertIn(said, out)

    def test_a_file_outside_the_parts_is_reported(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "launcher/model/record.h", "#pragma once\n")
            write(root, "launcher/loose.cpp", '#include "launcher/model/record.h"\n')
            rc, out = check(root)
            self.assertEqual(rc, 1, out)
            self.assertIn("include: launcher has files in no part", out)
            self.assertIn("launcher/loose.cpp", out)


@unittest.skipUnless(subprocess.run(["which", "cc"], capture_output=True).returncode == 0, "needs a C compiler")
class Links(unittest.TestCase):
    """Libraries laid out as the build lays them out, build/<folder>/<part>/libpsx_<folder>_<part>.a."""

    def build_lib(self, build, rel, name, source):
        folder = os.path.join(build, rel)
        os.makedirs(folder, exist_ok=True)
        c, o = os.path.join(folder, name + ".c"), os.path.join(folder, name + ".o")
        with open(c, "w") as f:
            f.write(source)
        subprocess.run(["cc", "-c", c, "-o", o], check=True)
        subprocess.run(["ar", "rcs", os.path.join(folder, f"libpsx_{name}.a"), o], check=True)

    def test_a_symbol_a_lower_part_needs_of_a_higher_one_is_reported(self):
        cases = [
            # (caller's part, callee's part, exit code, what the report names)
            ("shell", "model", 0, "holds"),
            ("model", "pages", 1, "link: launcher/model uses launcher/pages (1): callee"),
        ]
        for caller, callee, code, said in cases:
            with self.subTest(caller=caller, callee=callee), tempfile.TemporaryDirectory() as root:
                build = os.path.join(root, "build")
                self.build_lib(build, f"launcher/{callee}", f"launcher_{callee}", "int callee(void) { return 1; }\n")
                self.build_lib(build, f"launcher/{caller}", f"launcher_{caller}",
                               "int callee(void);\nint caller(void) { return callee(); }\n")
                rc, out = check(root, build)
                self.assertEqual(rc, code, out)
                self.assertIn(said, out)


if __name__ == "__main__":
    unittest.main()
