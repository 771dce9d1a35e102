// [widescreen] of game.toml: the top-level keys, [[widescreen.signed_x_bound]], [widescreen.bg2d],
// [widescreen.backdrop] and [widescreen.dome]; [widescreen.cull] is read in between by
// widescreen_cull.cpp. Called once by load_game_config; the first fault ends the whole read.
#include "config/widescreen_config.h"

#include "config/config_loader.h"
#include "config/config_read.h"
#include "config/mips_word.h"

#include <fmt/format.h>

#include <stdexcept>

namespace AmbertideV4 {
namespace {

using cfg::has;
using cfg::Value;

// Fills the widescreen fields of GameConfig from one TOML table and throws on the first value that
// breaks a rule. read_widescreen_tables is the entry: it runs read_top_level, then the cull
// reader, then bg2d, backdrop and dome, all writing into the same GameConfig. Absent keys leave
// their fields alone, and nothing is rolled back, so after a throw the GameConfig holds whatever
// was read before the fault. Besides single values, the code checks rules between keys, such as
// pairs that must appear together.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

void read_bool(const Value& t, const char* key, bool& out) {
    if (has(t, key)) out = cfg::boolean(t, key);
}

// Each entry names a code address and the instruction word expected there. The word must be a LUI,
// or an ADDIU/ORI that loads a constant into a register. Entries are appended to gc, and
// duplicates are tracked only within one call.
void read_signed_x_bounds(const Value& ws, const std::string& path, GameConfig& gc) {
    std::set<uint32_t> seen;
    for (const Value& el : toml::find<toml::array>(ws, "signed_x_bound")) {
        WidescreenSignedBoundSite s;
        s.address = cfg::hex(el, "address", "widescreen.signed_x_bound.address");
        s.expected = cfg::hex(el, "expected", "widescreen.signed_x_bound.expected");
        // The instruction's own fields are tested, not just its opcode. For example, 0x24020140 is
        // "addiu $v0, $zero, 320": rs is 0, rt is 2 and the immediate is 0x140, so it passes.
        // 0x24000140 has rt 0 and is refused.
        const uint32_t op = mips::op(s.expected);
        if (op != mips::kOpLui && op != mips::kOpAddiu && op != mips::kOpOri)
            fail(fmt::format("{}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI", path));
        // LUI skips the register and immediate checks below, which apply only to ADDIU and ORI.
        if (op != mips::kOpLui) {
            // With rs = $zero the result is the immediate itself; any other source register would
            // make it a sum or a mask of a run-time value, not a constant.
            if (mips::rs(s.expected) != 0)
                fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero",
                                 path));
            // Register $zero ignores writes, so such an instruction would load nothing.
            if (mips::rt(s.expected) == 0)
                fail(fmt::format(
                    "{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero", path));
            if (mips::imm(s.expected) == 0)
                fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a "
                                 "non-zero signed screen edge",
                                 path));
        }
        // The key is the address after mips::phys, so two spellings that it maps to the same value
        // count as duplicates; the message still shows the address as written. insert reports
        // false in .second when the key is already there.
        if (!seen.insert(mips::phys(s.address)).second)
            fail(fmt::format("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", path,
                             s.address));
        gc.signed_x_bound.push_back(s);
    }
}

void read_top_level(const Value& ws, const std::string& path, GameConfig& gc) {
    if (has(ws, "sprite_tag_funcs"))
        gc.sprite_tag_funcs = cfg::hex_list(ws, "sprite_tag_funcs", "widescreen.sprite_tag_funcs");
    if (has(ws, "sprite_anchor_addr"))
        gc.sprite_anchor_addr = cfg::hex(ws, "sprite_anchor_addr", "widescreen.sprite_anchor_addr");
    // Tests the stored values, not the presence of the keys, so an anchor written as 0 is refused
    // just like a missing one, and an empty function list needs no anchor.
    if (!gc.sprite_tag_funcs.empty() && gc.sprite_anchor_addr == 0)
        fail(fmt::format("{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr", path));
    read_bool(ws, "hud_sprt_squash", gc.hud_sprt_squash);
    read_bool(ws, "auto_ui_squash", gc.auto_ui_squash);
    if (has(ws, "auto_ui_anchor")) {
        const std::string v = cfg::str(ws, "auto_ui_anchor");
        if (v != "edges" && v != "in_place")
            fail(fmt::format("{}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"{}\"",
                             path, v));
        // The two accepted names reduce to one flag, so the check above must come first; otherwise
        // a misspelt name would silently mean "edges".
        gc.auto_ui_in_place = v == "in_place";
    }
    if (has(ws, "auto_ui_size")) {
        const std::string v = cfg::str(ws, "auto_ui_size");
        if (v != "original" && v != "proportional")
            fail(fmt::format(
                "{}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"{}\"", path,
                v));
        gc.auto_ui_proportional = v == "proportional";
    }
    read_bool(ws, "full_2d", gc.full_2d);
    read_bool(ws, "gte_game_mode", gc.gte_game_mode);
    read_bool(ws, "precise_nclip", gc.precise_nclip);
    // Comparing the two presence tests with != is true when exactly one key is given; both or
    // neither pass.
    if (has(ws, "gameplay_state_addr") != has(ws, "gameplay_state_values"))
        fail(fmt::format("{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set "
                         "together",
                         path));
    if (has(ws, "gameplay_state_addr")) {
        gc.gameplay_state_addr = cfg::hex(ws, "gameplay_state_addr", "widescreen.gameplay_state_addr");
        gc.gameplay_state_values =
            cfg::hex_list(ws, "gameplay_state_values", "widescreen.gameplay_state_values");
        // An empty list is refused because no state value could ever match it.
        if (gc.gameplay_state_values.empty())
            fail(fmt::format("{}: [widescreen] gameplay_state_values must not be empty", path));
    }
    read_bool(ws, "native_wide", gc.native_wide);
    read_bool(ws, "nw_hud_corners", gc.nw_hud_corners);
    if (has(ws, "nw_left_hud_packet_lo") != has(ws, "nw_left_hud_packet_hi"))
        fail(fmt::format("{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set "
                         "together",
                         path));
    // Testing one key is enough here, since the check above has already thrown if only one of the
    // pair exists.
    if (has(ws, "nw_left_hud_packet_lo")) {
        gc.nw_left_hud_packet_lo = cfg::hex(ws, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo");
        gc.nw_left_hud_packet_hi = cfg::hex(ws, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi");
        // Equal ends count as empty, so the smallest accepted range has hi = lo + 1.
        if (gc.nw_left_hud_packet_lo >= gc.nw_left_hud_packet_hi)
            fail(fmt::format("{}: [widescreen] nw_left_hud_packet range is empty or reversed", path));
    }
    read_bool(ws, "nw_backdrop", gc.nw_backdrop);
    read_bool(ws, "clear_reveal", gc.clear_reveal);
    read_bool(ws, "nw_flat_backdrop", gc.nw_flat_backdrop);
    read_bool(ws, "nw_phase_backdrop", gc.nw_phase_backdrop);
    read_bool(ws, "nw_textured_edges", gc.nw_textured_edges);
    if (has(ws, "nw_textured_edge_scale")) {
        const int32_t v = static_cast<int32_t>(cfg::integer(ws, "nw_textured_edge_scale"));
        if (v != 0 && (v < 100 || v > 400))
            fail(fmt::format("{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]", path));
        gc.nw_textured_edge_scale = v;
    }
    read_bool(ws, "nw_full_mirror", gc.nw_full_mirror);
    // Reads the whole array at this point, so a fault in an entry is reported before the keys
    // below are looked at.
    if (has(ws, "signed_x_bound")) read_signed_x_bounds(ws, path, gc);
    read_bool(ws, "offer", gc.offer);
    read_bool(ws, "offer_ultrawide", gc.offer_ultrawide);
    read_bool(ws, "adaptive_view", gc.adaptive_view);
}

void read_bg2d(const Value& bg, GameConfig& gc) {
    // The full name passed to cfg::hex is built from the key, for example
    // "widescreen.bg2d.count_site", so the two can't drift apart.
    auto hex = [&](const char* key, uint32_t& out) {
        if (has(bg, key)) out = cfg::hex(bg, key, std::string("widescreen.bg2d.") + key);
    };
    auto positive = [&](const char* key, uint32_t& out) {
        if (!has(bg, key)) return;
        const int64_t v = cfg::integer(bg, key);
        // Checked as a 64-bit value before narrowing, so 0, negatives and anything above
        // 0xFFFFFFFF throw instead of wrapping.
        if (!cfg::in_range(v, 1, 0xFFFFFFFFu))
            fail(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
        out = static_cast<uint32_t>(v);
    };
    hex("count_site", gc.count_site);
    hex("startcol_site", gc.startcol_site);
    hex("startx_site", gc.startx_site);
    hex("stream_left_site", gc.stream_left_site);
    hex("stream_right_site", gc.stream_right_site);
    hex("bufbase_site", gc.bufbase_site);
    hex("cap_site", gc.cap_site);
    hex("layer_base", gc.layer_base);
    hex("ring_base", gc.ring_base);
    hex("map_size_addr", gc.map_size_addr);
    hex("layer_stride_addr", gc.layer_stride_addr);
    positive("ring_cols", gc.ring_cols);
    positive("layer_count", gc.layer_count);
    positive("layer_struct_stride", gc.layer_struct_stride);
    positive("packet_cap", gc.packet_cap);
    // A power of two shares no bit with the number below it: 64 & 63 is 0 and passes, 48 & 47 is
    // 32 and throws. The test also runs when the key is absent, on the value already in gc, and a
    // 0 there passes.
    if ((gc.ring_cols & (gc.ring_cols - 1)) != 0) fail("widescreen.bg2d.ring_cols must be a power of two");
    hex("init_func", gc.init_func);
}

}  // namespace

void read_widescreen_tables(const Value& root, const std::string& path, GameConfig& gc) {
    // Without a [widescreen] table gc is left exactly as it came in.
    if (!has(root, "widescreen")) return;
    const Value& ws = root.at("widescreen");
    ws.as_table();  // a non-table [widescreen] is toml11's type error
    read_top_level(ws, path, gc);
    if (has(ws, "cull")) {
        // Called only for its throw: a plain value under this name stops here, before the cull
        // reader sees it.
        ws.at("cull").as_table();
        read_widescreen_cull_table(ws.at("cull"), path, gc);
    }
    // A sub-table name holding a plain value is toml11's type error, like any wrong type.
    auto sub = [&](const char* key) -> const Value* {
        // nullptr means the sub-table is absent. Otherwise the pointer refers into root, so it
        // must not outlive it.
        if (!has(ws, key)) return nullptr;
        ws.at(key).as_table();
        return &ws.at(key);
    };
    if (const Value* bg = sub("bg2d")) read_bg2d(*bg, gc);
    if (const Value* backdrop = sub("backdrop")) {
        const Value& bd = *backdrop;
        // A list that is present replaces the one in gc as a whole, unlike the signed_x_bound
        // entries, which are appended.
        if (has(bd, "x_sites")) gc.backdrop_x = cfg::hex_list(bd, "x_sites", "widescreen.backdrop.x_sites");
        if (has(bd, "unsquash_funcs"))
            gc.backdrop_unsquash = cfg::hex_list(bd, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs");
    }
    if (const Value* dome_table = sub("dome")) {
        const Value& dome = *dome_table;
        if (has(dome, "call_sites"))
            gc.dome_call_sites = cfg::hex_list(dome, "call_sites", "widescreen.dome.call_sites");
    }
}

}  // namespace AmbertideV4
