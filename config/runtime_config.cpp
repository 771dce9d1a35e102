// Runtime tables of game.toml: [localization], [runtime] with its warm CD routes,
// [quivet_timing], [timing], [launcher] and [audio]; [video] and [controller] are read by
// video_config.cpp in the same pass. Called once per game.toml read, on the main thread.
#include "config/runtime_config.h"

#include "config/config_read.h"
#include "config/runtime_paths.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

using cfg::has;
using cfg::Value;

// Throwing abandons the whole read: `parse_runtime_block` returns its record at the very end, so a
// caller gets no half-filled configuration.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Both keys write the same field, so "default" beats "language" when the table has both.
void read_localization(const Value& t, RuntimeConfig& rc) {
    if (has(t, "language")) rc.language = cfg::str(t, "language");
    if (has(t, "default")) rc.language = cfg::str(t, "default");
    if (has(t, "languages") && t.at("languages").is_array()) {
        for (const Value& el : t.at("languages").as_array()) {
            // Entries that are not tables or have no code are dropped without an error, unlike the
            // range failures elsewhere in this reader. A missing label takes the code, so { code =
            // "fr" } is stored with the label "fr".
            if (!el.is_table() || !has(el, "code")) continue;
            RuntimeConfig::LanguageOption opt;
            opt.code = cfg::str(el, "code");
            opt.label = has(el, "label") ? cfg::str(el, "label") : opt.code;
            if (!opt.code.empty()) rc.languages.push_back(std::move(opt));
        }
    }
}

// Shared by the single [runtime.warm_cd_route] table and the array form; `ctx` names the source in
// messages. The route is built locally and appended after the last check, so a refused route does
// not reach `rc.warm_cd_routes`.
void read_warm_route(const Value& t, const std::string& ctx, RuntimeConfig& rc) {
    if (!has(t, "arm_lba") || !has(t, "lbas")) fail(ctx + " arm_lba and lbas are required");
    RuntimeConfig::WarmCdRoute route;
    const int64_t arm = cfg::integer(t, "arm_lba");
    // The range is tested on the 64-bit value before the cast, because 0x100000000 would otherwise
    // be cut to 0 and pass as an ordinary LBA.
    if (!cfg::in_range(arm, 0, 0x7FFFFFFF)) fail(fmt::format("{} arm_lba out of range: {}", ctx, arm));
    route.arm_lba = static_cast<int32_t>(arm);
    const toml::array& lbas = toml::find<toml::array>(t, "lbas");
    // The lower bound also supports the duplicate test below, which calls `front()` on this list
    // and on the stored ones; `front()` on an empty vector is undefined.
    if (lbas.empty() || lbas.size() > 64) fail(ctx + " lbas must contain 1..64 entries");
    for (const Value& el : lbas) {
        const int64_t lba = el.as_integer();
        if (!cfg::in_range(lba, 0, 0x7FFFFFFF)) fail(fmt::format("{} LBA out of range: {}", ctx, lba));
        route.lbas.push_back(static_cast<int32_t>(lba));
    }
    if (has(t, "instant_max_per_frame")) {
        const int64_t v = cfg::integer(t, "instant_max_per_frame");
        if (!cfg::in_range(v, 1, 4096))
            fail(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", ctx, v));
        route.instant_max_per_frame = static_cast<int32_t>(v);
    }
    // Two routes clash when both the arm LBA and the first listed LBA agree. Arm 100 with lbas
    // [200, 201] clashes with arm 100 and [200, 300], but not with arm 100 and [201].
    for (const auto& other : rc.warm_cd_routes) {
        if (other.arm_lba == route.arm_lba && other.lbas.front() == route.lbas.front())
            fail(fmt::format("{} duplicates route arm {} / first LBA {}", ctx, route.arm_lba,
                             route.lbas.front()));
    }
    rc.warm_cd_routes.push_back(std::move(route));
}

// An empty text is accepted. Both slash kinds separate folders here and a drive prefix such as
// "C:" is refused, although a Linux path would take the backslash and the colon as ordinary
// characters.
void check_persist_dir(const std::string& dir) {
    static const char* const kKey = "runtime.overlay_capture_persist_dir";
    if (dir.find('\0') != std::string::npos) fail(fmt::format("{} must not contain a NUL byte", kKey));
    if (dir.empty()) return;
    const bool rooted = dir[0] == '/' || dir[0] == '\\';
    const bool drive = dir.size() >= 2 && std::isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':';
    if (rooted || drive) fail(fmt::format("{} must be project-relative", kKey));
    // Walks the text folder by folder. "cap/../x" yields "cap", then "..", and fails; "cap/..x"
    // passes because the whole piece is compared. A trailing slash gives one last empty piece,
    // with `start` equal to the size, which `compare` still accepts.
    size_t start = 0;
    while (start <= dir.size()) {
        size_t end = dir.find_first_of("/\\", start);
        if (end == std::string::npos) end = dir.size();
        if (dir.compare(start, end - start, "..") == 0 && end - start == 2)
            fail(fmt::format("{} must stay inside the project", kKey));
        start = end + 1;
    }
}

void read_runtime(const Value& t, const fs::path& project_root, RuntimeConfig& rc) {
    if (has(t, "language")) rc.language = cfg::str(t, "language");
    // Port 0 is accepted, so `has_debug_port` is what tells a configured 0 from an absent key.
    // Value and flag are set after the range check.
    if (has(t, "debug_port")) {
        const int64_t v = cfg::integer(t, "debug_port");
        if (!cfg::in_range(v, 0, 65535)) fail(fmt::format("[runtime] debug_port out of range (0..65535): {}", v));
        rc.debug_port = static_cast<uint16_t>(v);
        rc.has_debug_port = true;
    }
    if (has(t, "window_title")) {
        rc.window_title = cfg::str(t, "window_title");
        rc.has_window_title = true;
    }
    if (has(t, "controller")) {
        // Lower-cased before the comparison, so "DualShock" is accepted and stored as "dualshock".
        rc.controller = cfg::lower(cfg::str(t, "controller"));
        if (rc.controller != "digital" && rc.controller != "dualshock")
            fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'", rc.controller));
        rc.has_controller = true;
    }
    if (has(t, "memcard_dir")) {
        // A relative folder is joined to the project root; an absolute one is kept as written.
        rc.memcard_dir = host_resolve(project_root, cfg::str(t, "memcard_dir"));
        rc.has_memcard_dir = true;
    }
    if (has(t, "disc_speed")) {
        rc.disc_speed = cfg::str(t, "disc_speed");
        rc.has_disc_speed = true;
    }
    if (has(t, "instant_max_per_frame")) {
        const int64_t v = cfg::integer(t, "instant_max_per_frame");
        if (!cfg::in_range(v, 1, 4096))
            fail(fmt::format("[runtime] instant_max_per_frame out of range (1..4096): {}", v));
        rc.instant_max_per_frame = static_cast<uint32_t>(v);
        rc.has_instant_max_per_frame = true;
    }
    if (has(t, "warm_cd_route")) {
        const Value& route = t.at("warm_cd_route");
        // Called for its type error alone, so a value that is no table fails before the
        // deprecation warning is printed.
        route.as_table();
        std::fputs("ambertide: warning: [runtime.warm_cd_route] is deprecated; use "
                   "[[runtime.warm_cd_routes]]\n",
                   stderr);
        // The single route goes in first and the array below appends to the same list. An array
        // entry that repeats it is therefore refused as a duplicate, and the two forms together
        // can give 17 routes.
        read_warm_route(route, "[runtime.warm_cd_route]", rc);
    }
    if (has(t, "warm_cd_routes")) {
        const Value& routes = t.at("warm_cd_routes");
        if (!routes.is_array() || routes.as_array().empty() || routes.as_array().size() > 16)
            fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
        const toml::array& list = routes.as_array();
        for (size_t i = 0; i < list.size(); i++) {
            if (!list[i].is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
            read_warm_route(list[i], fmt::format("[[runtime.warm_cd_routes]] entry {}", i), rc);
        }
    }
    // These switches share one loop. An absent key leaves the initializer from the header, which
    // is true for some of them, so a missing key does not mean false.
    const std::pair<const char*, bool*> flags[] = {
        {"fast_boot", &rc.fast_boot},
        {"openbios", &rc.openbios},
        {"bios_hle", &rc.bios_hle},
        {"bios_hle_keep_intro", &rc.bios_hle_keep_intro},
        {"hide_hidden_mod_features", &rc.hide_hidden_mod_features},
        {"hle_scheduler", &rc.hle_scheduler},
        {"overlay_cache", &rc.overlay_cache},
        {"overlay_capture_history", &rc.overlay_capture_history},
    };
    for (const auto& [key, field] : flags) {
        if (has(t, key)) *field = cfg::boolean(t, key);
    }
    if (has(t, "overlay_capture_persist_dir")) {
        rc.overlay_capture_persist_dir = cfg::str(t, "overlay_capture_persist_dir");
        check_persist_dir(rc.overlay_capture_persist_dir);
    }
    if (has(t, "turbo_loads")) {
        rc.turbo_loads = cfg::boolean(t, "turbo_loads");
        rc.has_turbo_loads = true;
    }
    if (has(t, "offer_turbo_loads")) {
        rc.offer_turbo_loads = cfg::boolean(t, "offer_turbo_loads");
        rc.has_offer_turbo_loads = true;
    }
    if (has(t, "turbo_audio_sink")) rc.turbo_audio_sink = cfg::boolean(t, "turbo_audio_sink");
    if (has(t, "idle_skip_store_counters"))
        rc.idle_skip_store_counters = cfg::boolean(t, "idle_skip_store_counters");
    if (has(t, "idle_skip_store_counter_sites"))
        rc.idle_skip_store_counter_sites = cfg::hex_list(t, "idle_skip_store_counter_sites",
                                                         "runtime.idle_skip_store_counter_sites");
    if (has(t, "idle_skip")) rc.idle_skip = cfg::boolean(t, "idle_skip");
    if (has(t, "overlay_autocompile_cmd")) {
        rc.overlay_autocompile_cmd = cfg::str(t, "overlay_autocompile_cmd");
        // An empty command counts as not configured and leaves the flag false. This differs from
        // window_title, where an empty string still sets its flag.
        rc.has_overlay_autocompile_cmd = !rc.overlay_autocompile_cmd.empty();
    }
    if (has(t, "overlay_autocompile_cmd_tcc")) {
        rc.overlay_autocompile_cmd_tcc = cfg::str(t, "overlay_autocompile_cmd_tcc");
        rc.has_overlay_autocompile_cmd_tcc = !rc.overlay_autocompile_cmd_tcc.empty();
    }
    if (has(t, "overlay_backend")) rc.overlay_backend = cfg::str(t, "overlay_backend");
    if (has(t, "overlay_region_floor")) {
        const Value& v = t.at("overlay_region_floor");
        uint32_t floor = 0;
        if (v.is_string()) {
            floor = parse_hex(v.as_string().str, "runtime.overlay_region_floor");
        } else {
            // The integer form needs its own 32-bit test: 0x100010000 would be cut to 0x10000 by
            // the cast and then pass the physical limits below.
            const int64_t n = v.as_integer();
            if (!cfg::in_range(n, 0, 0xFFFFFFFFu))
                fail(fmt::format("[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF "
                                 "physical, KSEG0/KSEG1 prefix allowed): {}",
                                 n));
            floor = static_cast<uint32_t>(n);
        }
        // Masking drops the top three address bits, so the limits apply to the physical address:
        // 0x80010000 gives 0x10000 and passes, 0x8000F000 gives 0xF000 and fails. The unmasked
        // value is what gets stored, so code that uses the field must expect a KSEG0 or KSEG1
        // prefix.
        const uint32_t phys = floor & 0x1FFFFFFFu;
        if (phys < 0x10000u || phys > 0x7FFFFFu)
            fail(fmt::format("[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF "
                             "physical, KSEG0/KSEG1 prefix allowed): 0x{:08X}",
                             floor));
        rc.overlay_region_floor = floor;
        rc.has_overlay_region_floor = true;
    }
    if (has(t, "overlay_native_block"))
        rc.overlay_native_block =
            cfg::hex_list(t, "overlay_native_block", "runtime.overlay_native_block");
}

void read_quivet_timing(const Value& t, RuntimeConfig& rc) {
    // Set before any key is looked at, so an empty [quivet_timing] table still counts as present.
    // The mode text is lower-cased but not compared with a list of modes here.
    rc.quivet_timing_present = true;
    if (has(t, "mode")) rc.quivet_mode = cfg::lower(cfg::str(t, "mode"));
    const std::pair<const char*, uint32_t*> extras[] = {{"extra_early", &rc.quivet_extra_early},
                                                        {"extra_late", &rc.quivet_extra_late}};
    for (const auto& [key, field] : extras) {
        if (!has(t, key)) continue;
        const int64_t v = cfg::integer(t, key);
        if (!cfg::in_range(v, 0, 60)) fail(fmt::format("[quivet_timing] {} out of range (0..60): {}", key, v));
        *field = static_cast<uint32_t>(v);
    }
}

CycleScaleGatePredicate read_gate_predicate(const Value& t) {
    t.as_table();
    // Reads one 32-bit field. Testing the signed 64-bit value first keeps -1 or 0x100000000 from
    // wrapping into a plausible address or mask.
    auto word = [&](const char* key) {
        const int64_t v = cfg::integer(t, key);  // addr and value: toml11's missing-key error
        if (!cfg::in_range(v, 0, 0xFFFFFFFFu))
            fail(fmt::format("[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF", key));
        return static_cast<uint32_t>(v);
    };
    CycleScaleGatePredicate p;
    p.addr = word("addr");
    if (has(t, "size")) p.size = word("size");
    if (has(t, "mask")) p.mask = word("mask");
    p.value = word("value");
    // `size_ok` comes first in the test below because the modulo would divide by zero for size 0.
    // The address mask covers bits 23 to 28 and ignores the top three, so 0x80012340 passes and
    // 0x1F800000 fails. With size 4, 0x80012342 is refused as unaligned; with size 2 it is
    // accepted.
    const bool size_ok = p.size == 1 || p.size == 2 || p.size == 4;
    if (!size_ok || p.addr % p.size != 0 || (p.addr & 0x1F800000u) != 0)
        fail("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
    return p;
}

void read_timing(const Value& t, RuntimeConfig& rc) {
    if (has(t, "guest_cycle_scale")) {
        const int64_t v = cfg::integer(t, "guest_cycle_scale");
        if (!cfg::in_range(v, 1, 64)) fail("[timing] guest_cycle_scale must be 1..64");
        rc.guest_cycle_scale = static_cast<uint32_t>(v);
    }
    if (has(t, "guest_cycle_scale_gated")) rc.guest_cycle_scale_gated = cfg::boolean(t, "guest_cycle_scale_gated");
    if (has(t, "guest_cycle_scale_batch")) rc.guest_cycle_scale_batch = cfg::boolean(t, "guest_cycle_scale_batch");
    // This return ends the function, so a new [timing] key has to be read above it.
    if (!has(t, "guest_cycle_scale_gate")) return;
    const Value& gate = t.at("guest_cycle_scale_gate");
    // A single table gives one predicate. An array gives up to 8 in file order, and an empty array
    // gives none.
    if (gate.is_array()) {
        const toml::array& list = gate.as_array();
        if (list.size() > 8) fail("[timing] guest_cycle_scale_gate: at most 8 predicates");
        for (const Value& el : list) rc.guest_cycle_scale_gate.push_back(read_gate_predicate(el));
    } else {
        rc.guest_cycle_scale_gate.push_back(read_gate_predicate(gate));
    }
}

void read_audio(const Value& t, RuntimeConfig& rc) {
    if (has(t, "buffer_ms")) {
        const int64_t v = cfg::integer(t, "buffer_ms");
        if (!cfg::in_range(v, 30, 500)) fail(fmt::format("[audio] buffer_ms out of range (30..500): {}", v));
        rc.buffer_ms = static_cast<uint32_t>(v);
    }
    if (has(t, "spu_hq")) rc.spu_hq = cfg::boolean(t, "spu_hq");
}

// A present table of another TOML type is toml11's type error; an absent one gives defaults.
const Value* table_of(const Value& root, const char* key) {
    // The result points into `root` and is valid no longer than that value; null means the table
    // is absent.
    if (!has(root, key)) return nullptr;
    const Value& t = root.at(key);
    t.as_table();
    return &t;
}

}  // namespace

// The record starts fresh, which lets the readers append to its vectors without clearing them.
// [localization] has to be read before [runtime], whose "language" key writes the same field and
// is meant to win when both are given.
RuntimeConfig parse_runtime_block(const toml::value& root, const fs::path& project_root) {
    RuntimeConfig rc;
    if (const Value* t = table_of(root, "localization")) read_localization(*t, rc);
    if (const Value* t = table_of(root, "runtime")) read_runtime(*t, project_root, rc);
    if (const Value* t = table_of(root, "quivet_timing")) read_quivet_timing(*t, rc);
    if (const Value* t = table_of(root, "timing")) read_timing(*t, rc);
    if (const Value* t = table_of(root, "video")) parse_video_table(*t, project_root, rc);
    if (const Value* t = table_of(root, "launcher")) {
        if (has(*t, "quick_controls")) rc.quick_controls = cfg::boolean(*t, "quick_controls");
    }
    if (const Value* t = table_of(root, "audio")) read_audio(*t, rc);
    if (const Value* t = table_of(root, "controller")) parse_controller_table(*t, rc);
    return rc;
}

}  // namespace AmbertideV4
