// game.toml reader: the reading order, the [game] table (with [program] and the [set] form),
// [netplay], [recompiler] with its patches and lists, [video].offer_vulkan, [data_shards] and
// [load_accel.vsync_query]. The runtime tables are read by runtime_config.cpp. Main thread only.
#include "config/config_loader.h"

#include "config/config_read.h"
#include "config/project_paths.h"
#include "config/ps1_exe_parser.h"
#include "config/runtime_paths.h"
#include "platform/text_number.h"

#include <fmt/format.h>

#include <cctype>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

using cfg::has;
using cfg::Value;

// Drops the top three bits, which select the segment: 0x80010000 and 0xA0010000 both become
// 0x00010000.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
// Bits that must be clear in a word address in main RAM. Bits 0 and 1 catch misalignment, as in
// 0x80010002, and bits 23 to 28 catch addresses such as 0x1F801000. The top three bits are not
// tested, so segment aliases pass.
constexpr uint32_t kNotMainRamWord = 0x1F800003u;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Everything the table readers share while one file is read.
struct Reader {
    // Both are references, so the parsed document and the config must outlive the Reader. It
    // exists for one read_game_config call.
    const Value& root;
    GameConfig& gc;
    // True when the file has a [set] table. It makes the executable, the load values, the seeds
    // and the whole [recompiler] table optional.
    bool set_form = false;
    std::string path_text;  // config_path as narrow text, for messages
    std::string exe_text;   // [game] exe/rom as written, for the default out_stem
    // Null until read_recompiler_table has run. read_recompiler_lists dereferences it untested, so
    // that order must stay.
    const Value* recompiler = nullptr;

    // Depends on gc.project_root, which has to be filled in before the first table is read.
    fs::path resolve(const std::string& text) const { return host_resolve(gc.project_root, text); }
};

// No [recompiler] in the set form reads like an empty one; built once for the process.
const Value& no_recompiler_table() {
    // Static because Reader keeps a pointer to the result after this function has returned.
    static const Value table{toml::table{}};
    return table;
}

// A relative path is completed from the current directory. The file need not exist for this, as
// load_game_config checks that afterwards.
fs::path make_config_path(const fs::path& path) {
    if (host_path_is_absolute(path)) return path;
    return fs::absolute(path);
}

// An absent key leaves the list as it is, while a key with an empty list is an error, so the two
// cannot be confused. Digests are stored in lower case, which lets later comparisons be plain text
// matches.
void read_digest_list(const Value& game, const char* key, std::vector<std::string>& out) {
    if (!has(game, key)) return;
    std::vector<std::string> list = cfg::str_list(game, key);
    if (list.empty()) fail(fmt::format("game.{} must not be empty", key));
    for (std::string& digest : list) {
        const bool ok = digest.size() == 64 && text_is_hex(digest);
        if (!ok) fail(fmt::format("game.{} requires 64 hexadecimal characters per hash", key));
        out.push_back(cfg::lower(digest));
    }
}

// Each load value is settled on its own: the written key wins, then the EXE header, then a
// default. For the load address and the text size, that default exists only in the set form, and
// other files fail.
void read_game_table(Reader& r, const Value& game) {
    GameConfig& gc = r.gc;
    if (has(game, "name")) {
        gc.name = cfg::str(game, "name");
    } else if (r.set_form && has(r.root.at("set"), "title")) {
        gc.name = cfg::str(r.root.at("set"), "title");
    } else {
        gc.name = cfg::str(game, "name");  // toml11's missing-key error
    }
    if (has(game, "id")) gc.id = cfg::str(game, "id");
    if (has(game, "region")) gc.region = cfg::str(game, "region");
    if (has(game, "players")) gc.players = static_cast<int32_t>(cfg::integer(game, "players"));

    // "exe" wins when both keys are present, and either one ends up in gc.exe. In the set form
    // both may be missing, and then exe_text stays empty.
    if (has(game, "exe")) {
        r.exe_text = cfg::str(game, "exe");
    } else if (has(game, "rom")) {
        r.exe_text = cfg::str(game, "rom");
    } else if (!r.set_form) {
        fail(fmt::format("{}: [game] missing 'exe' or 'rom' field", r.path_text));
    }
    if (!r.exe_text.empty()) gc.exe = r.resolve(r.exe_text);

    // Absent load values come from the EXE header; an unreadable EXE only leaves them undetected.
    bool detected = false;
    uint32_t det_load = 0, det_entry = 0, det_size = 0, det_stack = 0;
    // The header is read as soon as one of the four values is missing. A table that writes all
    // four never needs the executable at this point.
    if (!(has(game, "load_address") && has(game, "entry_pc") && has(game, "text_size") &&
          has(game, "stack_base"))) {
        std::string ignored;
        if (auto exe = Ambertide::PS1ExeParser::parse_file(gc.exe, ignored)) {
            detected = true;
            det_load = exe->header.load_address;
            det_entry = exe->header.entry_pc;
            // Rounds up to a multiple of 4096: 0x1234 becomes 0x2000, and 0x2000 stays as it is. A
            // text_size written in the file is not rounded.
            det_size = (exe->header.text_size + 4095u) & ~4095u;
            det_stack = exe->header.stack_base;
        }
    }

    if (has(game, "load_address")) {
        gc.load_address = cfg::hex(game, "load_address", "game.load_address");
    } else if (detected) {
        gc.load_address = det_load;
    } else if (r.set_form) {
        gc.load_address = 0x80010000u;
    } else {
        fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
    }
    if (has(game, "entry_pc")) {
        gc.entry_pc = cfg::hex(game, "entry_pc", "game.entry_pc");
    } else {
        // Falls back on gc.load_address, so the load address has to be settled first. Without a
        // header, execution is taken to start at the first loaded byte.
        gc.entry_pc = detected ? det_entry : gc.load_address;
    }
    if (has(game, "text_size")) {
        gc.text_size = cfg::hex(game, "text_size", "game.text_size");
    } else if (detected) {
        gc.text_size = det_size;
    } else if (r.set_form) {
        gc.text_size = 0;
    } else {
        fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
    }
    if (has(game, "stack_base")) {
        // A zero stack base in the header counts as not given. The default lies 16 bytes below
        // 0x80200000, the end of the 2 MiB main RAM.
        gc.stack_base = cfg::hex(game, "stack_base", "game.stack_base");
    } else if (detected && det_stack != 0) {
        gc.stack_base = det_stack;
    } else {
        gc.stack_base = 0x801FFFF0u;
    }

    // "discs" wins over "disc". The single form becomes a list of one, so code after this point
    // only has to look at gc.discs.
    if (has(game, "discs")) {
        for (const std::string& d : cfg::str_list(game, "discs")) gc.discs.push_back(r.resolve(d));
    } else if (has(game, "disc")) {
        gc.discs.push_back(r.resolve(cfg::str(game, "disc")));
    }
    if (has(game, "disc_serials")) gc.disc_serials = cfg::str_list(game, "disc_serials");
    if (has(game, "program_discs")) {
        const auto list = cfg::int_list(game, "program_discs");
        std::set<int64_t> seen;
        // Positions are checked against gc.discs, so this must follow the disc keys. With three
        // discs, [1, 3] is accepted, while 0, 4 or a second 1 fails. With no discs every entry
        // fails. The stored numbers stay 1-based.
        const int64_t count = static_cast<int64_t>(gc.discs.size());
        for (int64_t entry : list) {
            if (entry < 1 || entry > count || !seen.insert(entry).second) {
                fail(fmt::format("[game] program_discs must list distinct 1-based positions in "
                                 "[game] discs; got {} with {} disc(s)",
                                 entry, count));
            }
            gc.program_discs.push_back(static_cast<int32_t>(entry));
        }
    }
    if (has(game, "disc_crc")) {
        gc.disc_crc = cfg::hex(game, "disc_crc", "game.disc_crc");
        // The flag tells a written CRC of 0 from an absent key, which the number alone could not
        // do.
        gc.has_disc_crc = true;
    }
    if (has(game, "disc_sha1")) gc.disc_sha1 = cfg::lower(cfg::str(game, "disc_sha1"));
    read_digest_list(game, "required_disc_sha256", gc.required_disc_sha256);
    read_digest_list(game, "required_disc_fps", gc.required_disc_fps);
}

// The viewport keys depend on one another: local_viewport is read first because the later checks
// test it, and the renderer comes before the check of the width sites.
void read_netplay_table(GameConfig& gc, const Value& np) {
    if (has(np, "content_negotiation")) gc.content_negotiation = cfg::boolean(np, "content_negotiation");
    if (has(np, "require_cue")) gc.require_cue = cfg::boolean(np, "require_cue");
    if (has(np, "required_tracks"))
        gc.required_tracks = static_cast<int32_t>(cfg::integer(np, "required_tracks"));
    if (has(np, "required_leadout_lba")) {
        gc.required_leadout_lba = static_cast<int32_t>(cfg::integer(np, "required_leadout_lba"));
        // A separate flag again, so that a required value of 0 still counts as set.
        gc.has_required_leadout_lba = true;
    }
    if (has(np, "required_disc_fp")) gc.required_disc_fp = cfg::lower(cfg::str(np, "required_disc_fp"));
    if (has(np, "required_disc_fps")) {
        // Kept apart from the list that the key of the same name fills in [game].
        for (const std::string& fp : cfg::str_list(np, "required_disc_fps"))
            gc.netplay_required_disc_fps.push_back(cfg::lower(fp));
    }
    if (has(np, "local_viewport")) {
        gc.local_viewport = cfg::lower(cfg::str(np, "local_viewport"));
        // An empty text passes here but leaves the viewport unset, so the keys below that require
        // local_viewport still fail.
        if (!gc.local_viewport.empty() && gc.local_viewport != "vertical_split")
            fail(fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'",
                             gc.local_viewport));
    }
    if (has(np, "local_viewport_aspect")) {
        gc.local_viewport_aspect = cfg::lower(cfg::str(np, "local_viewport_aspect"));
        const std::string& a = gc.local_viewport_aspect;
        // An empty aspect is treated like an absent one and does not require local_viewport.
        if (!a.empty()) {
            if (a != "16:9" && a != "21:9" && a != "fixed" && a != "adaptive")
                fail(fmt::format("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", "
                                 "\"fixed\", or \"adaptive\", got '{}'",
                                 a));
            if (gc.local_viewport.empty()) fail("[netplay] local_viewport_aspect requires local_viewport");
        }
    }
    if (has(np, "local_viewport_width_sites"))
        gc.local_viewport_width_sites =
            cfg::hex_list(np, "local_viewport_width_sites", "netplay.local_viewport_width_sites");
    if (has(np, "local_viewport_renderer")) {
        gc.local_viewport_renderer = cfg::lower(cfg::str(np, "local_viewport_renderer"));
        const std::string& v = gc.local_viewport_renderer;
        // Unlike the aspect, an empty renderer is refused, since it is neither of the two names.
        if (v != "native_wide" && v != "projection")
            fail(fmt::format("[netplay] local_viewport_renderer must be \"native_wide\" or "
                             "\"projection\", got '{}'",
                             v));
        if (gc.local_viewport.empty()) fail("[netplay] local_viewport_renderer requires local_viewport");
    }
    const auto& sites = gc.local_viewport_width_sites;
    // Tested outside the key's own block, since the outcome also rests on the renderer read just
    // before. An empty list asks for nothing and passes with either renderer.
    if (!sites.empty()) {
        if (gc.local_viewport_renderer != "projection")
            fail("[netplay] local_viewport_width_sites requires projection renderer");
        if (sites.size() > 16) fail("[netplay] local_viewport_width_sites supports at most 16 sites");
        std::set<uint32_t> seen;
        for (uint32_t site : sites) {
            if (site & kNotMainRamWord)
                fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
            // Compared without the segment bits, so 0x80012340 and 0xA0012340 are duplicates. The
            // address is still kept as written.
            if (!seen.insert(site & kPhysMask).second)
                fail("[netplay] duplicate local_viewport_width_sites address");
        }
    }
    const bool has_addr = has(np, "local_viewport_state_addr");
    const bool has_values = has(np, "local_viewport_state_values");
    // Fails when just one of the two keys is present. After this test has_addr speaks for both, so
    // the values are read below without a check of their own.
    if (has_addr != has_values)
        fail("[netplay] local_viewport_state_addr and local_viewport_state_values must be set together");
    if (has_addr) {
        if (gc.local_viewport.empty()) fail("[netplay] local_viewport_state_addr requires local_viewport");
        gc.local_viewport_state_addr =
            cfg::hex(np, "local_viewport_state_addr", "netplay.local_viewport_state_addr");
        gc.local_viewport_state_values =
            cfg::hex_list(np, "local_viewport_state_values", "netplay.local_viewport_state_values");
        if (gc.local_viewport_state_values.empty())
            fail("[netplay] local_viewport_state_values must not be empty");
    }
}

// Runs after read_game_table, whose exe_text supplies the default output stem, and before
// read_recompiler_lists, which uses the table pointer set here.
void read_recompiler_table(Reader& r) {
    GameConfig& gc = r.gc;
    if (has(r.root, "recompiler")) {
        r.recompiler = &r.root.at("recompiler");
        r.recompiler->as_table();  // a non-table [recompiler] is toml11's type error
    } else if (r.set_form) {
        r.recompiler = &no_recompiler_table();
    } else {
        fail(fmt::format("{}: missing [recompiler] block", r.path_text));
    }
    const Value& rc = *r.recompiler;

    if (has(rc, "seeds")) {
        gc.seeds = r.resolve(cfg::str(rc, "seeds"));
    } else if (!r.set_form) {
        fail(fmt::format("{}: [recompiler] missing 'seeds' field", r.path_text));
    }
    if (has(rc, "bios_thunks")) gc.bios_thunks = r.resolve(cfg::str(rc, "bios_thunks"));
    if (has(rc, "bios_config")) gc.bios_config = r.resolve(cfg::str(rc, "bios_config"));
    // The default folder goes through the same resolve step as a written one, so both are placed
    // by the project root.
    gc.out_dir = r.resolve(has(rc, "out_dir") ? cfg::str(rc, "out_dir") : std::string("generated"));
    if (has(rc, "strict")) gc.strict = cfg::boolean(rc, "strict");
    if (has(rc, "discovery")) gc.discovery = cfg::str(rc, "discovery");
    // Runs even when the key is absent, so the default in GameConfig must itself be one of these
    // two names.
    if (gc.discovery != "whole-image" && gc.discovery != "reachable")
        fail(fmt::format("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", r.path_text));
    if (has(rc, "out_stem")) {
        gc.out_stem = cfg::str(rc, "out_stem");
    } else {
        // The text as written may use either separator (files are shared with Windows hosts).
        const size_t sep = r.exe_text.find_last_of("/\\");
        // Only the file name goes on: "disc/MAIN.EXE" and "disc\MAIN.EXE" both pass "MAIN.EXE" to
        // derive_out_stem. Text without a separator is passed whole.
        gc.out_stem = derive_out_stem(sep == std::string::npos ? r.exe_text : r.exe_text.substr(sep + 1));
    }

    if (!has(rc, "patch")) return;
    // Two sets, because a patch must be unique in two ways: by its id, and by the physical word it
    // changes.
    std::set<std::string> ids;
    std::set<uint32_t> physical;
    for (const Value& el : toml::find<toml::array>(rc, "patch")) {
        RecompilerPatch p;
        p.id = cfg::str(el, "id");
        p.address = cfg::hex(el, "address", "recompiler.patch.address");
        p.expected = cfg::hex(el, "expected", "recompiler.patch.expected");
        p.replacement = cfg::hex(el, "replacement", "recompiler.patch.replacement");
        if (has(el, "note")) p.note = cfg::str(el, "note");
        // The id is checked first because the messages below use it to name the patch.
        if (p.id.empty()) fail("recompiler.patch.id must not be empty");
        if (p.address % 4 != 0)
            fail(fmt::format("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned",
                             r.path_text, p.id, p.address));
        if (!ids.insert(p.id).second)
            fail(fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", r.path_text, p.id));
        if (!physical.insert(p.address & kPhysMask).second)
            fail(fmt::format("{}: duplicate [[recompiler.patch]] physical address 0x{:08X} "
                             "(KUSEG/KSEG aliases are one site)",
                             r.path_text, p.address & kPhysMask));
        // Moves the patch away, so it has to stay the last use of p in the loop.
        gc.patches.push_back(std::move(p));
    }
}

void read_recompiler_lists(Reader& r) {
    GameConfig& gc = r.gc;
    const Value& rc = *r.recompiler;
    if (has(rc, "mod_instruction_sites")) {
        gc.mod_instruction_sites =
            cfg::hex_list(rc, "mod_instruction_sites", "recompiler.mod_instruction_sites");
        for (uint32_t site : gc.mod_instruction_sites) {
            // The mask ignores the top three bits, so 0xC0010000 would pass it. The upper limit is
            // what refuses that address.
            if (site > 0xBFFFFFFFu || (site & kNotMainRamWord))
                fail("mod instruction site must be aligned main RAM");
        }
    }
    if (has(rc, "mod_function_entry_funcs"))
        gc.mod_function_entry_funcs =
            cfg::hex_list(rc, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs");
    if (has(rc, "hot_funcs")) gc.hot_funcs = cfg::hex_list(rc, "hot_funcs", "recompiler.hot_funcs");
    if (has(rc, "load_charge_batch")) gc.load_charge_batch = cfg::boolean(rc, "load_charge_batch");
    if (has(rc, "load_charge_batch_funcs"))
        gc.load_charge_batch_funcs =
            cfg::hex_list(rc, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs");
    // With batching on and no list of its own, the hot functions are used, so hot_funcs must
    // already be read. A written list is kept as it is, whatever the flag says.
    if (gc.load_charge_batch_funcs.empty() && gc.load_charge_batch)
        gc.load_charge_batch_funcs = gc.hot_funcs;
}

void read_data_shards(Reader& r) {
    if (!cfg::has_table(r.root, "data_shards")) return;
    const Value& ds = r.root.at("data_shards");
    if (has(ds, "funcs")) r.gc.data_shard_funcs = cfg::hex_list(ds, "funcs", "data_shards.funcs");
}

// The five addresses in kUnit form one unit: all are given or none. With none of them the function
// returns early, so the event_horizon keys are not read either.
void read_vsync_query(Reader& r) {
    if (!cfg::has_table(r.root, "load_accel")) return;
    const Value& la = r.root.at("load_accel");
    if (!cfg::has_table(la, "vsync_query")) return;
    const Value& vq = la.at("vsync_query");
    static const char* const kUnit[] = {"func", "counter_addr", "gpustat_ptr_addr",
                                        "timer1_ptr_addr", "timer1_cache_addr"};
    int count = 0;
    // Counts only which keys are present. Their values are parsed after the count is known to be
    // five, so an incomplete set is reported before a badly written address.
    for (const char* key : kUnit) count += has(vq, key) ? 1 : 0;
    if (count == 0) return;
    if (count < 5)
        fail(fmt::format("{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, "
                         "timer1_ptr_addr, and timer1_cache_addr must be set together",
                         r.path_text));
    GameConfig& gc = r.gc;
    gc.vsync_query_func = cfg::hex(vq, "func", "load_accel.vsync_query.func");
    gc.vsync_query_counter_addr = cfg::hex(vq, "counter_addr", "load_accel.vsync_query.counter_addr");
    gc.vsync_query_gpustat_ptr_addr =
        cfg::hex(vq, "gpustat_ptr_addr", "load_accel.vsync_query.gpustat_ptr_addr");
    gc.vsync_query_timer1_ptr_addr =
        cfg::hex(vq, "timer1_ptr_addr", "load_accel.vsync_query.timer1_ptr_addr");
    gc.vsync_query_timer1_cache_addr =
        cfg::hex(vq, "timer1_cache_addr", "load_accel.vsync_query.timer1_cache_addr");
    if (has(vq, "event_horizon_sites"))
        gc.event_horizon_sites =
            cfg::hex_list(vq, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites");
    if (has(vq, "event_horizon_extra_sites"))
        gc.event_horizon_extra_sites = cfg::hex_list(
            vq, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites");
    if (has(vq, "event_horizon_any")) gc.event_horizon_any = cfg::boolean(vq, "event_horizon_any");
}

}  // namespace

GameConfig::~GameConfig() = default;

// The field name serves only the message, so callers pass the full dotted key to let a reader of
// the error find the entry.
uint32_t parse_hex(const std::string& text, const std::string& field) {
    // Read as strtoul would, but a value past 32 bits is an error rather than a wrap.
    const TextNumber n = text_read_hex(text, 0xFFFFFFFFu);
    // Testing the digit count tells text without any number from a written 0, as the value is no
    // help there. "100000000" needs 33 bits and fails as an overflow.
    if (n.digits == 0 || n.overflow)
        throw std::runtime_error(fmt::format("config field '{}': expected hex string, got '{}' ({})",
                                             field, text, "stoul"));
    return static_cast<uint32_t>(n.value);
}

// The config path and the project root are filled in before read_game_config, which relies on
// both. Every failure leaves as an exception, so no half-read config is returned.
GameConfig load_game_config(const fs::path& path) {
    GameConfig gc;
    gc.config_path = make_config_path(path);
    const std::string path_text = gc.config_path.string();
    // Checked ahead of the parser, so a wrong path gets this message instead of a parser error.
    if (!fs::exists(gc.config_path)) fail(fmt::format("game config not found: {}", path_text));
    gc.project_root = find_project_root(gc.config_path);

    Value root;
    try {
        // Only syntax errors are caught and given the file path. Other exceptions pass through
        // unchanged.
        root = parse_toml_file(gc.config_path);
    } catch (const toml::syntax_error& e) {
        fail(fmt::format("TOML syntax error in {}: {}", path_text, e.what()));
    }

    read_game_config(root, gc);
    return gc;
}

// Works on an already parsed document. The caller must have set gc.config_path and
// gc.project_root, since messages and path resolution use them. If it throws, gc may be partly
// filled and should be dropped.
void read_game_config(const toml::value& root, GameConfig& gc) {
    const std::string path_text = gc.config_path.string();
    Reader r{root, gc, cfg::has_table(root, "set"), path_text, std::string(), nullptr};

    const Value* game = nullptr;
    // [game] wins when both tables are present. [program] is read with the same keys and the same
    // rules.
    if (has(root, "game")) {
        game = &root.at("game");
    } else if (has(root, "program")) {
        game = &root.at("program");
    } else {
        fail(fmt::format("{}: missing [game] (or [program]) block", path_text));
    }
    // The result is unused. The call is there to raise a type error when the entry is not a table,
    // before its keys are looked up.
    game->as_table();
    read_game_table(r, *game);
    if (has(root, "netplay")) {
        root.at("netplay").as_table();
        read_netplay_table(gc, root.at("netplay"));
    }
    read_recompiler_table(r);
    if (cfg::has_table(root, "video") && has(root.at("video"), "offer_vulkan"))
        gc.offer_vulkan = cfg::boolean(root.at("video"), "offer_vulkan");
    read_data_shards(r);
    // Separate from read_recompiler_table, though it reads the same table, so the offer_vulkan and
    // data shard keys come in between. With several mistakes in a file, this order decides which
    // is reported.
    read_recompiler_lists(r);
    read_vsync_query(r);
    read_widescreen_tables(root, path_text, gc);
    // Relative paths in the runtime tables need the project root, hence the second argument.
    gc.runtime = parse_runtime_block(root, gc.project_root);
    gc.draw_distance_clamps = parse_draw_distance_clamps(root, gc.config_path);
    // A hard error, where an unknown key would only yield a warning and the load would go on
    // without the presets.
    if (cfg::has_table(root, "quality"))
        fail(fmt::format("{}: [quality.*] graphics presets are no longer supported; delete the "
                         "[quality] tables (the title's [video] keys are its only look, and players "
                         "adjust it through the built-in CRT Filter and Image Filtering mods, "
                         "docs/config_schema.md)",
                         path_text));
    gc.mod_immediate_sites = parse_mod_immediate_sites(root, gc.config_path);
    // Comes last, so warnings exist only for a file that passed every check above. The known keys
    // are a list of their own: a key newly read by one of these functions must be added there too,
    // or it is reported as ignored although it takes effect.
    gc.warnings = config_unknown_keys(root, game_toml_keys());
}

}  // namespace AmbertideV4
