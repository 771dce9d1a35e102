// Screen-XY cull sites ([[widescreen.cull.sxy]]: a run of ANDs folding vertex screen positions
// with a sign mask, then a branch on the fold) and the aspect cone
// ([widescreen.cull.aspect_cone]: the object-visibility cone test with its queues and sites).
// Both are validated as whole instruction sequences; read from read_widescreen_cull_table.
#include "config/config_loader.h"
#include "config/config_read.h"
#include "config/mips_word.h"
#include "config/widescreen_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace AmbertideV4 {
namespace {

using cfg::has;
using cfg::Value;

// Throws for both the screen-XY parser and the cone reader; neither catches it, so one bad site
// ends the read.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// shamt is tested too because an AND encodes it as zero; a word with other bits there is not a
// plain register AND.
bool is_and(uint32_t w) {
    return mips::op(w) == mips::kOpSpecial && mips::shamt(w) == 0 && mips::funct(w) == mips::kFnAnd;
}

// The cone's three-entry lists; the count and sign messages name the key.
std::vector<int64_t> three_integers(const Value& t, const char* key, const std::string& path) {
    // Used for forward_offsets and queue_capacities. The values stay 64-bit and signed here so
    // that the sign test sees what the file holds; each caller applies its own upper bound.
    const auto v = cfg::int_list(t, key);
    if (v.size() != 3)
        fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", path, key));
    for (int64_t x : v)
        if (x < 0)
            fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} values must be non-negative", path, key));
    return v;
}

std::vector<uint32_t> three_hex(const Value& t, const char* key, const std::string& path) {
    // The list is read as strings and each one goes through parse_hex, so a wrong count is
    // reported before a malformed number.
    const auto v = cfg::str_list(t, key);
    if (v.size() != 3)
        fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", path, key));
    std::vector<uint32_t> out;
    for (const std::string& s : v)
        out.push_back(parse_hex(s, std::string("widescreen.cull.aspect_cone.") + key));
    return out;
}

void read_cone_sites(const Value& cone, const std::string& path, GameConfig& gc) {
    std::set<uint32_t> seen;
    const std::string tag = fmt::format("{}: [[widescreen.cull.aspect_cone.sites]]", path);
    for (const Value& el : toml::find<toml::array>(cone, "sites")) {
        WidescreenAspectConeSite s;
        s.address = cfg::hex(el, "address", "widescreen.cull.aspect_cone.sites.address");
        s.expected = cfg::hex(el, "expected", "widescreen.cull.aspect_cone.sites.expected");
        const uint32_t w = s.expected;
        int64_t threshold = 0;
        // SLTI holds the compared constant in its immediate, so that is the default threshold. SLT
        // compares two registers; the -1 placeholder fails the range check below unless the entry
        // supplies cosine_threshold.
        if (mips::op(w) == mips::kOpSpecial && mips::shamt(w) == 0 && mips::funct(w) == mips::kFnSlt)
            threshold = -1;  // SLT carries no threshold of its own
        else if (mips::op(w) == mips::kOpSlti)
            threshold = mips::imm(w);
        else
            fail(tag + " expected must be signed SLTI or SLT");
        // An integer key overrides the immediate: SLTI with 768 and cosine_threshold = 900 stores
        // 900. A value of another type is ignored, which for SLT leaves -1 and ends in the error
        // below.
        if (has(el, "cosine_threshold") && el.at("cosine_threshold").is_integer())
            threshold = el.at("cosine_threshold").as_integer();
        if (threshold < 1 || threshold > 1023)
            fail(tag + " cosine_threshold must be in [1, 1023] (and is required for SLT)");
        s.cosine_threshold = static_cast<int32_t>(threshold);
        struct Reg {
            const char* key;
            // A reference into the site record, so writing r.out in the loop fills the matching
            // field of s.
            int32_t& out;
            uint32_t table_value;
        };
        // The table-wide registers in gc are the defaults for each site, and a site can override
        // any of the four on its own.
        const Reg regs[] = {{"object_reg", s.object_reg, gc.object_reg},
                            {"x_reg", s.x_reg, gc.x_reg},
                            {"z_reg", s.z_reg, gc.z_reg},
                            {"y_reg", s.y_reg, gc.y_reg}};
        for (const Reg& r : regs) {
            r.out = static_cast<int32_t>(r.table_value);
            if (!has(el, r.key)) continue;
            const int64_t v = cfg::integer(el, r.key);
            if (v < 0 || v > 31) fail(fmt::format("{} {} must be in [0, 31]", tag, r.key));
            r.out = static_cast<int32_t>(v);
        }
        // The guard is on unless the entry says false as a boolean. The type test comes first so
        // that as_boolean is not called on a missing or differently typed value.
        s.queue_guard = !(has(el, "queue_guard") && el.at("queue_guard").is_boolean()) ||
                        el.at("queue_guard").as_boolean();
        if (s.address % 4 != 0)
            fail(fmt::format("{}: aspect-cone address 0x{:08X} is not instruction-aligned", path, s.address));
        if (!seen.insert(mips::phys(s.address)).second)
            fail(fmt::format("{}: duplicate aspect-cone address 0x{:08X}", path, s.address));
        gc.aspect_cone_sites.push_back(s);
    }
}

}  // namespace

// Defined out of line, so code that destroys a site links against this definition. Declaring a
// destructor suppresses the implicit move operations, which is why the struct defaults its copies
// and moves by name.
WidescreenSxyCullSite::~WidescreenSxyCullSite() = default;

// Accepts a site only if its words form one chain, fold = mask & v0 & v1 & v2 (& v3), followed by
// a branch on the fold. A result bit is then set only when it is set in the mask and in every
// vertex register. Nothing is stored in the config here; the caller pushes the returned record.
// `used` is changed even when a later check refuses the site.
WidescreenSxyCullSite parse_sxy_cull_site(const Value& el, const std::string& path,
                                          std::set<uint32_t>& used) {
    auto refuse = [&](const std::string& reason) {
        fail(fmt::format("{}: [[widescreen.cull.sxy]] {}", path, reason));
    };
    WidescreenSxyCullSite s;
    const std::string kind = cfg::str(el, "kind");
    if (kind == "tri") {
        // The kind doubles as the number of vertices, and so as the required length of the three
        // lists.
        s.kind = 3;
    } else if (kind == "quad") {
        s.kind = 4;
    } else {
        refuse("kind must be \"tri\" or \"quad\"");
    }
    for (int64_t r : cfg::int_list(el, "vertex_regs")) {
        // Register 0 reads as constant zero and would force the fold to zero, so it cannot be a
        // vertex.
        if (r < 1 || r > 31) refuse(fmt::format("vertex_regs: {} is not a GPR 1..31", r));
        s.vertex_regs.push_back(static_cast<uint32_t>(r));
    }
    s.fold_addresses = cfg::hex_list(el, "fold_addresses", "widescreen.cull.sxy.fold_addresses");
    s.fold_expected = cfg::hex_list(el, "fold_expected", "widescreen.cull.sxy.fold_expected");
    s.consumer_address = cfg::hex(el, "consumer_address", "widescreen.cull.sxy.consumer_address");
    s.consumer_expected = cfg::hex(el, "consumer_expected", "widescreen.cull.sxy.consumer_expected");
    const size_t n = s.kind;
    // This has to come before the loops below, which index all three lists up to n - 1.
    if (s.vertex_regs.size() != n || s.fold_addresses.size() != n || s.fold_expected.size() != n)
        refuse(fmt::format("{} needs exactly {} vertex_regs, fold_addresses and fold_expected", kind, n));
    for (size_t i = 0; i < n; i++)
        for (size_t j = i + 1; j < n; j++)
            if (s.vertex_regs[i] == s.vertex_regs[j]) refuse("vertex_regs must be distinct");

    std::vector<uint32_t> addrs = s.fold_addresses;
    addrs.push_back(s.consumer_address);
    // The top three address bits name the segment: 0x80010000 gives 4 and 0xA0010000 gives 5, so
    // one site cannot mix the two views.
    const uint32_t segment = addrs[0] >> 29;
    for (size_t i = 0; i < addrs.size(); i++) {
        const uint32_t a = addrs[i];
        if (a % 4 != 0 || (a >> 29) != segment)
            refuse(fmt::format("0x{:08X} must be word-aligned and in the segment of the first AND", a));
        // Strictly rising addresses also keep the unsigned subtractions below from wrapping.
        if (i > 0 && a <= addrs[i - 1]) refuse(fmt::format("0x{:08X} must follow 0x{:08X}", a, addrs[i - 1]));
        if (!used.insert(mips::phys(a)).second)
            refuse(fmt::format("address 0x{:08X} is already used by another sxy site", a));
    }
    // 60 bytes between the first and the last AND is 15 words, so the run covers at most 16
    // instructions, counting both ends.
    if (s.fold_addresses[n - 1] - s.fold_addresses[0] > 60) refuse("the AND fold spans more than 16 instructions");
    if (s.consumer_address - s.fold_addresses[n - 1] > 16)
        refuse("consumer_address must be within 4 instructions of the last AND");

    // The destination of the first AND defines the fold register that each later word has to
    // match.
    const uint32_t f = mips::rd(s.fold_expected[0]);
    if (f == 0) refuse("the AND fold must not write $zero");
    for (size_t j = 0; j < n; j++) {
        const uint32_t w = s.fold_expected[j];
        const uint32_t v = s.vertex_regs[j];
        if (!is_and(w) || mips::rd(w) != f)
            refuse(fmt::format(
                "fold_expected 0x{:08X} must be `and r, ...` with the same destination as the first AND", w));
        if (v == f) refuse(fmt::format("vertex register {} is the fold register", f));
        if (mips::rs(w) != v && mips::rt(w) != v)
            refuse(fmt::format("fold_expected 0x{:08X} does not read vertex register {}", w, v));
        // AND is commutative, so the vertex may sit in either source field; `other` is the
        // remaining operand. If both fields name the vertex, `other` is the vertex itself and is
        // refused below in either case.
        const uint32_t other = mips::rs(w) == v ? mips::rt(w) : mips::rs(w);
        // For vertices 8, 9, 10, mask register 3 and fold register 2, the accepted run is and
        // 2,8,3 then and 2,2,9 then and 2,2,10. Only the first word brings in the mask; the later
        // ones must read the fold so far, or the chain would lose the earlier vertices.
        if (j == 0) {
            const bool is_vertex =
                std::find(s.vertex_regs.begin(), s.vertex_regs.end(), other) != s.vertex_regs.end();
            if (other == 0 || other == f || is_vertex)
                refuse(fmt::format(
                    "first AND 0x{:08X} must combine vertex register {} with a separate mask register", w, v));
        } else if (other != f) {
            refuse(fmt::format("fold_expected 0x{:08X} must combine vertex register {} with the fold "
                               "register {}",
                               w, v, f));
        }
    }
    const uint32_t c = s.consumer_expected;
    const bool branch = mips::op(c) == mips::kOpBeq || mips::op(c) == mips::kOpBne;
    // Assemblers may put $zero on either side of BEQ or BNE, so both operand orders pass.
    const bool against_zero = (mips::rs(c) == f && mips::rt(c) == 0) || (mips::rs(c) == 0 && mips::rt(c) == f);
    if (!branch || !against_zero)
        refuse(fmt::format("consumer_expected 0x{:08X} must be beq/bne of the fold register {} against $zero",
                           c, f));
    return s;
}

void read_aspect_cone_table(const Value& cone, const std::string& path, GameConfig& gc) {
    // The result is dropped; the call is made because it throws when the value is not a table.
    cone.as_table();
    const std::string tag = fmt::format("{}: [widescreen.cull.aspect_cone]", path);
    const uint32_t forward = cfg::hex(cone, "forward_addr", "widescreen.cull.aspect_cone.forward_addr");
    const int32_t type_offset = static_cast<int32_t>(cfg::integer(cone, "object_type_offset"));
    const int32_t regs[4] = {static_cast<int32_t>(cfg::integer(cone, "object_reg")),
                             static_cast<int32_t>(cfg::integer(cone, "x_reg")),
                             static_cast<int32_t>(cfg::integer(cone, "z_reg")),
                             static_cast<int32_t>(cfg::integer(cone, "y_reg"))};
    // A missing key and a value that is not an integer both give 0.
    auto optional_int = [&](const char* key) -> int32_t {
        if (!has(cone, key) || !cone.at(key).is_integer()) return 0;
        return static_cast<int32_t>(cone.at(key).as_integer());
    };
    const int32_t hysteresis = optional_int("hysteresis_pixels");
    const int32_t reserve = optional_int("queue_reserve");
    if (type_offset < 0 || type_offset > 65535) fail(tag + " object_type_offset must be in [0, 65535]");
    // The values are still signed here, so a negative index is caught before the casts to unsigned
    // below.
    for (int32_t r : regs)
        if (r < 0 || r > 31) fail(tag + " register indices must be in [0, 31]");
    if (hysteresis < 0 || hysteresis > 256 || reserve < 0 || reserve > 256)
        fail(tag + " hysteresis_pixels and queue_reserve must be in [0, 256]");
    // The forward vector is read at offsets 0, 2 and 4, so an odd base would misalign all three
    // halfwords.
    if (forward % 2 != 0) fail(tag + " forward_addr must be halfword-aligned");

    gc.forward_addr = forward;
    gc.object_type_offset = static_cast<uint32_t>(type_offset);
    // These four have to be stored before read_cone_sites runs, since it takes them as the
    // defaults of each site.
    gc.object_reg = static_cast<uint32_t>(regs[0]);
    gc.x_reg = static_cast<uint32_t>(regs[1]);
    gc.z_reg = static_cast<uint32_t>(regs[2]);
    gc.y_reg = static_cast<uint32_t>(regs[3]);
    gc.hysteresis_pixels = static_cast<uint32_t>(hysteresis);
    gc.queue_reserve = static_cast<uint32_t>(reserve);

    if (has(cone, "forward_offsets")) {
        const auto offsets = three_integers(cone, "forward_offsets", path);
        // The sorted copy only proves that each offset occurs once; the order in `offsets` is the
        // information. [0, 4, 2] puts X at 0, Z at 4 and Y at 2, while [0, 0, 4] is refused.
        // Without the key, gc keeps the offsets it already has.
        std::vector<int64_t> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        if (sorted != std::vector<int64_t>{0, 2, 4})
            fail(tag + " forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world vertical)");
        for (size_t i = 0; i < 3; i++) gc.forward_offsets[i] = static_cast<uint32_t>(offsets[i]);
    }
    const auto counts = three_hex(cone, "queue_count_addrs", path);
    const auto capacities = three_integers(cone, "queue_capacities", path);
    const auto masks = three_hex(cone, "queue_type_masks", path);
    for (size_t i = 0; i < 3; i++) {
        if (counts[i] % 2 != 0) fail(tag + " queue_count_addrs values must be halfword-aligned");
        if (capacities[i] < 1 || capacities[i] > 32767)
            fail(tag + " queue_capacities values must be in [1, 32767]");
        // At least one entry of each queue has to remain outside the reserve: with capacity 20, a
        // reserve of 19 passes and 20 is refused.
        if (reserve >= capacities[i]) fail(tag + " queue_reserve must be smaller than every queue capacity");
        // Compares each pair of masks once, so a type bit belongs to at most one queue. Masks 0x1,
        // 0x6 and 0x4 fail at the third, which shares bit 2 with the second.
        for (size_t j = 0; j < i; j++)
            if (masks[i] & masks[j]) fail(tag + " queue_type_masks must not overlap");
        gc.queue_count_addrs[i] = counts[i];
        gc.queue_capacities[i] = static_cast<uint32_t>(capacities[i]);
        gc.queue_type_masks[i] = masks[i];
    }
    if (!has(cone, "sites")) fail(tag + " requires at least one [[...sites]] entry");
    read_cone_sites(cone, path, gc);
}

}  // namespace AmbertideV4
