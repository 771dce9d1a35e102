#!/usr/bin/env python3
"""The layer check against trees planted for it: host parts that include each other in a circle
fail it, and so does a lower part's library that needs a symbol only a higher part's library
defines, an include of another folder's internal header, or a use of a variable such a header
declares; includes and links down the order pass, and so does the real tree's includes.

  test_layer_check.py   (CTest runs it; exit 0 when every case holds)"""
import os, shutil, subprocess, sys, tempfile, unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "layer_check.py")
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))


def run(*args):
    p = subprocess.run([sys.executable, CHECK, *args], capture_output=True, text=True)
    return p.returncode, p.stdout


def plant(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


class PlantedTree(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="layer_check.")

    def tearDown(self):
        shutil.rmtree(self.root)

    def check_users(self, cases):
        """Plants each (file, text) alone beside the planted tree and checks the exit code and the
        report's line."""
        for user, text, code, said in cases:
            with self.subTest(user=user, text=text):
                plant(self.root, {user: text})
                got, out = run("--root", self.root)
                os.remove(os.path.join(self.root, user))
                self.assertEqual(got, code, out)
                self.assertIn(said, out)

    def test_includes_down_the_host_order_pass(self):
        plant(self.root, {
            "host/osd/notice.h": "#pragma once\n",
            "host/frame/frame.cpp": '#include "host/osd/notice.h"\n#include "core/memory.h"\n',
            "host/startup/main.cpp": '#include "host/frame/frame.h"\n',
        })
        code, out = run("--root", self.root)
        self.assertEqual(code, 0, out)
        self.assertIn("layering: holds", out)

    def test_a_host_include_cycle_fails_at_its_upward_edge(self):
        plant(self.root, {
            "host/frame/frame.h": '#pragma once\n#include "host/menu/menu_host.h"\n',
            "host/menu/menu_host.cpp": '#include "host/frame/frame.h"\n',
        })
        code, out = run("--root", self.root)
        self.assertEqual(code, 1, out)
        self.assertIn("include: host/frame uses host/menu (1): host/frame/frame.h:2", out)
        self.assertNotIn("host/menu uses host/frame", out)  # the downward half is fine
        self.assertIn("layering: 1 upward", out)

    def test_a_host_part_including_a_higher_folder_fails(self):
        plant(self.root, {"host/osd/osd.cpp": '#include "app/entry.h"\n'})
        code, out = run("--root", self.root)
        self.assertEqual(code, 1, out)
        self.assertIn("include: host/osd uses app (1): host/osd/osd.cpp:1", out)

    def test_an_internal_header_is_reachable_only_from_its_own_folder(self):
        plant(self.root, {
            "gpu/gpu_internal.h": "// The GPU's records.\n#pragma once\n",
            "config/config_read.h": "// The readers' helpers. Internal to config/ and its tests.\n#pragma once\n",
            # The marker counts only in the opening comment.
            "config/game.h": "// The game records.\n#pragma once\n// Internal to config/\n",
            "host/video/present_internal.h": "#pragma once\n",
        })
        cases = [
            # (including file, included header, exit code, what the report says)
            ("gpu/gpu_stream.cpp", "gpu/gpu_internal.h", 0, "layering: holds"),
            ("tests/gpu/test_stream.cpp", "gpu/gpu_internal.h", 0, "layering: holds"),
            ("enhance/widescreen.cpp", "gpu/gpu_internal.h", 1,
             "internal: enhance includes gpu/gpu_internal.h, internal to gpu/ (1): enhance/widescreen.cpp:2"),
            ("tests/enhance/test_ws.cpp", "gpu/gpu_internal.h", 1,
             "internal: tests/enhance includes gpu/gpu_internal.h, internal to gpu/ (1): tests/enhance/test_ws.cpp:2"),
            ("bench/bench_gpu.cpp", "gpu/gpu_internal.h", 1, "internal: bench includes gpu/gpu_internal.h"),
            ("config/game.cpp", "config/config_read.h", 0, "layering: holds"),
            ("mods/manifest.cpp", "config/config_read.h", 1,
             "internal: mods includes config/config_read.h, internal to config/ (1): mods/manifest.cpp:2"),
            ("mods/manifest.cpp", "config/game.h", 0, "layering: holds"),
            ("host/video/present.cpp", "host/video/present_internal.h", 0, "layering: holds"),
            ("tests/host/test_present.cpp", "host/video/present_internal.h", 0, "layering: holds"),
            ("host/frame/frame.cpp", "host/video/present_internal.h", 1,
             "internal: host/frame includes host/video/present_internal.h, internal to host/video/"),
        ]
        self.check_users([(user, f'// A user.\n#include "{header}"\n', code, said)
                          for user, header, code, said in cases])

    def test_an_internal_record_is_named_only_by_its_own_folder(self):
        plant(self.root, {
            "core/irq_internal.h": "#pragma once\ntypedef struct Irq { unsigned stat; } Irq;\n"
                                   "extern Irq g_irq;\nextern unsigned g_lo, g_hi;\nextern int (*g_probe)(void);\n"
                                   'extern "C" unsigned g_c_mask;\n',
            # The public header reaches the record for its inline reader; its users name the reader.
            "core/irq.h": '#pragma once\n#include "core/irq_internal.h"\n'
                          "static inline unsigned irq_stat(void) { return g_irq.stat; }\n",
        })
        cases = [
            # (file, body, exit code, what the report says)
            ("exec/deliver.cpp", "unsigned f() { return irq_stat(); }\n", 0, "layering: holds"),
            ("core/irq_io.cpp", "void f() { g_irq.stat = 0; }\n", 0, "layering: holds"),
            ("tests/core/test_irq.cpp", "void f() { g_irq.stat = 1; }\n", 0, "layering: holds"),
            ("exec/deliver.cpp", "void f() { g_irq.stat = 0; }\n", 1,
             "internal: exec names g_irq of core/irq_internal.h, internal to core/ (1): exec/deliver.cpp:3"),
            ("tests/exec/test_deliver.cpp", "unsigned f() {\n    return g_irq.stat; }\n", 1,
             "internal: tests/exec names g_irq of core/irq_internal.h, internal to core/ (1): "
             "tests/exec/test_deliver.cpp:4"),
            # Every name of a list is a record, and so are a function pointer and a C-linkage one.
            ("exec/range.cpp", "unsigned f() { return g_lo; }\n", 1,
             "internal: exec names g_lo of core/irq_internal.h, internal to core/ (1): exec/range.cpp:3"),
            ("exec/probe.cpp", "int f() { return g_probe ? g_probe() : 0; }\n", 1,
             "internal: exec names g_probe of core/irq_internal.h, internal to core/ (2): exec/probe.cpp:3"),
            ("exec/mask.cpp", "unsigned f() { return g_c_mask; }\n", 1,
             "internal: exec names g_c_mask of core/irq_internal.h, internal to core/ (1): exec/mask.cpp:3"),
            ("tests/core/test_probe.cpp", "int f() { return g_probe ? g_probe() : 0; }\n", 0, "layering: holds"),
            # Declaring it again does not make it the file's own.
            ("bench/bench_irq.cpp", "extern Irq g_irq;\n", 1, "internal: bench names g_irq"),
            # A file's own variable of that name, a member of that name, a comment or a text.
            ("exec/other.cpp", "static int g_irq = 0;\nint f() { return g_irq; }\n", 0, "layering: holds"),
            ("exec/member.cpp", "struct T { int g_irq; };\nint f(T* t, T u) { return t->g_irq + u.g_irq; }\n",
             0, "layering: holds"),
            ("exec/words.cpp", 'const char* f() { return "g_irq"; }  // g_irq\n', 0, "layering: holds"),
        ]
        self.check_users([(user, f'// A user.\n#include "core/irq.h"\n{body}', code, said)
                          for user, body, code, said in cases])

    def test_a_namespaced_record_is_named_through_its_namespace(self):
        plant(self.root, {
            "core/clock_internal.h": "#pragma once\nnamespace clk {\nstruct Queue {\n    int check;\n};\n"
                                     "extern Queue q;\n}  // namespace clk\nextern int g_after;\n",
            "core/clock.h": '#pragma once\n#include "core/clock_internal.h"\n',
        })
        cases = [
            # A short name that is only a namespace's record: a bare one elsewhere is another thing.
            ("exec/loop.cpp", "int f() { int n = 0; for (int q : {1, 2}) n += q; return n; }\n", 0, "layering: holds"),
            ("tests/core/test_clock.cpp", "int f() { return clk::q.check; }\n", 0, "layering: holds"),
            ("exec/read.cpp", "int f() { return clk::q.check; }\n", 1,
             "internal: exec names q of core/clock_internal.h, internal to core/ (1): exec/read.cpp:3"),
            ("exec/used.cpp", "using namespace clk;\nint f() { return q.check; }\n", 1,
             "internal: exec names q of core/clock_internal.h, internal to core/ (1): exec/used.cpp:4"),
            # A variable declared after the namespace closes (past a struct's braces in it) is a plain record.
            ("exec/after.cpp", "int f() { return g_after; }\n", 1, "internal: exec names g_after of core/clock_internal.h"),
        ]
        self.check_users([(user, f'// A user.\n#include "core/clock.h"\n{body}', code, said)
                          for user, body, code, said in cases])

    def test_an_internal_marker_naming_another_folder_fails(self):
        plant(self.root, {"spu/voice.h": "// Voices. Internal to gpu/.\n#pragma once\n"})
        code, out = run("--root", self.root)
        self.assertEqual(code, 1, out)
        self.assertIn("internal: spu/voice.h is marked internal to gpu/ but lies in spu/", out)

    @unittest.skipUnless(shutil.which("cc") and shutil.which("ar") and shutil.which("nm"),
                         "needs cc, ar and nm to make the libraries")
    def test_a_lower_part_library_needing_a_higher_part_symbol_fails(self):
        build = os.path.join(self.root, "build")
        plant(self.root, {
            "src/osd.c": "void host_frame_tick(void);\nvoid host_osd_push(void) { host_frame_tick(); }\n",
            "src/frame.c": "void host_osd_push(void);\nvoid host_frame_tick(void) {}\n"
                           "void host_frame_run(void) { host_osd_push(); }\n",
        })
        os.makedirs(os.path.join(build, "host"))
        for part in ("osd", "frame"):
            obj = os.path.join(self.root, "src", part + ".o")
            subprocess.run(["cc", "-c", "-o", obj, os.path.join(self.root, "src", part + ".c")], check=True)
            subprocess.run(["ar", "rc", os.path.join(build, "host", f"libpsx_host_{part}.a"), obj], check=True)
        code, out = run("--root", self.root, "--build", build)
        self.assertEqual(code, 1, out)
        self.assertIn("link: host/osd uses host/frame (1): host_frame_tick", out)
        self.assertNotIn("host/frame uses host/osd", out)


class RealTree(unittest.TestCase):
    def test_the_real_tree_includes_keep_the_order(self):
        code, out = run("--root", ROOT)
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
