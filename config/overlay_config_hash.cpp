// Overlay code-generation configuration hash: every game.toml setting that changes generated
// overlay code is folded, in a fixed section order, into one FNV-1a value. Lists are sorted
// copies, so reordering or repeating entries keeps cached modules valid; the record itself is
// only read. Called once per start on the main thread.
#include "config/overlay_config_hash.h"

#include "config/config_loader.h"
#include "config/mips_word.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace AmbertideV4 {
namespace {

// One ConfigHash carries a running 32-bit state through overlay_codegen_config_hash, so each
// value's effect depends on what went in before it. Plain word lists pass through words,
// structured sites through the records template, and single settings straight through u32 or i32;
// all of them end in bytes, which chains config_hash_fnv1a. Tags and counts keep neighbouring
// sections apart. A section skipped while its list is empty leaves the hash of configurations that
// don't use it unchanged, whereas adding, moving or renaming an unconditional one alters the byte
// stream of every configuration.
class ConfigHash {
public:
    void bytes(const void* p, size_t n) {
        state_ = config_hash_fnv1a(std::string_view(static_cast<const char*>(p), n), state_);
    }
    // The zero byte ends the string inside the stream: "ab" then "c" feeds other bytes than "a"
    // then "bc".
    void text(const std::string& s) { bytes(s.c_str(), s.size() + 1); }  // with its zero byte
    void u32(uint32_t v) {
        // Splitting by shifts fixes the order to low byte first on any host: 0x12345678 goes in as
        // 78 56 34 12.
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        bytes(b, 4);
    }
    // The conversion wraps modulo 2^32, so -1 is fed as 0xFFFFFFFF.
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void count(size_t n) { u32(static_cast<uint32_t>(n)); }

    // The tag, then the list sorted ascending with duplicates removed, as count and values.
    void words(const std::string& tag, std::vector<uint32_t> list) {
        text(tag);
        std::sort(list.begin(), list.end());
        // unique drops only adjacent repeats, so the sort has to come first. {8, 4, 8} is fed as
        // count 2, then 4 and 8.
        list.erase(std::unique(list.begin(), list.end()), list.end());
        count(list.size());
        for (uint32_t v : list) u32(v);
    }

    uint32_t value() const { return state_; }

private:
    uint32_t state_ = kFnv1aOffsetBasis;
};

// A record section: tag, count, then each entry of a copy sorted by `key`, fed by `feed`.
template <class T, class Key, class Feed>
void records(ConfigHash& h, const char* tag, std::vector<T> list, Key key, Feed feed) {
    h.text(tag);
    // Unlike words, this keeps repeated entries, and the count includes them.
    h.count(list.size());
    // `list` is a by-value copy, so sorting it leaves the configuration's own order alone.
    std::sort(list.begin(), list.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    for (const T& e : list) feed(e);
}

}  // namespace

// Folding in pieces equals folding in one go: "ab" gives the same result as "a" followed by "b"
// with the returned state. Empty input returns `state` unchanged. The unsigned char loop variable
// keeps bytes from 0x80 up from being sign-extended, and the product wraps modulo 2^32 as FNV-1a
// requires.
uint32_t config_hash_fnv1a(std::string_view bytes, uint32_t state) {
    for (unsigned char b : bytes) state = (state ^ b) * 16777619u;
    return state;
}

uint32_t overlay_codegen_config_hash(const GameConfig& c) {
    using mips::phys;
    ConfigHash h;
    // This leading tag seeds every result, so changing its text gives all configurations a
    // different byte stream.
    h.text("ambertide-overlay-config-v1");
    h.words("sprite_tag_funcs", c.sprite_tag_funcs);
    h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);
    // With an empty list not even the tag is fed, so such a configuration hashes as if the section
    // did not exist.
    if (!c.cull_packed_x.empty())
        records(h, "cull_packed_x", c.cull_packed_x, [](const auto& s) { return phys(s.address); },
                [&](const auto& s) {
                    // Sort key and fed value both use the physical form, so 0x80012340 and
                    // 0x00012340 count as the same site.
                    h.u32(phys(s.address));
                    h.u32(s.expected);
                });
    if (!c.cull_masked_reject.empty())
        records(h, "cull_masked_reject", c.cull_masked_reject, [](const auto& s) { return phys(s.address); },
                [&](const auto& s) {
                    h.u32(phys(s.address));
                    h.u32(s.expected);
                    h.u32(s.reject_mask);
                });
    if (!c.mod_instruction_sites.empty()) h.words("mod_instruction_sites", c.mod_instruction_sites);
    if (!c.mod_immediate_sites.empty())
        records(h, "mod_immediate_sites", c.mod_immediate_sites,
                [](const auto& s) { return std::make_tuple(phys(s.address), s.expected); },
                [&](const auto& s) {
                    h.u32(phys(s.address));
                    h.u32(s.expected);
                    h.u32(s.group);
                    // The count marks where this site's values stop and the next site begins. The
                    // values keep their stored order, so swapping two of them changes the hash.
                    h.count(s.values.size());
                    for (uint16_t v : s.values) h.u32(v);
                });
    const std::pair<const char*, const std::vector<uint32_t>*> cull_lists[] = {
        {"cull_bias", &c.cull_bias},           {"cull_bias_lower", &c.cull_bias_lower},
        {"cull_range", &c.cull_range},         {"cull_a1", &c.cull_a1},
        {"cull_screen_x", &c.cull_screen_x},   {"cull_slti", &c.cull_slti},
        {"cull_slti_lower", &c.cull_slti_lower}, {"cull_bltz", &c.cull_bltz},
        {"cull_negsub", &c.cull_negsub},       {"cull_vxrange", &c.cull_vxrange},
        {"cull_depth", &c.cull_depth},         {"cull_plane_nx", &c.cull_plane_nx},
        {"cull_xclip_load", &c.cull_xclip_load}, {"cull_nclip_keep", &c.cull_nclip_keep},
        {"cull_nclip_exact", &c.cull_nclip_exact}, {"cull_branch_keep", &c.cull_branch_keep},
    };
    for (const auto& [tag, list] : cull_lists) {
        // The pointer comparison singles out cull_bias_lower: only that list is left out when
        // empty. The other lists in the table feed their tag and a count of 0 even when they have
        // no entries.
        if (list == &c.cull_bias_lower && list->empty()) continue;
        h.words(tag, *list);
    }
    h.words("cull_w_imms", c.cull_w_imms);
    h.words("cull_h_imms", c.cull_h_imms);
    h.words("backdrop_x", c.backdrop_x);
    h.words("backdrop_unsquash", c.backdrop_unsquash);
    if (!c.cull_bgez.empty()) h.words("cull_bgez", c.cull_bgez);
    if (!c.cull_clip_edge_x_load.empty()) {
        h.words("cull_clip_edge_x_load", c.cull_clip_edge_x_load);
        // The width is fed only alongside edge-load sites. An explicit nonzero clip_edge_width
        // wins, then the first cull_w_imms entry, then 320. With no explicit width and cull_w_imms
        // {400, 320} it is 400, so here the order of that list does matter.
        uint32_t width = 320;
        if (c.clip_edge_width != 0)
            width = c.clip_edge_width;
        else if (!c.cull_w_imms.empty())
            width = c.cull_w_imms.front();  // as stored, not the sorted copy
        h.u32(width);
    }
    if (!c.local_viewport_width_sites.empty()) h.words("local_viewport_width", c.local_viewport_width_sites);
    h.text("flags");
    h.u32(c.auto_screen_x);
    h.u32(c.auto_backdrop);
    h.u32(c.init_func);
    h.i32(c.guard_pixels);
    h.i32(c.activation_guard_pixels);
    // The signed bounds are keyed by the address as written, KSEG prefix included.
    records(h, "signed_x_bounds", c.signed_x_bound,
            [](const auto& s) { return std::make_tuple(s.address, s.expected); },
            [&](const auto& s) {
                h.u32(s.address);
                h.u32(s.expected);
            });
    records(h, "cull_keep", c.cull_keep,
            [](const auto& s) { return std::make_tuple(s.address, s.expected, static_cast<uint32_t>(s.result)); },
            [&](const auto& s) {
                h.u32(s.address);
                h.u32(s.expected);
                h.i32(s.result);
            });
    // Sites are ordered by their first fold address, with 0 standing in when that list is empty
    // because front() needs an element.
    if (!c.cull_sxy.empty())
        records(h, "cull_sxy", c.cull_sxy,
                [](const auto& s) { return s.fold_addresses.empty() ? 0u : s.fold_addresses.front(); },
                [&](const auto& s) {
                    // The declared kind is fed even when fewer entries follow it.
                    h.u32(s.kind);
                    // The reader gives every list exactly `kind` entries; a hand-built record
                    // with fewer is hashed as far as it goes rather than read past its end.
                    const size_t n = std::min<size_t>(
                        s.kind, std::min({s.fold_addresses.size(), s.fold_expected.size(), s.vertex_regs.size()}));
                    for (size_t j = 0; j < n; j++) {
                        h.u32(s.fold_addresses[j]);
                        h.u32(s.fold_expected[j]);
                        h.u32(s.vertex_regs[j]);
                    }
                    h.u32(s.consumer_address);
                    h.u32(s.consumer_expected);
                });
    if (!c.cull_scale.empty())
        records(h, "cull_scale", c.cull_scale, [](const auto& s) { return s.address; },
                [&](const auto& s) {
                    h.u32(s.address);
                    h.u32(s.expected);
                    h.i32(s.operand);
                    h.i32(s.half_extent);
                });
    records(h, "cull_angle", c.cull_angle, [](const auto& s) { return std::make_tuple(s.address, s.expected); },
            [&](const auto& s) {
                h.u32(s.address);
                h.u32(s.expected);
            });
    records(h, "aspect_cone", c.aspect_cone_sites,
            [](const auto& s) { return std::make_tuple(s.address, s.expected); },
            [&](const auto& s) {
                h.u32(s.address);
                h.u32(s.expected);
                h.i32(s.cosine_threshold);
                h.i32(s.object_reg);
                h.i32(s.x_reg);
                h.i32(s.z_reg);
                h.i32(s.y_reg);
                h.u32(s.queue_guard);
            });
    h.u32(c.forward_addr);
    // The offsets 0, 2, 4 feed nothing at all. Other offsets feed the marker first, which
    // separates them from the untagged words that follow.
    if (c.forward_offsets != std::array<uint32_t, 3>{0, 2, 4}) {
        const unsigned char marker[4] = {0x53, 0x49, 0x58, 0x41};  // "SIXA"
        h.bytes(marker, 4);
        for (uint32_t v : c.forward_offsets) h.u32(v);
    }
    // These words carry no tags, so their position alone identifies them; reordering the braces
    // changes the hash.
    for (uint32_t v : {c.object_type_offset, c.object_reg, c.x_reg, c.z_reg, c.y_reg, c.hysteresis_pixels,
                       c.queue_reserve})
        h.u32(v);
    for (uint32_t v : c.queue_count_addrs) h.u32(v);
    for (uint32_t v : c.queue_capacities) h.u32(v);
    for (uint32_t v : c.queue_type_masks) h.u32(v);
    records(h, "instruction_patches", c.patches,
            [](const auto& p) { return std::make_tuple(phys(p.address), p.expected, p.replacement); },
            [&](const auto& p) {
                h.u32(phys(p.address));
                h.u32(p.expected);
                h.u32(p.replacement);
            });
    // The tag and the setting are fed even when the function list is empty.
    h.text("load_charge_batch");
    h.u32(c.load_charge_batch);
    std::vector<uint32_t> batch = c.load_charge_batch_funcs;
    // {8, 4, 8} is fed as count 3, then 4, 8, 8, where words would feed two values.
    std::sort(batch.begin(), batch.end());  // repeats are kept here
    h.count(batch.size());
    for (uint32_t v : batch) h.u32(v);
    return h.value();
}

}  // namespace AmbertideV4
