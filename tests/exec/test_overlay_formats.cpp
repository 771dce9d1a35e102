// The module cache's file formats and rules that need no module: file names, folder segments,
// root containment, the range manifest grammar and its reject rules, and the backend choice.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "cop/gte.h"
#include "cop/pgxp.h"
#include "exec/overlay_cache.h"
#include "exec/overlay_internal.h"
#include "exec/overlay_loader.h"
#include "exec/psx_bios_backend.h"
#include "tests/support/test_paths.h"

namespace {

// Runs the parsers and choosers of the module cache over tables of inputs and expected results,
// printing the offending row or input where a table check fails. Names and folder paths are passed
// as plain strings, while each manifest text is first written to a temporary file and read back
// through the parser. The backend test depends on process-wide state, the PSX_OVERLAY_BACKEND
// variable and the last resolved choice, so it resolves before it queries. The callback tests
// share the loader's one table through its pointer, and the second clears the slot it filled.
struct NameCase {
    const char* name;
    int ok;
    // Compared only in rows with ok set; the zeros in refused rows are never read.
    uint32_t region, crc;
};

TEST(OverlayCacheNames, GrammarOfModuleFileNames) {
    // Hex digits may be in either case, but the extension may not: .SO is refused. The seven
    // digits of 0001000 are one too few. An optional third group must be hex too, which the final
    // g of deadbeeg breaks; when valid it changes neither output, as the second row shows.
    const NameCase cases[] = {
        {"00010000_1A2B3C4D.so", 1, 0x00010000u, 0x1A2B3C4Du},
        {"00010000_1a2b3c4d_deadbeef.so", 1, 0x00010000u, 0x1A2B3C4Du},
        {"00010000_1A2B3C4D.SO", 0, 0, 0},
        {"0001000_1A2B3C4D.so", 0, 0, 0},
        {"00010000-1A2B3C4D.so", 0, 0, 0},
        {"00010000_1A2B3C4D_deadbeeg.so", 0, 0, 0},
        {"00010000_1A2B3C4D.dll", 0, 0, 0},
        {"00010000_1A2B3C4D.ranges", 0, 0, 0},
    };
    for (const NameCase& c : cases) {
        uint32_t region = 0, crc = 0;
        EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &region, &crc), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(region, c.region) << c.name;
            EXPECT_EQ(crc, c.crc) << c.name;
        }
    }
    // Both outputs are optional, so a caller may ask only whether the name is well formed.
    EXPECT_EQ(psx_overlay_cache_name_parse("00010000_1A2B3C4D.so", nullptr, nullptr), 1);
}

TEST(OverlayCacheNames, SegmentComesFromTheParentFolder) {
    EXPECT_EQ(cache_seg_from_path("/c/seg-kseg1/00010000_1A2B3C4D.so"), 0xA0000000u);
    EXPECT_EQ(cache_seg_from_path("/c/SEG-KUSEG/00010000_1A2B3C4D.so"), 0u);
    // The folder name must match whole: seg-kusegx is not seg-kuseg and gets the same default,
    // 0x80000000, as a folder naming no segment.
    EXPECT_EQ(cache_seg_from_path("/c/seg-kusegx/00010000_1A2B3C4D.so"), 0x80000000u);
    EXPECT_EQ(cache_seg_from_path("/c/f0/00010000_1A2B3C4D.so"), 0x80000000u);
    EXPECT_TRUE(path_component_eq("/x//GCC/y", "gcc"));
    EXPECT_FALSE(path_component_eq("/x/gccx/y", "gcc"));
    EXPECT_TRUE(cache_path_equal("/A/b\\c", "/a\\B/c"));
    EXPECT_FALSE(cache_path_equal("/a/b", "/a/bc"));
}

struct ManifestCase {
    const char* what;
    const char* text;
    bool ok;
    // Zero for every refused text, even one with a good record in it: a failed parse must not
    // leave partial records behind.
    size_t records;
};

// Each call reuses the same path and truncates it, so only the latest text exists. Binary mode
// keeps CRLF bytes as given, and the temporary stream closes at the end of its statement, before
// the parser opens the file.
std::string write(const psx_test::TempDir& d, const std::string& text) {
    const std::string p = (d / "m.ranges").string();
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

TEST(OverlayManifests, ReadingAndRejectRules) {
    // Lengths are hex bytes. A range at 80010000 of length 10 ends before 80010010, so the entry
    // 8001000C is its last word. 807FFFFC plus 8 gives 80800004, past the 8 MiB end at 80800000.
    // Ranges may not overlap within one record, yet two records with different entries may share a
    // range.
    const ManifestCase cases[] = {
        {"one record", "F 80010000 1234\nR 80010000 100\n", true, 1},
        {"CRLF lines and comments", "# comment\r\nF 80010000 1234\r\nR 80010000 100\r\n\r\nX ignored\r\n", true, 1},
        {"range of length 0", "F 80010000 1234\nR 80010000 0\n", false, 0},
        {"S after F", "F 80010000 1234\nR 80010000 100\nS 80000000\n", false, 0},
        {"S twice", "S 80000000\nS 80000000\nF 80010000 1234\nR 80010000 100\n", false, 0},
        {"segment not allowed", "S 40000000\nF 80010000 1\nR 80010000 4\n", false, 0},
        {"entry outside its segment", "S A0000000\nF 80010000 1\nR 80010000 4\n", false, 0},
        {"no F at all", "S 80000000\n", false, 0},
        {"P of 17 digits", "P 12345678901234567\nF 80010000 1\nR 80010000 4\n", false, 0},
        {"second P", "P 1\nP 2\nF 80010000 1\nR 80010000 4\n", false, 0},
        {"trailing garbage", "F 80010000 1 x\nR 80010000 4\n", false, 0},
        {"nine hex digits", "F 800100000 1\nR 80010000 4\n", false, 0},
        {"same entry twice", "F 80010000 1\nR 80010000 8\nF 80010000 2\nR 80010000 8\n", false, 0},
        {"two entries sharing ranges", "F 80010000 1\nR 80010000 8\nF 80010004 1\nR 80010000 8\n", true, 2},
        {"entry not in its ranges", "F 80010000 1\nR 80020000 4\n", false, 0},
        {"entry in the last word", "F 8001000C 1\nR 80010000 10\n", true, 1},
        {"overlapping ranges", "F 80010000 1\nR 80010000 10\nR 80010008 10\n", false, 0},
        {"range past 8 MiB", "F 807FFFFC 1\nR 807FFFFC 8\n", false, 0},
        {"record without ranges", "F 80010000 1\nF 80020000 1\nR 80020000 4\n", false, 0},
        {"17 ranges", "", false, 0},  // filled below
        {"byte above 0x7F", "F 80010000 1\nR 80010000 4 \xC3\n", false, 0},
    };
    psx_test::TempDir d;
    for (const ManifestCase& c : cases) {
        std::string text = c.text;
        // Matched by label: renaming the row alone would leave its text empty and the range limit
        // untested.
        if (std::string(c.what) == "17 ranges") {
            text = "F 80010000 1\n";
            for (int i = 0; i < 17; ++i) {
                char line[32];
                // Four-byte ranges placed 0x10 apart cannot overlap, and the first holds the
                // entry, so the count is the only rule broken.
                std::snprintf(line, sizeof line, "R %08X 4\n", 0x80010000u + uint32_t(i) * 0x10u);
                text += line;
            }
        }
        ovl::Manifest m;
        EXPECT_EQ(ovl::parse_manifest(write(d, text), &m), c.ok) << c.what << ": " << m.error;
        EXPECT_EQ(m.records.size(), c.records) << c.what;
    }
}

TEST(OverlayManifests, LineLimitsAndPairAndProvenance) {
    psx_test::TempDir d;
    ovl::Manifest m;
    // The # and 129 letters make 130 characters; comments are not exempt from the limit, and the
    // lines after it are valid.
    std::string long_comment = "#" + std::string(129, 'x') + "\nF 80010000 1\nR 80010000 4\n";
    EXPECT_FALSE(ovl::parse_manifest(write(d, long_comment), &m)) << "a line over 128 characters";
    ASSERT_TRUE(ovl::parse_manifest(write(d, "P 0123456789ABCDEF\nF 80010000 1\nR 80010000 4\n"), &m));
    EXPECT_EQ(m.pair, 0x0123456789ABCDEFull);
    EXPECT_EQ(m.has_pair, 1);
    ASSERT_TRUE(ovl::parse_manifest(write(d, "# ambertide overlay provenance hosted-v1\r\nF 80010000 1\nR 80010000 4\n"), &m));
    EXPECT_EQ(m.provenance, 1);
    // An unknown provenance value is recorded as -1 but does not make the manifest fail.
    ASSERT_TRUE(ovl::parse_manifest(write(d, "# ambertide overlay provenance hosted-v2x\nF 80010000 1\nR 80010000 4\n"), &m));
    EXPECT_EQ(m.provenance, -1);
    ASSERT_TRUE(ovl::parse_manifest(write(d, "# ambertide overlay provenance orphan-v1\n# ambertide overlay provenance orphan-v1\n"
                                             "F 80010000 1\nR 80010000 4\n"),
                                    &m));
    EXPECT_EQ(m.provenance, -1) << "a second provenance line";
    // Entry 00010000 is accepted inside a range written as 80010000, so containment disregards the
    // segment bits.
    ASSERT_TRUE(ovl::parse_manifest(write(d, "S 0\nF 00010000 1\nR 80010000 4\n"), &m));
    EXPECT_EQ(m.segment, 0u);
}

struct BackendCase {
    const char* env;
    const char* wanted;
    int gcc_present;
    // 1 stands for gcc and 3 for tcc.
    int result;
};

TEST(OverlayBackend, WantedKindEnvironmentAndToolchain) {
    // A recognised environment value beats the wanted one, even tcc over a present gcc; bogus is
    // ignored. An explicit gcc stays gcc without a toolchain, whereas auto then falls to tcc.
    const BackendCase cases[] = {
        {nullptr, "gcc", 0, 1}, {nullptr, "tcc", 1, 3},         {nullptr, "auto-no-gcc", 1, 3}, {nullptr, "auto", 1, 1},
        {nullptr, nullptr, 0, 3}, {"auto", "gcc", 0, 3},          {"bogus", "gcc", 0, 1},        {"tcc", "gcc", 1, 3},
    };
    for (const BackendCase& c : cases) {
        if (c.env) setenv("PSX_OVERLAY_BACKEND", c.env, 1);
        else unsetenv("PSX_OVERLAY_BACKEND");
        EXPECT_EQ(overlay_backend_resolve(c.wanted, c.gcc_present), c.result) << (c.env ? c.env : "-") << " " << (c.wanted ? c.wanted : "-");
        EXPECT_EQ(overlay_backend_active(), c.result);
    }
    // The last row left tcc in the environment, which would override the gcc asked for next.
    unsetenv("PSX_OVERLAY_BACKEND");
    overlay_backend_resolve("gcc", 0);
    EXPECT_STREQ(overlay_backend_last_msg(), "backend resolved: want=gcc effective=gcc (gcc_toolchain=0)");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
    EXPECT_STREQ(overlay_backend_name(2), "auto");
}

TEST(OverlayCallbacksTable, SlotsAreFixedAndDataSlotsHoldVariables) {
    const OverlayCallbacks* a = overlay_loader_callbacks();
    // Copied by value before the next call, so the comparison also catches a rebuild that changes
    // contents at the same address.
    const OverlayCallbacks copy = *a;
    EXPECT_EQ(overlay_loader_callbacks(), a);
    EXPECT_EQ(std::memcmp(&copy, a, sizeof copy), 0);
    EXPECT_EQ(a->slot[7], nullptr);
    EXPECT_EQ(a->slot[3], reinterpret_cast<void*>(&overlay_cpu_charge));
    EXPECT_EQ(a->slot[16], reinterpret_cast<void*>(&psx_native_bad_entry));
    EXPECT_EQ(a->slot[35], reinterpret_cast<void*>(&gte_precision_store_word));
    EXPECT_EQ(a->slot[42], reinterpret_cast<void*>(&psx_game_text_native_ok));
    EXPECT_EQ(a->slot[43], &pgxp_hooks_table) << "the precision hook table";
    EXPECT_EQ(a->slot[50], reinterpret_cast<void*>(&gte_nclip_exact_sign));
    for (int data : {9, 10, 11, 46}) EXPECT_NE(a->slot[data], nullptr) << data;
}

// The slots whose entry points live above the loader take what their owners hand in, also into
// a table modules already hold; a slot the loader fills itself cannot be replaced.
TEST(OverlayCallbacksTable, SlotsFromAboveAreKeptAndOthersRefused) {
    // Only its address matters; nothing calls through the slot.
    int marker = 0;
    const OverlayCallbacks* a = overlay_loader_callbacks();
    void* const own = a->slot[50];
    overlay_loader_set_callback_slot(41, &marker);
    EXPECT_EQ(a->slot[41], &marker);
    EXPECT_EQ(overlay_loader_callbacks()->slot[41], &marker) << "kept when the table is built again";
    // Index -1 has to be refused before the array is touched, or the write would land in front of
    // slot 0.
    for (int slot : {7, 50, -1, 59}) overlay_loader_set_callback_slot(slot, &marker);
    EXPECT_EQ(a->slot[7], nullptr);
    EXPECT_EQ(a->slot[50], own);
    // Null is accepted and clears the slot. This must happen before the test returns, because the
    // table outlives the local marker.
    overlay_loader_set_callback_slot(41, nullptr);
    EXPECT_EQ(overlay_loader_callbacks()->slot[41], nullptr);
}

}  // namespace
