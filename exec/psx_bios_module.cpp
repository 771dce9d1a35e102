// BIOS modules (see psx_bios_module.h). The build runs on the acquiring thread and may take
// minutes: the child runs at low priority in its own process group, its whole output is echoed to
// standard output and its stage lines drive the progress callback.
#include "exec/psx_bios_module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/dirty_ram.h"
#include "core/game_phase.h"
#include "core/guest_context.h"
#include "core/kernel_patch_ranges.h"
#include "core/psx_ram_geometry.h"
#include "core/psx_video_timing.h"
#include "exec/autocompile.h"
#include "exec/bios_hle_internal.h"
#include "exec/dirty_ram_interp.h"
#include "exec/irq_delivery.h"
#include "exec/overlay_loader.h"
#include "exec/psx_bios_backend_internal.h"
#include "exec/scheduler_internal.h"
#include "exec/traps.h"
#include "platform/child_process.h"
#include "platform/shared_library.h"

namespace {

// Takes part in the cache folder name and is compared for equality with the module's own hash at
// load, so changing it both points to a new cache folder and turns away modules built with the old
// value.
constexpr uint32_t kCodegenHash = 0x976CEF21u;

// Module-wide state, with no lock of its own. The addresses of the two counters are handed to
// loaded modules, so this object has to stay at a fixed place for as long as a module can run.
struct BiosModuleState {
    void (*progress_fn)(void*, float, const char*) = nullptr;
    void* progress_ctx = nullptr;
    char last_msg[512] = "";
    // Copied into each host table at the moment it is filled, so the slots have to be set before a
    // module is loaded to reach it.
    PsxBiosModuleUpperSlots upper{};
    // Module-side counters that have no owner in this build; the slots must point somewhere.
    uint64_t static_hits = 0;
    uint32_t bail_flattened = 0;
};
BiosModuleState s;

// The format attribute makes the compiler check the arguments against the format string.
void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into last_msg first, then prints from there, so the text stays readable through
// psx_bios_module_last_message until the next note. Text beyond 511 characters is cut. Errors that
// go through fail do not land here.
void note(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s.last_msg, sizeof s.last_msg, fmt, ap);
    va_end(ap);
    std::printf("psx_bios_module: %s\n", s.last_msg);
    std::fflush(stdout);
}

// Returns null in every case, so a caller can report and leave in one return statement. A null
// buffer or a zero size means the caller does not want the text.
const PsxBiosBackend* fail(char* err, size_t size, const char* text) {
    if (err && size) std::snprintf(err, size, "%s", text);
    return nullptr;
}

// stat follows symbolic links, so a link to a regular file counts, while a folder, a dangling link
// or a missing path gives false.
bool is_regular(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void no_op() {}

// When usable is set, either with_gcc is true or tcc holds a path. with_gcc with an empty gcc is a
// valid state: the compiler was found by autocompile_toolchain_available, and no explicit path is
// passed to the build script.
struct Toolchain {
    std::string dir, python, script, tool, tcc, gcc;
    bool usable = false, with_gcc = false;
};

Toolchain probe_toolchain(const char* exe_dir) {
    Toolchain t;
    if (!exe_dir || !*exe_dir) return t;
    t.dir = std::string(exe_dir) + "/overlay_toolchain";
    t.python = t.dir + "/python/python";
    t.script = t.dir + "/bios_module_build.py";
    t.tool = t.dir + "/ambertide-bios";
    const std::string tcc = t.dir + "/tcc/tcc";
    // The interpreter, the script and the tool are all required, so no compiler is looked for
    // until the three are present; the result then still has usable false.
    if (!is_regular(t.python) || !is_regular(t.script) || !is_regular(t.tool)) return t;
    // Optional file whose first line is a compiler path. The "e" in the mode closes the descriptor
    // on exec, so a child process does not inherit it.
    if (FILE* f = std::fopen((t.dir + "/compiler.txt").c_str(), "rbe")) {
        char line[1024] = "";
        if (std::fgets(line, sizeof line, f)) t.gcc = line;
        std::fclose(f);
        while (!t.gcc.empty() && (t.gcc.back() == '\n' || t.gcc.back() == '\r' || t.gcc.back() == ' ')) t.gcc.pop_back();
        // A path that no longer names a file is dropped, which lets the choice below fall back to
        // the other compilers.
        if (!is_regular(t.gcc)) t.gcc.clear();
    }
    // gcc wins over tcc whenever it is available from either source; tcc is the fallback.
    if (!t.gcc.empty() || autocompile_toolchain_available()) t.usable = t.with_gcc = true;
    else if (is_regular(tcc)) t.usable = true, t.tcc = tcc;
    return t;
}

// Reads the whole file, accepting 1 byte to 8 MiB. The lower bound also catches ftell's -1 on
// failure, which would otherwise become a huge size_t in the resize. On false the vector's content
// is not meaningful.
bool read_bios(const char* path, std::vector<uint8_t>* out) {
    FILE* f = path ? std::fopen(path, "rbe") : nullptr;
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    bool ok = n >= 1 && n <= 8L * 1024 * 1024;
    if (ok) {
        out->resize(size_t(n));
        ok = std::fread(out->data(), 1, size_t(n), f) == size_t(n);
    }
    std::fclose(f);
    return ok;
}

// The checksum is written even when no known image matches; callers test the returned pointer
// before using its token.
const PsxKnownBiosImage* identify(const std::vector<uint8_t>& bytes, uint32_t* crc) {
    *crc = crc32_compute(bytes.data(), bytes.size());
    return psx_bios_known_image(*crc, uint32_t(bytes.size()));
}

// Creates each prefix that ends before a separator: "/a/b/c.so" gives "/a" and then "/a/b",
// parents first because mkdir makes one level at a time. Starting at index 1 skips the leading
// slash. Results are ignored since an existing folder also reports an error.
void make_parent_folders(const std::string& path) {
    if (path.size() >= 1200) return;
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/' || path[i] == '\\') mkdir(path.substr(0, i).c_str(), 0755);
}

// The build: output echoed and parsed line by line; the exit code, or -1 when it cannot start.
int run_build(const std::vector<std::string>& argv) {
    psx::ChildSpawn job;
    job.argv = argv;
    job.capture_output = true;
    job.low_priority = true;
    psx::ChildProcess child;
    if (!psx::child_spawn(job, &child)) return -1;
    std::string line;
    // Set after an overlong line was handed on in part: the next character is then skipped by the
    // parser, though it has already been echoed.
    bool drop_next = false;
    char block[511];
    for (;;) {
        // A block can end in the middle of a line, so the unfinished text stays in line and is
        // completed by a later read.
        const ssize_t n = read(child.read_fd, block, sizeof block);
        // A signal can interrupt the read without the stream having ended, so it is tried again.
        // Zero means end of output, and other errors end the loop as well.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::fwrite(block, 1, size_t(n), stdout);
        std::fflush(stdout);
        for (ssize_t i = 0; i < n; ++i) {
            const char c = block[i];
            if (drop_next) {
                drop_next = false;
                continue;
            }
            if (c == '\n') {
                psx_bios_module_parse_progress(line.c_str());
                line.clear();
                continue;
            }
            line.push_back(c);
            // Bounds the memory one line can take. For a line of exactly 1023 characters, the
            // character skipped next is its newline, and the following line starts with an empty
            // buffer.
            if (line.size() == 1023) {
                psx_bios_module_parse_progress(line.c_str());
                line.clear();
                drop_next = true;
            }
        }
    }
    // The last line may come without a newline and would otherwise be lost.
    if (!line.empty()) psx_bios_module_parse_progress(line.c_str());
    // Waiting comes after the output has been drained: a child blocked on a full pipe would never
    // exit.
    return psx::child_wait(child);
}

void progress(float f, const char* text) {
    if (s.progress_fn) s.progress_fn(s.progress_ctx, f, text);
}

}  // namespace

extern "C" {

// Null clears every slot back to its default. Modules that were already loaded are not told about
// the change.
void psx_bios_module_set_upper_slots(const PsxBiosModuleUpperSlots* slots) { s.upper = slots ? *slots : PsxBiosModuleUpperSlots{}; }

void psx_bios_module_fill_callbacks(PsxBiosHostTable* t) {
    // Also clears any padding, so the module receives no leftover stack bytes.
    std::memset(t, 0, sizeof *t);
    // Replaces a null function slot with no_op, so that generated code can call the slot without
    // testing it.
    auto fn = [](void* p) { return p ? p : reinterpret_cast<void*>(no_op); };
    t->size = sizeof *t;
    t->psx_arith_overflow = reinterpret_cast<void*>(psx_arith_overflow);
    t->psx_break = reinterpret_cast<void*>(psx_break);
    t->psx_unaligned_access = reinterpret_cast<void*>(psx_unaligned_access);
    t->psx_rfe_escape_check = reinterpret_cast<void*>(psx_rfe_escape_check);
    t->dirty_ram_dispatch = reinterpret_cast<void*>(dirty_ram_dispatch);
    t->dirty_ram_is_dirty = reinterpret_cast<void*>(dirty_ram_is_dirty);
    t->dirty_ram_text_native_ok = reinterpret_cast<void*>(dirty_ram_text_native_ok);
    t->psx_kernel_bless_dispatchable = reinterpret_cast<void*>(psx_kernel_bless_dispatchable);
    t->psx_game_address_in_text = reinterpret_cast<void*>(psx_game_address_in_text);
    t->fntrace_is_game_started = reinterpret_cast<void*>(fntrace_is_game_started);
    t->fntrace_record = fn(s.upper.fntrace_record);
    t->debug_server_trace_dispatch = fn(s.upper.debug_server_trace_dispatch);
    t->debug_server_log_probe = fn(s.upper.debug_server_log_probe);
    t->psx_segment_miss_record_kind = fn(s.upper.psx_segment_miss_record_kind);
    // From here most slots hold addresses of host variables, not functions. The module works on
    // the live words, so the host and the compiled code see each other's updates.
    t->g_psx_bios_hle_hook = &g_bios_hle.g_psx_bios_hle_hook;
    t->g_psx_dispatch_depth = &g_scheduler.g_psx_dispatch_depth;
    t->g_dispatch_static_hits = &s.static_hits;
    t->g_debug_current_func_addr = psx_current_function_word();
    t->g_psx_bail_flattened = &s.bail_flattened;
    t->g_psx_ram_mask = psx_ram_mask_word();
    t->s_frame_count = psx_video_timing_frame_count_word();
    // Passed on without the no_op replacement because it is data: a function's address here would
    // be read as a table. It stays null when the upper layers did not supply it.
    t->g_psx_mod_guest_functions = s.upper.g_psx_mod_guest_functions;
    t->psx_mod_dispatch_guest_function = fn(s.upper.psx_mod_dispatch_guest_function);
}

// Tries the cheapest source first: a backend already registered, then the cached module file, then
// a build followed by a load. The call blocks for the whole build. Null means failure, with the
// reason in err when a buffer was given.
const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_dir, int allow_build, char* err, size_t err_size) {
    if (!psx_bios_bundled()) return fail(err, err_size, "no bundled backend (setup host)");
    std::vector<uint8_t> bytes;
    if (!read_bios(bios_path, &bytes)) return fail(err, err_size, "cannot read the BIOS file");
    uint32_t crc = 0;
    const PsxKnownBiosImage* known = identify(bytes, &crc);
    if (!known) return fail(err, err_size, "no shipped profile matches this image (size/CRC)");
    // Called for its effect, not its count: the loop below reads the registry directly, so the
    // built-in table must have been seeded by then.
    psx_bios_registry_seeded_count();
    // A match here also covers a module loaded by an earlier call, so asking twice for the same
    // image neither opens the library again nor uses up a second registry place.
    for (uint32_t i = 0; i < g_bios_registry.psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = g_bios_registry.psx_bios_registry[i];
        if (b && b->image && b->image->crc32 == crc && b->image->size == 0x80000u) return b;
    }
    char module[1400];
    if (!exe_dir || !psx_bios_module_cache_path(exe_dir, known->token, crc, module, sizeof module))
        return fail(err, err_size, "cache path too long");
    if (is_regular(module)) {
        char why[256] = "";
        if (const PsxBiosBackend* b = psx_bios_module_load(module, why, sizeof why)) return b;
        note("cached module %s rejected: %s (rebuilding)", module, why);
        // With the rejected file gone, finding a file at this path after the build shows that the
        // builder wrote it.
        std::remove(module);
    }
    if (!allow_build) return fail(err, err_size, "not built yet");
    const Toolchain t = probe_toolchain(exe_dir);
    if (!t.usable) return fail(err, err_size, "no overlay toolchain beside the executable (or no compiler)");
    make_parent_folders(module);
    const char* compiler = t.with_gcc ? "gcc" : "tcc";
    // Each element reaches the child as one argument, so paths with spaces need no quoting. The
    // script writes its result to the same path that is looked up and loaded here.
    std::vector<std::string> argv = {t.python,      t.script,  "--dump",   bios_path, "--toolchain", t.dir,    "--stem", known->token,
                                     "--out",       module,    "--flavor", "0",       "--arch-abi",  overlay_loader_arch_abi(),
                                     "--compiler",  compiler};
    // The compiler path is added only when it is known. With gcc found through
    // autocompile_toolchain_available, neither option is given.
    if (!t.with_gcc) argv.insert(argv.end(), {"--tcc", t.tcc});
    else if (!t.gcc.empty()) argv.insert(argv.end(), {"--gcc", t.gcc});
    // The quoted form is for the log only and is never executed, yet its length still limits the
    // build: above 6143 characters the call fails.
    std::string shown;
    for (const std::string& a : argv) shown += (shown.empty() ? "" : " ") + ("\"" + a + "\"");
    if (shown.size() > 6143) return fail(err, err_size, "build command too long");
    note("building %s backend from %s with %s (one-time; this can take a while)", known->token, bios_path, compiler);
    // 0.02 lies below the first stage's 0.05, so the first stage line moves the bar forward.
    progress(0.02f, "Starting the BIOS build…");
    std::printf("psx_bios_module: %s\n", shown.c_str());
    std::fflush(stdout);
    const int code = run_build(argv);
    // Also covers a child that could not be started, which is reported as exit code -1.
    if (code != 0) {
        char why[128];
        std::snprintf(why, sizeof why, "bios_module_build.py exited %d (see log above)", code);
        return fail(err, err_size, why);
    }
    if (!is_regular(module)) return fail(err, err_size, "builder reported success but wrote no module");
    char why[256] = "";
    // The fresh module goes through the same checks as a cached one. If it is rejected the file
    // stays on disk, and the next acquire finds it, rejects it again and removes it before
    // building.
    if (const PsxBiosBackend* b = psx_bios_module_load(module, why, sizeof why)) return b;
    char text[320];
    std::snprintf(text, sizeof text, "freshly built module rejected: %s", why);
    return fail(err, err_size, text);
}

// Opens the library, then checks it in steps that each rely on the one before: exports, interface
// tag, codegen hash, init, descriptor, registration. Any failure after the open closes the library
// again through drop.
const PsxBiosBackend* psx_bios_module_load(const char* path, char* err, size_t err_size) {
    if (!path || !is_regular(path)) return fail(err, err_size, "module file missing");
    char why[256] = "";
    void* h = psx_library_open(path, why, sizeof why);
    if (!h) {
        char text[320];
        std::snprintf(text, sizeof text, "dlopen failed (%s)", why);
        return fail(err, err_size, text);
    }
    // The library is closed before the text is copied, so the text must not point into the module.
    // The callers pass literals or the host's own buffer.
    auto drop = [&](const char* text) {
        psx_library_close(h);
        return fail(err, err_size, text);
    };
    auto abi = reinterpret_cast<uint32_t (*)(void)>(psx_library_symbol(h, "psx_bios_module_abi"));
    auto hash = reinterpret_cast<uint32_t (*)(void)>(psx_library_symbol(h, "psx_bios_module_codegen_hash"));
    auto init = reinterpret_cast<int (*)(const OverlayCallbacks*, const PsxBiosHostTable*)>(psx_library_symbol(h, "psx_bios_module_init"));
    auto backend = reinterpret_cast<const PsxBiosBackend* (*)(void)>(psx_library_symbol(h, "psx_bios_module_backend"));
    // All four exports are looked up and tested before the first of them is called.
    if (!abi || !hash || !init || !backend) return drop("not a BIOS module (exports missing)");
    char text[128];
    // Must come before init: the tag covers the layout of the tables passed there, and a module
    // built for another layout would read the wrong slots.
    if (abi() != PSX_BIOS_MODULE_ABI) {
        std::snprintf(text, sizeof text, "ABI tag %08x != host %08x", abi(), PSX_BIOS_MODULE_ABI);
        return drop(text);
    }
    if (hash() != kCodegenHash) {
        std::snprintf(text, sizeof text, "codegen hash %08x != host %08x", hash(), kCodegenHash);
        return drop(text);
    }
    PsxBiosHostTable table;
    psx_bios_module_fill_callbacks(&table);
    if (!init(overlay_loader_callbacks(), &table)) return drop("module init refused the callback tables");
    const PsxBiosBackend* b = backend();
    // Only the members needed for every dispatch are required. Null kernel body or patch range
    // tables, or a null is_entry, do not cause a rejection here.
    if (!b || !b->image || !b->dispatch || !b->dispatch_call) return drop("module descriptor incomplete");
    // Registration is the last step that can fail. The registry holds pointers into the module's
    // memory, so after success the library must not be closed.
    if (!psx_bios_register(b)) return drop("backend registry full");
    note("loaded %s (%s, CRC %08X)", path, b->image->image_id ? b->image->image_id : "?", b->image->crc32);
    return b;  // the module stays loaded for the life of the process
}

// Looks only for the file and does not open it, so a 1 here does not promise that acquire will
// accept the module without a rebuild.
int psx_bios_module_is_cached(const char* bios_path, const char* exe_dir) {
    std::vector<uint8_t> bytes;
    uint32_t crc = 0;
    if (!read_bios(bios_path, &bytes)) return 0;
    const PsxKnownBiosImage* known = identify(bytes, &crc);
    char module[1400];
    // The order of the tests matters: known is null for an unrecognised image and must be checked
    // before its token is read.
    return known && exe_dir && psx_bios_module_cache_path(exe_dir, known->token, crc, module, sizeof module) && is_regular(module) ? 1
                                                                                                                                  : 0;
}

// Everything that makes a module unusable elsewhere is part of the path, so differing builds never
// share a file. For token T and checksum 0x0000ABCD the path ends in
// "bm2_976cef21_f0/T_0000ABCD.so".
int psx_bios_module_cache_path(const char* exe_dir, const char* token, uint32_t crc, char* buf, size_t size) {
    if (!exe_dir || !token || !buf || !size) return 0;
    const int n = std::snprintf(buf, size, "%s/cache/bios/%s/bm%u_%08x_f%d/%s_%08X.so", exe_dir, overlay_loader_arch_abi(),
                                PSX_BIOS_MODULE_ABI, kCodegenHash, 0, token, crc);
    // snprintf returns the length the full text needs without its terminator, so a result equal to
    // size already means the path was cut.
    return n > 0 && size_t(n) < size ? 1 : 0;
}

const char* psx_bios_module_known_id(uint32_t crc, uint32_t size) {
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        if (k.crc32 == crc && k.size == size) return k.model_id;
    return nullptr;
}

// Probes the disk on each call and says nothing about a particular BIOS image, only whether a
// build could be attempted.
int psx_bios_module_supported(const char* exe_dir) {
    return psx_bios_bundled() && exe_dir && *exe_dir && probe_toolchain(exe_dir).usable ? 1 : 0;
}

// Clearing the callback also clears its context, so no stale pointer is kept. During a build the
// callback runs on the thread that called acquire, between reads of the child's output.
void psx_bios_module_set_progress(void (*fn)(void*, float, const char*), void* ctx) {
    s.progress_fn = fn;
    s.progress_ctx = fn ? ctx : nullptr;
}

// Points at the shared buffer, which the next note overwrites; copy the text to keep it.
const char* psx_bios_module_last_message(void) { return s.last_msg; }

void psx_bios_module_parse_progress(const char* raw) {
    while (*raw == ' ') ++raw;
    // Blank lines and lines containing this opcode text are dropped before they can replace the
    // message on display.
    if (!*raw || std::strstr(raw, "opcode 0x2F")) return;
    // Maps the start of an output line to a progress value. A null text means the line itself is
    // shown, so "dump: x" reports 0.05 with "dump: x", while "emit: x" reports 0.15 with the fixed
    // text.
    static const struct {
        const char* start;
        float fraction;
        const char* text;
    } kStages[] = {
        {"dump:", 0.05f, nullptr},
        {"emit:", 0.15f, "Recompiling your BIOS image…"},
        {"compile:", 0.30f, "Compiling the BIOS backend (this is the long step)…"},
        {"self-check:", 0.90f, "Checking the built backend…"},
        {"PSX_BIOS_MODULE_PUBLISHED", 1.0f, "BIOS backend ready."},
    };
    // Stays -1 when no stage matches, and is passed on like that: the callback must accept a
    // negative fraction together with a plain output line.
    float f = -1.0f;
    const char* text = nullptr;
    // No early exit is needed, because no prefix in the table is the start of another and so at
    // most one entry matches.
    for (const auto& k : kStages)
        if (!std::strncmp(raw, k.start, std::strlen(k.start))) f = k.fraction, text = k.text;
    if (!s.progress_fn) return;
    std::string line(raw);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.size() > 199) line.resize(199);
    // The text may point into the local string, so the callback has to copy it if it needs it
    // after returning.
    progress(f, text ? text : line.c_str());
}

}  // extern "C"
