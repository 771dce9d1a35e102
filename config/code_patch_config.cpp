// Readers of [[draw_distance.clamp]] and [[mod_immediate.sites]] (see code_patch_config.h).
// Each validates the instruction word it is given against the site's purpose, so a list made
// for another build of the game fails at start-up rather than patching the wrong code.
#include "config/code_patch_config.h"

#include "config/config_read.h"
#include "config/mips_word.h"

#include <fmt/format.h>

#include <set>
#include <stdexcept>
#include <utility>

namespace AmbertideV4 {
namespace {

using cfg::has;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

}  // namespace

bool draw_distance_clamp_reads(uint32_t word, int32_t reg) {
    // Register 0 is refused because it always reads zero. An all-zero word decodes as SLL with rt
    // 0, so without this test a plain no-op would pass as a reader of register 0.
    if (reg < 1 || reg > 31) return false;
    const uint32_t r = static_cast<uint32_t>(reg);
    const uint32_t op = mips::op(word);
    // ADDI to XORI read only rs. Opcode 15, LUI, reads no register and is therefore left out.
    if (op >= 8 && op <= 14) return mips::rs(word) == r;
    if (op != 0) return false;
    // Constant shifts keep their source in rt, so a match in their rs field would mean nothing.
    // The other listed operations read both rs and rt, and either one may be the clamped register.
    switch (mips::funct(word)) {
    case 0: case 2: case 3:  // SLL, SRL, SRA
        return mips::rt(word) == r;
    case 4: case 6: case 7:                            // SLLV, SRLV, SRAV
    case 32: case 33: case 34: case 35:                // ADD, ADDU, SUB, SUBU
    case 36: case 37: case 38: case 39: case 42: case 43:  // AND, OR, XOR, NOR, SLT, SLTU
        return mips::rs(word) == r || mips::rt(word) == r;
    default:
        return false;
    }
}

// The first bad entry throws, so the caller gets a fully checked list or none at all.
std::vector<DrawDistanceClampSite> parse_draw_distance_clamps(const toml::value& root,
                                                              const std::filesystem::path& path) {
    std::vector<DrawDistanceClampSite> out;
    if (!cfg::has_table(root, "draw_distance") || !has(root.at("draw_distance"), "clamp")) return out;
    const std::string p = path.string();
    std::set<uint32_t> seen;
    for (const toml::value& el : toml::find<toml::array>(root.at("draw_distance"), "clamp")) {
        DrawDistanceClampSite s;
        s.address = cfg::hex(el, "address", "draw_distance.clamp.address");
        s.expected = cfg::hex(el, "expected", "draw_distance.clamp.expected");
        const int64_t reg = cfg::integer(el, "reg");
        const int64_t max = cfg::integer(el, "max");
        if (s.address % 4 != 0)
            fail(fmt::format("{}: draw-distance clamp address 0x{:08X} is not instruction-aligned", p,
                             s.address));
        // Compared through mips::phys, not as written, so two spellings it maps to one value are
        // one site.
        if (!seen.insert(mips::phys(s.address)).second)
            fail(fmt::format("{}: duplicate draw-distance clamp address 0x{:08X}", p, s.address));
        // Tested on the 64-bit value before narrowing. Cast first, 4294967297 would turn into
        // register 1 and pass.
        if (reg < 1 || reg > 31)
            fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: reg must be 1..31", p, s.address));
        if (max < INT32_MIN || max > INT32_MAX)
            fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value", p,
                             s.address));
        s.reg = static_cast<int32_t>(reg);
        s.max = static_cast<int32_t>(max);
        // Needs the narrowed register, so it follows the range check. The word must read that
        // register, as clamping one the instruction ignores would have no effect on it.
        if (!draw_distance_clamp_reads(s.expected, s.reg))
            fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU "
                             "instruction that reads reg {}",
                             p, s.address, s.expected, s.reg));
        out.push_back(s);
    }
    return out;
}

// Returns only the reason, and the list reader puts the file path and address in front. The first
// failed test wins.
std::string mod_immediate_site_error(const ModImmediateSite& s) {
    if (s.address % 4 != 0) return "address is not instruction-aligned";
    // The mask covers bits 23 to 28, so 0x80010000 passes and 0x1F801000 does not. The upper limit
    // keeps out the top segment, which the mask alone would let through.
    if ((s.address & 0x1F800000u) != 0 || s.address > 0xBFFFFFFFu) return "address is not main RAM";
    const uint32_t op = mips::op(s.expected);
    const bool alu = op >= 8 && op <= 15;
    // Opcode 39 sits between the loads and the stores but is no load or store of this processor.
    const bool load_store = op >= 32 && op <= 43 && op != 39;
    if (!alu && !load_store)
        return "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)";
    if (s.group > 63) return "group must be 0..63";
    if (s.values.empty()) return "values must list at least one immediate";
    if (s.values.size() > 15) return "at most 15 values";
    return "";
}

std::vector<ModImmediateSite> parse_mod_immediate_sites(const toml::value& root,
                                                        const std::filesystem::path& path) {
    std::vector<ModImmediateSite> out;
    if (!cfg::has_table(root, "mod_immediate") || !has(root.at("mod_immediate"), "sites")) return out;
    const std::string p = path.string();
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (const toml::value& el : toml::find<toml::array>(root.at("mod_immediate"), "sites")) {
        ModImmediateSite s;
        s.address = cfg::hex(el, "address", "mod_immediate.sites.address");
        s.expected = cfg::hex(el, "expected", "mod_immediate.sites.expected");
        const int64_t group = cfg::integer(el, "group");
        // Out of range as a whole integer, so a value past 32 bits cannot wrap into 0..63.
        s.group = (group < 0 || group > 63) ? UINT32_MAX : static_cast<uint32_t>(group);
        for (int64_t v : cfg::int_list(el, "values")) {
            // Both the signed and the unsigned way of writing 16 bits are allowed, hence the
            // uneven range. -32768 is stored as 0x8000, the same as 32768.
            if (v < -32768 || v > 65535)
                fail(fmt::format("{}: mod_immediate site 0x{:08X}: value {} does not fit 16 bits", p,
                                 s.address, v));
            s.values.push_back(static_cast<uint16_t>(v & 0xFFFF));
        }
        // Called once the values are collected, because it also counts them. A group replaced by
        // UINT32_MAX above is turned down here as well.
        const std::string reason = mod_immediate_site_error(s);
        if (!reason.empty())
            fail(fmt::format("{}: mod_immediate site 0x{:08X}: {}", p, s.address, reason));
        // The expected word is part of the key, so one address may appear twice with different
        // expected words. Only a repeat of the same pair is an error, which is looser than the
        // clamp list.
        if (!seen.insert({mips::phys(s.address), s.expected}).second)
            fail(fmt::format("{}: duplicate mod_immediate site 0x{:08X}", p, s.address));
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace AmbertideV4
