// Overlay code-generation hash: the FNV-1a primitive against the published vectors, the value
// of a configuration without any code-site tables against an independent Python rendering of
// the section layout, and which changes move the hash and which must not.
#include "config/overlay_config_hash.h"
#include "tests/config/config_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

using AmbertideV4::overlay_codegen_config_hash;
using config_test::GameProject;

namespace {

TEST(OverlayConfigHash, Fnv1aPublishedVectors) {
    using AmbertideV4::config_hash_fnv1a;
    EXPECT_EQ(config_hash_fnv1a(""), 0x811C9DC5u);
    EXPECT_EQ(config_hash_fnv1a("a"), 0xE40C292Cu);
    EXPECT_EQ(config_hash_fnv1a("foobar"), 0xBF9CF968u);
    // Folding in pieces continues the same state.
    EXPECT_EQ(config_hash_fnv1a("bar", config_hash_fnv1a("foo")), 0xBF9CF968u);
}

// The defaults feed the version text, the always-sections with count 0 (cull_w_imms and
// cull_h_imms with their two defaults), the flags, the aspect-cone settings and the
// load-charge section.
constexpr const char* kDefaultHashScript = R"PY(
import struct
h = 0x811C9DC5
def feed(b):
    global h
    for x in b:
        h = ((h ^ x) * 16777619) & 0xFFFFFFFF
def text(s): feed(s.encode() + b"\0")
def u32(v): feed(struct.pack("<I", v & 0xFFFFFFFF))
def words(tag, vals):
    text(tag); vals = sorted(set(vals)); u32(len(vals)); [u32(v) for v in vals]
text("ambertide-overlay-config-v1")
words("sprite_tag_funcs", []); words("mod_function_entry_funcs", [])
for t in ["cull_bias", "cull_range", "cull_a1", "cull_screen_x", "cull_slti", "cull_slti_lower",
          "cull_bltz", "cull_negsub", "cull_vxrange", "cull_depth", "cull_plane_nx", "cull_xclip_load",
          "cull_nclip_keep", "cull_nclip_exact", "cull_branch_keep"]:
    words(t, [])
words("cull_w_imms", [321, 320]); words("cull_h_imms", [224, 241])
words("backdrop_x", []); words("backdrop_unsquash", [])
text("flags"); [u32(0) for _ in range(5)]
for t in ["signed_x_bounds", "cull_keep", "cull_angle", "aspect_cone"]:
    text(t); u32(0)
[u32(0) for _ in range(17)]
text("instruction_patches"); u32(0)
text("load_charge_batch"); u32(0); u32(0)
print("%08x" % h)
)PY";

TEST(OverlayConfigHash, DefaultsMatchAnIndependentRendering) {
    GameProject p;
    psx_test::write_file(p.tmp / "h.py", kDefaultHashScript);
    int rc = 0;
    const std::string out = psx_test::run_capture("python3 " + (p.tmp / "h.py").string(), &rc);
    ASSERT_EQ(rc, 0);
    const uint32_t expected = static_cast<uint32_t>(std::strtoul(out.c_str(), nullptr, 16));
    EXPECT_EQ(overlay_codegen_config_hash(p.load("")), expected);
}

std::string patch(const std::string& id, const std::string& address, const std::string& replacement,
                  const std::string& note) {
    return "[[recompiler.patch]]\nid = \"" + id + "\"\naddress = \"" + address +
           "\"\nexpected = \"24020001\"\nreplacement = \"" + replacement + "\"\nnote = \"" + note + "\"\n";
}

TEST(OverlayConfigHash, WhatMovesTheHash) {
    GameProject p;
    auto hash = [&](const std::string& tables) { return overlay_codegen_config_hash(p.load(tables)); };
    // The patch lives inside [recompiler], so it follows the base file's table directly.
    const std::string w = "[widescreen.cull]\n";
    EXPECT_EQ(hash(w + "bias_sites = [\"80010000\", \"80010010\"]\n"),
              hash(w + "bias_sites = [\"80010010\", \"80010000\", \"80010010\"]\n"));
    EXPECT_NE(hash(w + "bias_sites = [\"80010000\"]\n"), hash(w + "bias_sites = [\"80010004\"]\n"));
    EXPECT_EQ(hash(patch("a", "80010000", "00000000", "one")), hash(patch("b", "00010000", "00000000", "two")));
    EXPECT_NE(hash(patch("a", "80010000", "00000000", "one")), hash(patch("a", "80010000", "24020002", "one")));
    const std::string sb = "[[widescreen.signed_x_bound]]\nexpected = \"3C028001\"\naddress = ";
    EXPECT_NE(hash(sb + "\"80010000\"\n"), hash(sb + "\"00010000\"\n"));
    // Clip-edge width: the first stored screen width when clip_edge_width is 0.
    const std::string clip = w + "clip_edge_x_load_sites = [\"80010000\"]\n";
    EXPECT_EQ(hash(clip), hash(clip + "clip_edge_width = 320\n"));
    EXPECT_NE(hash(clip), hash(clip + "clip_edge_width = 321\n"));
    // Absent cone and the default offsets contribute the same; a permutation adds the marker.
    const std::string cone =
        "[widescreen.cull.aspect_cone]\nforward_addr = \"0\"\nobject_type_offset = 0\nobject_reg = 0\n"
        "x_reg = 0\nz_reg = 0\ny_reg = 0\nqueue_count_addrs = [\"0\", \"0\", \"0\"]\n"
        "queue_capacities = [1, 1, 1]\nqueue_type_masks = [\"0\", \"0\", \"0\"]\nsites = []\n";
    auto caps_free = [&](const std::string& offsets) {
        auto gc = p.load(cone + offsets);
        gc.queue_capacities = {0, 0, 0};  // back to the absent-table values
        return overlay_codegen_config_hash(gc);
    };
    EXPECT_EQ(caps_free("forward_offsets = [0, 2, 4]\n"), hash(""));
    EXPECT_NE(caps_free("forward_offsets = [2, 0, 4]\n"), hash(""));
    // Order inside an immediate site's values counts; repeats of load_charge_batch_funcs count.
    auto imm = [](const char* values) {
        return std::string("[[mod_immediate.sites]]\naddress = \"80010000\"\nexpected = \"24020001\"\ngroup = 1\n"
                           "values = ") + values + "\n";
    };
    EXPECT_NE(hash(imm("[1, 2]")), hash(imm("[2, 1]")));
    auto gc = p.load("");
    gc.load_charge_batch_funcs = {1};
    const uint32_t once = overlay_codegen_config_hash(gc);
    gc.load_charge_batch_funcs = {1, 1};
    EXPECT_NE(overlay_codegen_config_hash(gc), once);
    // Pure: the record is not reordered by hashing.
    gc.cull_bias = {3, 1, 2};
    overlay_codegen_config_hash(gc);
    EXPECT_EQ(gc.cull_bias, (std::vector<uint32_t>{3, 1, 2}));
}

}  // namespace
