// A project folder for the setup back end: game.toml, our stand-in for the recompiler's tool (a
// Python script that writes generated C in the shape the setup host checks for and reports JSON
// progress lines), a disc file, and the environment pointed at it. The working folder and
// TMPDIR move into the fixture so sidecars and temporary folders stay inside it.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/model/codegen_host.h"
#include "launcher/model/codegen_setup.h"
#include "launcher/model/codegen_toolchain.h"
#include "tests/support/test_paths.h"

namespace launcher_test {

inline const char* kStandInTool = R"PY(#!/usr/bin/env python3
import json, os, subprocess, sys

def emit(**kw):
    print(json.dumps(kw, separators=(',', ':')), flush=True)

args = sys.argv[1:]
opts, i = {}, 1
while i < len(args):
    if i + 1 < len(args) and not args[i + 1].startswith('--'):
        opts[args[i][2:]] = args[i + 1]; i += 2
    else:
        opts[args[i][2:]] = True; i += 1
if args[0] == 'rebuild' and 'diagnostic-only' in opts:
    # The diagnostic product: a script that records the arguments it is started with.
    if os.environ.get('STANDIN_TOOL_MODE') == 'refuse':
        sys.exit(1)
    os.makedirs(opts['diagnostic-dir'], exist_ok=True)
    exe = os.path.join(opts['diagnostic-dir'], opts['exe-basename'])
    open(exe, 'w').write('#!/bin/sh\nfor a in "$@"; do printf "[%s]" "$a"; done > "$0.args"\necho . >> "$0.args"\n')
    os.chmod(exe, 0o755)
    sys.exit(0)
if args[0] != 'generate':
    sys.exit(2)
root, mode = opts['project-root'], os.environ.get('STANDIN_TOOL_MODE', '')
emit(event='phase', phase='Scanning the disc', message='', pct=0.25)
if mode == 'hang':
    child = subprocess.Popen(['sleep', '600'])
    open(os.path.join(root, 'grandchild.pid'), 'w').write(str(child.pid))
    emit(event='phase', message='Waiting forever', pct=0.5)
    child.wait()
    sys.exit(0)
if mode == 'refuse':
    emit(event='error', message='Wrong dump \u2014 SLUS-00000', refused_given_disc=True)
    sys.exit(3)
gen, bios = os.path.join(root, 'generated'), os.path.join(root, 'ambertide', 'generated')
os.makedirs(gen, exist_ok=True)
os.makedirs(bios, exist_ok=True)
open(os.path.join(gen, opts['gen-marker']), 'w').write('int game_dispatch_entry(int pc) { return pc + 4; }\n')
open(os.path.join(bios, 'SCPH1001_full.c'), 'w').write('int SCPH1001_bios_entry(void) { return 0x1001; }\n')
open(os.path.join(bios, 'SCPH1001_dispatch.c'), 'w').write(
    'int SCPH1001_bios_entry(void);\nint SCPH1001_psx_bios_backend(void) { return SCPH1001_bios_entry(); }\n')
emit(event='log', message='Sources written \u2014 ok')
emit(event='result', toolchain_bin='')
)PY";

// The system interpreter when there is one: a version-manager shim on PATH costs a second a start.
inline std::string python() {
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : codegen_find_on_path("python3");
}

class Project {
public:
    Project() {
        root_ = dir_.path() / "game";
        std::filesystem::create_directories(root_ / "ambertide");
        std::filesystem::create_directories(dir_.path() / "tmp");
        psx_test::write_file(root_ / "game.toml", "[game]\nname = \"Gale Harbor\"\n");
        psx_test::write_file(root_ / "ambertide/ambertide_cli.py", kStandInTool);
        disc_ = dir_.path() / "Gale Harbor.cue";
        psx_test::write_file(disc_, "FILE \"Gale Harbor.bin\" BINARY\n");
        old_cwd_ = std::filesystem::current_path();
        if (const char* t = getenv("TMPDIR")) old_tmp_ = t;
        std::filesystem::current_path(dir_.path());
        setenv("GALE_HARBOR_PROJECT_ROOT", root_.c_str(), 1);
        setenv("TMPDIR", (dir_.path() / "tmp").c_str(), 1);
        setenv("SOLVANE_TOOLCHAIN_CACHE", (dir_.path() / "cache").c_str(), 1);
        setenv("PYTHON", python().c_str(), 1);
        for (const char* v : {"GALE_HARBOR_BUILD_DIR", "GALE_HARBOR_FORCE_SETUP", "AMBERTIDE_CODEGEN_TOOL",
                              "STANDIN_TOOL_MODE", "AMBERTIDE_TOOLCHAIN_REPO", "SOLVANE_TOOLCHAIN_DIR",
                              "AMBERTIDE_TOOLCHAIN_DIR", "AMBERTIDE_TOOLCHAIN_READONLY"})
            unsetenv(v);
        ambertide_codegen_host_reset();
    }
    ~Project() {
        std::filesystem::current_path(old_cwd_);
        if (old_tmp_.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", old_tmp_.c_str(), 1);
        for (const char* v : {"GALE_HARBOR_PROJECT_ROOT", "SOLVANE_TOOLCHAIN_CACHE", "STANDIN_TOOL_MODE",
                              "AMBERTIDE_TOOLCHAIN_REPO"})
            unsetenv(v);
        ambertide_codegen_host_reset();
    }
    const std::filesystem::path& dir() const { return dir_.path(); }
    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& disc() const { return disc_; }

private:
    psx_test::TempDir dir_;
    std::filesystem::path root_, disc_, old_cwd_;
    std::string old_tmp_;
};

// A project built by its own CMake whose one target is a script, with the generated sources in
// place: the script records its arguments (the build folder and the profile-feedback switch) in
// built.txt beside the build and writes the product there, a script that records the arguments it
// is started with in <product>.args. It fails with a compiler-like line while the project holds a
// file named "broken".
inline void make_cmake_project(const std::filesystem::path& root) {
    for (const char* f : {"generated/SLUS_904.17_dispatch.c", "ambertide/generated/SCPH1001_full.c"}) {
        std::filesystem::create_directories((root / f).parent_path());
        psx_test::write_file(root / f, "int x;\n");
    }
    psx_test::write_file(root / "ambertide/generated/SCPH1001_dispatch.c", "SCPH1001_psx_bios_backend\n");
    psx_test::write_file(root / "CMakeLists.txt", R"(cmake_minimum_required(VERSION 3.16)
project(fake NONE)
option(PSX_PGO "profile feedback" OFF)
add_custom_target(psx-runtime ALL COMMAND sh ${CMAKE_SOURCE_DIR}/build.sh ${CMAKE_BINARY_DIR} ${PSX_PGO} VERBATIM)
)");
    psx_test::write_file(root / "build.sh",
                         "if [ -f \"$(dirname \"$0\")/broken\" ]; then echo 'game.c:3: error: broken code'; exit 1; fi\n"
                         "printf '%s\\n' \"$@\" > \"$1/built.txt\"\n"
                         "printf '#!/bin/sh\\nfor a in \"$@\"; do printf \"[%%s]\" \"$a\"; done > \"$0.args\"\\n' "
                         "> \"$1/Gale_Harbor\"\n"
                         "chmod +x \"$1/Gale_Harbor\"\n");
}

}  // namespace launcher_test
