// Overlay toolchain worker (see the header). Runs on start-up's worker thread; every log line
// that is not an error goes to standard output.
#include "launcher/model/overlay_toolchain.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "config/runtime_paths.h"
#include "exec/autocompile.h"
#include "exec/overlay_cache.h"
#include "exec/overlay_capture.h"
#include "exec/overlay_loader.h"
#include "exec/overlay_loader_diag.h"
#include "mods/mod_launch_timing.h"

namespace fs = std::filesystem;

namespace {

// A value "counts" when it is not empty and does not begin with '0'.
bool counts(const char* name) {
    const char* v = std::getenv(name);
    // So "1", "yes" and even "off" count, while "0", "01", an empty value and an unset variable do
    // not.
    return v && *v && *v != '0';
}
// Unset and empty variables both come back as an empty string, so callers treat them alike.
std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

fs::path exe_dir_of(const OverlayWorkerValues& v) { return fs::path(v.exe_path).parent_path(); }

// The capture settings gathered so far. A relative store or root is joined to base, the folder of
// the place that supplied it.
struct StoreValues {
    std::string store, root;
    fs::path base;
};

// Reads PSX_OVERLAY_CAPTURES / PSX_OVERLAY_CAPTURE_ROOT lines of one environment file; true
// when it set either.
bool read_env_file(const fs::path& file, StoreValues& out) {
    // A file that cannot be opened counts as setting nothing, so the caller goes on to the next
    // name.
    std::ifstream in(file);
    if (!in) return false;
    bool set = false;
    std::string line;
    while (std::getline(in, line)) {
        line = trim_copy(line);
        if (line.empty() || line[0] == '#') continue;
        // Splits at the first '=', so a value may itself contain '='.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim_copy(line.substr(0, eq));
        std::string value = trim_copy(line.substr(eq + 1));
        // Strips one pair of matching quotes: "/a b" in quotes becomes /a b. The size test leaves
        // a lone quote character as it is.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) value = value.substr(1, value.size() - 2);
        // A repeated key overwrites the earlier line, so the last one in the file wins. An empty
        // value still counts as set.
        if (key == "PSX_OVERLAY_CAPTURES") out.store = value, set = true;
        else if (key == "PSX_OVERLAY_CAPTURE_ROOT") out.root = value, set = true;
    }
    if (set) out.base = file.parent_path();
    return set;
}

fs::path absolute_or(const fs::path& base, const std::string& value) {
    const fs::path p(value);
    return AmbertideV4::host_path_is_absolute(p) ? p : base / p;
}

// The steps build on each other: the store path is settled first because the compile command
// carries it, and the loader is started before its code-generation hash is compared with the
// toolchain's.
void worker_body(const OverlayWorkerValues& v) {
    const fs::path exe = exe_dir_of(v);
    const fs::path root = v.install_root.empty() ? exe : fs::path(v.install_root);

    // Capture store.
    fs::path store = overlay_capture_store_path(v);
    std::error_code ec;
    fs::create_directories(store.parent_path(), ec);
    // A folder that cannot be made is reported but not fatal: captures move to the file beside the
    // executable.
    if (ec) {
        std::fprintf(stderr, "ambertide: cannot create overlay capture store %s: %s\n", store.parent_path().c_str(), ec.message().c_str());
        store = exe / "overlay_captures.json";
    } else {
        store = store.lexically_normal();
    }
    // A refused path gets one more try with the location beside the executable. Only when that is
    // refused too does the worker give up.
    if (!overlay_capture_set_path(store.c_str())) {
        store = exe / "overlay_captures.json";
        if (!overlay_capture_set_path(store.c_str())) throw std::runtime_error("overlay capture path exceeds runtime limit");
    }
    overlay_capture_set_enabled(1);
    std::printf("ambertide: additive overlay capture store = %s (+ .d history)\n", store.c_str());

    // Capture history.
    std::string history_dir;
    // An empty directory setting skips this block, and history is then configured with a null
    // directory, just as when the folder cannot be created.
    if (v.capture_history && !v.capture_history_dir.empty()) {
        const fs::path dir = root / v.capture_history_dir;
        fs::create_directories(dir, ec);
        if (ec) std::fprintf(stderr, "ambertide: cannot create overlay capture history %s: %s\n", dir.c_str(), ec.message().c_str());
        else history_dir = dir.string();
    }
    overlay_capture_configure_history(v.capture_history ? 1 : 0, history_dir.empty() ? nullptr : history_dir.c_str(), v.game_id.c_str());

    // Loader.
    const fs::path cache = exe / "cache";
    overlay_loader_init(cache.c_str(), v.game_id.c_str(), v.config_hash);
    for (uint32_t a : v.native_block) overlay_loader_native_block_add(a);
    if (!v.native_block.empty())
        std::printf("ambertide: overlay native blocklist seeded with %zu entr%s\n", v.native_block.size(), v.native_block.size() == 1 ? "y" : "ies");
    // Automatic capture starts off and is turned on further down only once a compile command has
    // been configured.
    overlay_autocapture_set_enabled(0);

    // Toolchain.
    const fs::path tc = exe / "overlay_toolchain";
    const bool installed = fs::exists(tc / "python" / "python", ec);
    // The override is tested first, so setting it skips the hash comparison, but it cannot stand
    // in for a missing bundled Python.
    const bool usable = installed && (counts("PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN") ||
                                      autocompile_check_toolchain_hash((tc / "include").c_str(), overlay_loader_codegen_hash()));
    std::string line;
    // A missing compiler.txt leaves the line empty, which names no compiler. The loop below also
    // drops a carriage return and trailing spaces, so a file with CRLF endings works.
    if (std::ifstream in{tc / "compiler.txt"}) {
        std::getline(in, line);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    }
    // This runs even when the toolchain is not usable, so a pinned store that fails verification
    // throws out of the worker in that case too.
    const std::string compiler = resolve_overlay_compiler_path(tc, line).string();
    // A relative line names a compiler shipped in the toolchain folder, so its absence is an
    // error. An absolute path that is missing only leaves compiler empty, and the gcc tier then
    // uses gcc from PATH.
    if (!line.empty() && !AmbertideV4::host_path_is_absolute(line) && compiler.empty())
        throw std::runtime_error("bundled overlay compiler is missing: " + (tc / line).string());

    // Tier and command. A game.toml arrives with the game, and a command in it would run as the
    // player: the command comes only from the player's environment or the bundled toolchain.
    if (v.has_gcc_cmd || v.has_tcc_cmd)
        std::printf("ambertide: [runtime] overlay_autocompile_cmd%s in game.toml is not run: a compile command comes only "
                    "from PSX_OVERLAY_AUTOCOMPILE_CMD or the bundled toolchain\n",
                    v.has_gcc_cmd ? "" : "_tcc");
    const std::string env_cmd = env_text("PSX_OVERLAY_AUTOCOMPILE_CMD");
    // Takes both something to run (the player's command or a usable toolchain) and a compiler (one
    // the toolchain check finds or the one resolved above).
    const bool gcc_available = (!env_cmd.empty() || usable) && (autocompile_toolchain_available() || !compiler.empty());
    const int kind = overlay_backend_resolve(v.backend.empty() ? nullptr : v.backend.c_str(), gcc_available ? 1 : 0);
    std::vector<std::string> argv;
    // Kind 3 is the tcc tier; any other kind gets the gcc command when the toolchain is usable.
    // Without a usable toolchain argv stays empty here, and only the environment's command can
    // fill it.
    if (kind == 3) {
        if (usable) {
            argv = overlay_compile_command(v, store.string(), "tcc", compiler);
            std::printf("ambertide: tcc tier using bundled toolchain (%s)\n", tc.c_str());
        } else {
            std::printf("ambertide: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n", tc.c_str());
        }
    } else if (usable) {
        argv = overlay_compile_command(v, store.string(), "gcc", compiler);
        std::printf("ambertide: gcc tier using bundled toolchain (%s) with %s\n", tc.c_str(), compiler.empty() ? "gcc from PATH" : compiler.c_str());
    }
    // The environment's command is applied after the tier's, so it takes precedence whichever tier
    // was picked, and it works without a bundled toolchain.
    if (!env_cmd.empty()) {
        std::printf("ambertide: overlay autocompile command overridden by environment\n");
        // The text as written, split into arguments: never handed to a shell.
        if (!autocompile_split_command(env_cmd, &argv)) {
            std::fprintf(stderr, "ambertide: PSX_OVERLAY_AUTOCOMPILE_CMD has an unterminated quote; background compilation is off\n");
            // Clearing also drops the bundled command built above, so a malformed override does
            // not quietly run something else.
            argv.clear();
        }
    }
    // Tested last, so it switches off the environment's command as well as the bundled one.
    // Automatic capture then stays off.
    if (counts("PSX_OVERLAY_AUTOCOMPILE_OFF")) {
        std::printf("ambertide: overlay autocompile disabled by environment\n");
    } else if (!argv.empty()) {
        autocompile_set_cache_paths(cache.c_str(), store.c_str());
        const std::string cwd = env_text("PSX_OVERLAY_AUTOCOMPILE_CWD");
        // The command runs in the install root unless PSX_OVERLAY_AUTOCOMPILE_CWD names another
        // folder.
        autocompile_configure_args(argv, cwd.empty() ? root.c_str() : cwd.c_str());
        std::string shown;
        // For the log only: arguments are joined with plain spaces and not quoted, so one
        // containing a space cannot be told apart from two.
        for (const std::string& a : argv) shown += (shown.empty() ? "" : " ") + a;
        std::printf("ambertide: overlay autocompile command: %s\n", shown.c_str());
        overlay_autocapture_set_enabled(1);
        std::printf("ambertide: overlay autocompile enabled (%s); cache=%s; captures=%s\n", overlay_backend_name(kind), cache.c_str(),
                    store.c_str());
    }
    // Gets the same backend text and availability flag as overlay_backend_resolve above, so both
    // decide from the same inputs.
    code_provider_init(v.backend.empty() ? nullptr : v.backend.c_str(), gcc_available ? 1 : 0);
    std::fflush(stdout);
}

}  // namespace

// PSX_OVERLAY_CAPTURES outranks PSX_OVERLAY_CAPTURE_ROOT. If the process environment sets either
// one, the files are not read at all. The first file that sets either key ends the search, even
// with an empty value, so an empty entry in .ambertide.env hides .env and leads to the default.
fs::path overlay_capture_store_path(const OverlayWorkerValues& v) {
    const fs::path exe = exe_dir_of(v);
    const fs::path root = v.install_root.empty() ? exe : fs::path(v.install_root);
    StoreValues s;
    s.store = env_text("PSX_OVERLAY_CAPTURES");
    s.root = env_text("PSX_OVERLAY_CAPTURE_ROOT");
    s.base = root;
    // Environment files are read from the project folder only: a file in a folder above it is
    // not the project's to name where its captures go.
    if (s.store.empty() && s.root.empty())
        for (const char* name : {".ambertide.env", ".env"})
            if (read_env_file(root / name, s)) break;
    if (!s.store.empty()) return absolute_or(s.base, s.store);
    // A root is a folder shared by games, so the game id is added: root "caps" with id "GAME1"
    // gives <base>/caps/GAME1/overlay_captures.json. A store value, by contrast, is the complete
    // file path.
    if (!s.root.empty()) return absolute_or(s.base, s.root) / v.game_id / "overlay_captures.json";
    return exe / "overlay_captures.json";
}

// Builds one vector element per argument, so paths with spaces need no quoting. The bundled Python
// runs the bundled script, and the output folder is the same cache folder the loader was started
// on.
std::vector<std::string> overlay_compile_command(const OverlayWorkerValues& v, const std::string& store, const std::string& tier,
                                                 const std::string& compiler) {
    const fs::path exe = exe_dir_of(v), tc = exe / "overlay_toolchain";
    std::vector<std::string> argv = {(tc / "python" / "python").string(),
                                     (tc / "compile_overlays.py").string(),
                                     "--captures", store,
                                     "--game-toml", v.game_toml.empty() ? "game.toml" : v.game_toml,
                                     "--recompiler", (tc / "ambertide-game").string(),
                                     "--runtime-include", (tc / "include").string(),
                                     "--project-root", tc.string(),
                                     "--out-dir", (exe / "cache").string(),
                                     "--compiler", tier};
    // With no resolved compiler the option is left out, so the script picks gcc itself.
    if (tier == "gcc" && !compiler.empty()) argv.insert(argv.end(), {"--gcc", compiler});
    if (tier == "tcc") argv.insert(argv.end(), {"--tcc", (tc / "tcc" / "tcc").string()});
    return argv;
}

// ok is set last, so an exception from worker_body leaves the timing scope without it.
void overlay_toolchain_worker(const OverlayWorkerValues& v) {
    AmbertideV4::HostLaunchTimingScope timing(AmbertideV4::HOST_LAUNCH_OVERLAY_WORKER, nullptr, nullptr);
    worker_body(v);
    timing.ok = true;
}
