// [widescreen.cull] of game.toml: the eighteen plain address lists, the clip-edge width, the
// masked-reject, packed-X, keep, scale and angle site records, the guard pixels and the
// screen-size immediates; the screen-XY sites and the aspect cone are read by
// widescreen_sxy_cone.cpp at their place in this order. Called by read_widescreen_tables.
#include "config/config_loader.h"
#include "config/config_read.h"
#include "config/mips_word.h"
#include "config/widescreen_config.h"

#include <fmt/format.h>

#include <stdexcept>

namespace AmbertideV4 {
namespace {

using cfg::has;
using cfg::Value;

// The range and opcode checks below end here, so a bad entry stops the read with an exception
// instead of being skipped. The noreturn attribute tells the compiler that control does not run on
// past a failed check.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// The limit is compared after the push, so the 256th site is accepted and the 257th throws. It
// applies to masked_reject and packed_x separately.
constexpr size_t kMaxMaskedSites = 256;  // the widescreen runtime's table sizes
constexpr size_t kMaxSxySites = 64;

// Hands cfg::hex the dotted path of the key as well as the key itself: list "keep" and key
// "address" give widescreen.cull.keep.address.
uint32_t hex_of(const Value& el, const char* list, const char* key) {
    return cfg::hex(el, key, fmt::format("widescreen.cull.{}.{}", list, key));
}

// Both fields must be tested. SLT and SLTU share the SPECIAL opcode and differ in funct, while in
// an immediate-form word the same low bits are part of the constant, so funct alone would match
// unrelated instructions.
bool is_slt_or_sltu(uint32_t w) {
    return mips::op(w) == mips::kOpSpecial &&
           (mips::funct(w) == mips::kFnSlt || mips::funct(w) == mips::kFnSltu);
}

void read_masked_reject(const Value& cull, GameConfig& gc) {
    std::set<uint32_t> seen;
    for (const Value& el : toml::find<toml::array>(cull, "masked_reject")) {
        WidescreenMaskedRejectSite s;
        s.address = hex_of(el, "masked_reject", "address");
        s.expected = hex_of(el, "masked_reject", "expected");
        s.reject_mask = hex_of(el, "masked_reject", "reject_mask");
        const uint32_t op = mips::op(s.expected);
        // Accepts branches that test one register against zero. BNE must have rt 0; under REGIMM
        // the rt field selects the operation, where 0 is BLTZ and 1 is BGEZ, so BGEZ is refused.
        // With rs 0 the branch would test $zero and its outcome would be fixed.
        if ((op != mips::kOpBne && op != mips::kOpRegimm) || mips::rt(s.expected) != 0 ||
            mips::rs(s.expected) == 0 || s.address % 4 != 0 || s.reject_mask == 0)
            fail("masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask");
        // Duplicates are judged on the mips::phys form, so two spellings of an address that map to
        // the same value count as one site. The other lists here use the same key.
        if (!seen.insert(mips::phys(s.address)).second) fail("duplicate masked_reject address");
        gc.cull_masked_reject.push_back(s);
        if (gc.cull_masked_reject.size() > kMaxMaskedSites) fail("masked_reject supports at most 256 sites");
    }
}

void read_packed_x(const Value& cull, GameConfig& gc) {
    std::set<uint32_t> seen;
    for (const Value& el : toml::find<toml::array>(cull, "packed_x")) {
        WidescreenPackedXSite s;
        s.address = hex_of(el, "packed_x", "address");
        s.expected = hex_of(el, "packed_x", "expected");
        const uint32_t w = s.expected;
        // SLTU writes 1 to rd when rs is below rt as unsigned numbers. With rd 0 the result would
        // be discarded, and with rs or rt 0 the instruction would compare against constant zero
        // instead of two live registers.
        if (mips::op(w) != mips::kOpSpecial || mips::shamt(w) != 0 || mips::funct(w) != mips::kFnSltu ||
            mips::rs(w) == 0 || mips::rt(w) == 0 || mips::rd(w) == 0 || s.address % 4 != 0)
            fail("packed_x needs aligned SLTU rd,rs,rt with nonzero registers");
        if (!seen.insert(mips::phys(s.address)).second) fail("duplicate packed_x address");
        gc.cull_packed_x.push_back(s);
        if (gc.cull_packed_x.size() > kMaxMaskedSites) fail("packed_x supports at most 256 sites");
    }
}

void read_keep(const Value& cull, const std::string& path, GameConfig& gc) {
    std::set<uint32_t> seen;
    for (const Value& el : toml::find<toml::array>(cull, "keep")) {
        WidescreenCullKeepSite s;
        s.address = hex_of(el, "keep", "address");
        s.expected = hex_of(el, "keep", "expected");
        s.result = static_cast<int32_t>(cfg::integer(el, "result"));
        const uint32_t op = mips::op(s.expected);
        if (op != mips::kOpSlti && op != mips::kOpSltiu && !is_slt_or_sltu(s.expected))
            fail(fmt::format("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", path));
        // The whole SLT family writes only 0 or 1, so no other value could stand for the outcome
        // of the instruction at this site.
        if (s.result != 0 && s.result != 1)
            fail(fmt::format("{}: [[widescreen.cull.keep]] result must be 0 or 1", path));
        if (!seen.insert(mips::phys(s.address)).second)
            fail(fmt::format("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", path, s.address));
        gc.cull_keep.push_back(s);
    }
}

void read_sxy(const Value& cull, const std::string& path, GameConfig& gc) {
    std::set<uint32_t> used;  // shared by every screen-XY site of this file
    for (const Value& el : toml::find<toml::array>(cull, "sxy")) {
        // The parser enters the address of each AND and of the consumer branch in `used`. Because
        // the set outlives one loop turn, an instruction claimed by one site is refused when a
        // later site names it.
        gc.cull_sxy.push_back(parse_sxy_cull_site(el, path, used));
        if (gc.cull_sxy.size() > kMaxSxySites)
            fail(fmt::format("{}: [[widescreen.cull.sxy]] supports at most 64 sites", path));
    }
}

void read_scale(const Value& cull, const std::string& path, GameConfig& gc) {
    std::set<uint32_t> seen;
    for (const Value& el : toml::find<toml::array>(cull, "scale")) {
        WidescreenCullScaleSite s;
        s.address = hex_of(el, "scale", "address");
        s.expected = hex_of(el, "scale", "expected");
        const std::string operand = cfg::str(el, "operand");
        if (operand != "rs" && operand != "rt")
            fail(fmt::format("{}: [[widescreen.cull.scale]] operand must be rs or rt", path));
        // In SLT and SLTU, rs is the left side of the less-than and rt the right side, so this
        // records which side of the comparison the half extent belongs to.
        s.operand = operand == "rs" ? 0 : 1;
        s.half_extent = static_cast<int32_t>(cfg::integer(el, "half_extent"));
        if (s.half_extent < 1 || s.half_extent > 1024)
            fail(fmt::format("{}: [[widescreen.cull.scale]] half_extent must be 1..1024", path));
        if (!is_slt_or_sltu(s.expected))
            fail(fmt::format("{}: [[widescreen.cull.scale]] expected must be SLT/SLTU", path));
        if (!seen.insert(mips::phys(s.address)).second)
            fail(fmt::format("{}: duplicate [[widescreen.cull.scale]] address 0x{:08X}", path, s.address));
        gc.cull_scale.push_back(s);
    }
}

void read_angle(const Value& cull, const std::string& path, GameConfig& gc) {
    std::set<uint32_t> seen;
    for (const Value& el : toml::find<toml::array>(cull, "angle")) {
        WidescreenAngleSite s;
        s.address = hex_of(el, "angle", "address");
        s.expected = hex_of(el, "angle", "expected");
        const uint32_t op = mips::op(s.expected);
        const uint32_t imm = mips::imm(s.expected);
        // An ADDI or ADDIU from $zero loads a small constant. For example 0x24040200 is ADDIU with
        // rt 4 and immediate 512, which passes. A negative immediate has its top bit set, reads as
        // a value far above 1023 and is refused by the upper bound.
        if ((op != mips::kOpAddi && op != mips::kOpAddiu) || mips::rs(s.expected) != 0 || imm < 1 ||
            imm > 1023)
            fail(fmt::format("{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with "
                             "imm in [1, 1023]",
                             path));
        if (s.address % 4 != 0)
            fail(fmt::format("{}: cull-angle address 0x{:08X} is not instruction-aligned", path, s.address));
        if (!seen.insert(mips::phys(s.address)).second)
            fail(fmt::format("{}: duplicate cull-angle address 0x{:08X}", path, s.address));
        gc.cull_angle.push_back(s);
    }
}

// A missing key gives 0, which is also the lowest accepted value, so the caller cannot tell an
// absent guard from an explicit 0.
int32_t read_guard(const Value& cull, const char* key, const std::string& path) {
    if (!has(cull, key)) return 0;
    const int32_t v = static_cast<int32_t>(cfg::integer(cull, key));
    if (v < 0 || v > 256) fail(fmt::format("{}: [widescreen.cull] {} must be in [0, 256]", path, key));
    return v;
}

}  // namespace

// Appends to the vectors in gc and does not clear them first. Entries are stored as they pass, so
// when a later one throws, gc keeps what was read before it; the caller has to treat gc as
// incomplete after an exception.
void read_widescreen_cull_table(const Value& cull, const std::string& path, GameConfig& gc) {
    struct PlainList {
        const char* key;
        // A pointer to member lets one loop fill all the plain lists. A new list needs its
        // GameConfig vector and one row in the table, and no further code here.
        std::vector<uint32_t> GameConfig::*field;
    };
    static const PlainList kLists[] = {
        {"bias_sites", &GameConfig::cull_bias},
        {"bias_lower_sites", &GameConfig::cull_bias_lower},
        {"range_sites", &GameConfig::cull_range},
        {"a1_sites", &GameConfig::cull_a1},
        {"screen_x_sites", &GameConfig::cull_screen_x},
        {"slti_sites", &GameConfig::cull_slti},
        {"slti_lower_sites", &GameConfig::cull_slti_lower},
        {"bltz_sites", &GameConfig::cull_bltz},
        {"negsub_sites", &GameConfig::cull_negsub},
        {"vxrange_sites", &GameConfig::cull_vxrange},
        {"depth_sites", &GameConfig::cull_depth},
        {"plane_nx_sites", &GameConfig::cull_plane_nx},
        {"xclip_load_sites", &GameConfig::cull_xclip_load},
        {"nclip_keep_sites", &GameConfig::cull_nclip_keep},
        {"nclip_exact_sites", &GameConfig::cull_nclip_exact},
        {"branch_keep_sites", &GameConfig::cull_branch_keep},
        {"bgez_sites", &GameConfig::cull_bgez},
        {"clip_edge_x_load_sites", &GameConfig::cull_clip_edge_x_load},
    };
    for (const PlainList& l : kLists) {
        if (!has(cull, l.key)) continue;
        // Addresses are appended in file order, repeats included, since these lists have no record
        // to compare.
        for (uint32_t a : cfg::hex_list(cull, l.key, std::string("widescreen.cull.") + l.key))
            (gc.*l.field).push_back(a);
    }
    if (has(cull, "clip_edge_width")) {
        const int64_t v = cfg::integer(cull, "clip_edge_width");
        // The range is tested on the 64-bit value, so the narrowing below cannot change it.
        if (!cfg::in_range(v, 1, 1024))
            fail(fmt::format("{}: [widescreen.cull] clip_edge_width must be 1..1024", path));
        gc.clip_edge_width = static_cast<uint32_t>(v);
    }
    // The order of these calls decides which error is reported when several lists are wrong,
    // because the first failure ends the read.
    if (has(cull, "masked_reject")) read_masked_reject(cull, gc);
    if (has(cull, "packed_x")) read_packed_x(cull, gc);
    if (has(cull, "keep")) read_keep(cull, path, gc);
    if (has(cull, "sxy")) read_sxy(cull, path, gc);
    if (has(cull, "scale")) read_scale(cull, path, gc);
    if (has(cull, "angle")) read_angle(cull, path, gc);
    if (has(cull, "aspect_cone")) read_aspect_cone_table(cull.at("aspect_cone"), path, gc);
    // Both guards are assigned on each call, so an absent key sets them to 0. The keys tested with
    // has() leave the value already in gc alone.
    gc.guard_pixels = read_guard(cull, "guard_pixels", path);
    gc.activation_guard_pixels = read_guard(cull, "activation_guard_pixels", path);
    if (has(cull, "screen_w_imms"))
        for (uint32_t v : cfg::hex_list(cull, "screen_w_imms", "widescreen.cull.screen_w_imms"))
            gc.cull_w_imms.push_back(v);
    if (has(cull, "screen_h_imms"))
        for (uint32_t v : cfg::hex_list(cull, "screen_h_imms", "widescreen.cull.screen_h_imms"))
            gc.cull_h_imms.push_back(v);
    if (has(cull, "auto_screen_x")) gc.auto_screen_x = cfg::boolean(cull, "auto_screen_x");
    if (has(cull, "auto_backdrop")) gc.auto_backdrop = cfg::boolean(cull, "auto_backdrop");
}

}  // namespace AmbertideV4
