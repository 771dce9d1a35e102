// The mod runtime on the demo disc: a package of ours rewrites the demo's caption in the main
// executable at its entry, a legacy package boots a derived disc whose executable carries another
// caption, and the stock disc stays byte for byte what it was. Guard refusals, the derived-disc
// cache, the decoder's time limit and the plan's canonical text are checked beside them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/psx_sha256.h"
#include "mods/mod_packages.h"
#include "mods/mod_rules.h"
#include "mods/mod_runtime.h"
#include "platform/child_process.h"
#include "tests/mods/mods_test_util.h"
#include "tests/support/demo_disc_run.h"
#include "tests/support/gpu_png.h"
#include "tests/support/test_paths.h"

namespace {

using namespace AmbertideV4;
using mods_test::read_text;
using mods_test::write_text;
namespace fs = std::filesystem;

// Gives each test a scratch mods folder, starts the mod runtime on it, boots the demo for 120
// frames and compares the picture row by row with a stored reference. This text ties the steps
// together: its place in the executable yields the guest address that patches aim at, and its
// place in the disc image is where the derived disc differs. A run uses the plan already committed
// in the process-wide runtime, so start must succeed before run_demo, and TearDown clears that
// plan again.
const std::string kCaption = "AMBERTIDE  GTE + GPU CUBE";

std::string sha256_of(const std::string& bytes) { return fingerprint_text(bytes); }

// Gives the byte list that the manifest's expected and replace keys take: "MO" becomes "4d 4f ",
// trailing space included.
std::string hex_of(const std::string& s) {
    std::string out;
    char b[4];
    // Going through unsigned char keeps a byte of 0x80 or more at two digits; sign-extended, it
    // would not fit the buffer of two digits, a space and the terminator.
    for (unsigned char c : s) std::snprintf(b, sizeof b, "%02x ", c), out += b;
    return out;
}

// Bytes 00 00 01 80 give 0x80010000 whatever the host's byte order. The caller must make sure that
// at + 3 lies inside the string.
uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

int run_quiet(const std::vector<std::string>& argv) {
    psx::ChildSpawn job;
    job.argv = argv;
    job.quiet = true;
    return psx::child_run_wait(job);
}

bool have_xdelta3() { return run_quiet({"xdelta3", "-V"}) == 0; }

// Rows where a picture differs from the stock reference, as [first, last]; {-1, -1} for none.
std::pair<int, int> rows_changed(const std::vector<uint8_t>& rgb, int w, int h) {
    std::vector<uint8_t> ref;
    int rw = 0, rh = 0;
    // Checked with EXPECT because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(psx_test::gpu_png_read(psx_test::source_dir() / "tests/host/pictures/demo_frame120.png", &ref, &rw, &rh));
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    int lo = -1, hi = -1;
    for (int y = 0; y < std::min(h, rh); y++)
        if (std::memcmp(&rgb[size_t(y) * w * 3], &ref[size_t(y) * rw * 3], size_t(w) * 3) != 0) {
            // The first differing row sets lo and each later one moves hi, so differences in rows
            // 100, 101 and 107 give {100, 107}, with the equal rows between them counted in.
            if (lo < 0) lo = y;
            hi = y;
        }
    return {lo, hi};
}

class ModRuntimeDemo : public mods_test::ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        iso = psx_test::read_file_bytes(psx_test::demo_disc_path());
        exe = psx_test::read_file_bytes((psx_test::binary_dir() / "guest/demo/demo.exe").string());
        // A PS-X EXE starts with a header of 0x800 bytes; the entry point at 0x10 and the load
        // address at 0x18 are read from it below.
        if (iso.empty() || exe.size() < 0x800)
            GTEST_SKIP() << "demo disc not built (needs the mipsel cross compiler and genisoimage)";
        entry = le32(exe, 0x10);
        const size_t at = exe.find(kCaption);
        ASSERT_NE(at, std::string::npos);
        // The loaded image begins right after the header, so a caption at file offset 0x1900 with
        // load address 0x80010000 sits at 0x80011100 in guest memory.
        caption_addr = le32(exe, 0x18) + uint32_t(at - 0x800);
        stock_digest = sha256_of(iso);
    }
    void TearDown() override {
        // Later tests in the binary start without mods.
        std::string e;
        // Runs before the base class's teardown, so the runtime has left the scratch folder by
        // then. The error text is dropped.
        mod_runtime_initialize(mods_test::no_mods_folder(), "", 0, "", e);
        ScratchDir::TearDown();
    }

    // A feature-style package whose default-on feature writes `extra` patches into the EXE.
    void write_entry_package(const std::string& patches) {
        // The patches land after the feature table, so they must open with their own [[patch]]
        // header; bare keys would become part of the feature.
        write_text(dir / "mods/installed/demo-caption/1.0.0/manifest.toml", R"(format_version = 4
id = "demo-caption"
version = "1.0.0"
name = "Demo caption"

[[target]]
game_id = "DEMO"

[[feature]]
id = "caption"
name = "Caption"
default_enabled = true
)" + patches);
    }
    // The guard is as long as the new text: "MODDED ON" has nine characters and expects
    // "AMBERTIDE". The text must not be longer than the caption, or the guard would come out
    // shorter than the replacement.
    std::string caption_patch(const std::string& text) const {
        return "\n[[patch]]\nfeature = \"caption\"\ntarget = \"main_exe\"\naddress = " + std::to_string(caption_addr) +
               "\nexpected = \"" + hex_of(kCaption.substr(0, text.size())) + "\"\nreplace = \"" + hex_of(text) + "\"\n";
    }

    // The commit is tried only after initialization succeeds, so error speaks of the step that
    // failed.
    bool start(std::string& error) {
        return mod_runtime_initialize((dir / "mods").string(), "DEMO", entry, "", error) &&
               mod_runtime_commit(psx_test::demo_disc_path(), error, true);
    }

    // Also sets w and h, which rows_changed needs, so call this first.
    std::vector<uint8_t> run_demo(const std::string& disc = {}) {
        psx_test::TestCpu cpu{};
        const auto run = psx_test::run_demo_headless(cpu, 120, [] { mod_runtime_attach_entry_hook(); }, disc);
        EXPECT_EQ(run.boot, -1);
        return psx_test::displayed_rgb(&w, &h);
    }

    std::string iso, exe, stock_digest;
    uint32_t entry = 0, caption_addr = 0;
    int w = 0, h = 0;
};

TEST_F(ModRuntimeDemo, EntryWritesChangeOnlyTheCaption) {
    write_entry_package(caption_patch("MODDED ON"));
    std::string error;
    ASSERT_TRUE(start(error)) << error;
    ASSERT_EQ(mod_runtime_plan().writes.size(), 1u);
    EXPECT_EQ(mod_runtime_fingerprint().size(), 64u);
    // Memory writes need no derived disc, hence the empty path.
    EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
    const auto rgb = run_demo();
    const auto [lo, hi] = rows_changed(rgb, w, h);
    ASSERT_GE(lo, 0) << "the caption did not change";
    // Both ends count, so a difference below 8 allows at most eight rows, such as 20 to 27.
    EXPECT_LT(hi - lo, 8) << "more than the caption's text line changed: rows " << lo << ".." << hi;
    EXPECT_EQ(sha256_of(psx_test::read_file_bytes(psx_test::demo_disc_path())), stock_digest);
}

// The plan is the session's, its application one boot's: after a machine reset the next boot's
// entry checks and writes the caption again, as the first did.
TEST_F(ModRuntimeDemo, EveryBootAfterAMachineResetAppliesThePlanAgain) {
    write_entry_package(caption_patch("MODDED ON"));
    std::string error;
    ASSERT_TRUE(start(error)) << error;
    for (int boot = 1; boot <= 2; ++boot) {
        SCOPED_TRACE(boot);
        const auto rgb = run_demo();
        EXPECT_GE(rows_changed(rgb, w, h).first, 0) << "the caption was not written at this boot's entry";
        // Reads the aligned word and shifts the wanted byte down: for an address ending in 2 the
        // shift is 16. 'M' is the first letter of the new caption.
        EXPECT_EQ(psx_peek_word_untraced(caption_addr & ~3u) >> (8 * (caption_addr & 3)) & 0xFF, uint32_t('M'));
    }
}

TEST_F(ModRuntimeDemo, WritesRefusedAtEntryStayRefusedAfterAStateLoad) {
    // The second write's guard does not hold at the entry, so neither write is applied.
    write_entry_package(caption_patch("MODDED ON") +
                        "\n[[patch]]\nfeature = \"caption\"\ntarget = \"main_exe\"\naddress = 0x801F0000\n"
                        "expected = \"aa bb\"\nreplace = \"00 00\"\n");
    std::string error;
    ASSERT_TRUE(start(error)) << error;
    // Both writes are in the plan even so, since their guards are compared with guest memory at
    // the entry and not at commit.
    ASSERT_EQ(mod_runtime_plan().writes.size(), 2u);
    const auto rgb = run_demo();
    EXPECT_EQ(rows_changed(rgb, w, h).first, -1);
    // A state whose memory now satisfies every guard must not bring the refused plan in.
    psx_host_write_byte(0x801F0000, 0xAA);
    // Together with the untouched caption, this makes both guards hold.
    psx_host_write_byte(0x801F0001, 0xBB);
    mod_runtime_on_savestate_loaded();
    // 'A' is the stock caption's first letter, so the first write stayed out.
    EXPECT_EQ(psx_peek_word_untraced(caption_addr & ~3u) >> (8 * (caption_addr & 3)) & 0xFF, uint32_t('A'));
    // AA at the lower address reads as 0xBBAA in a little-endian word; had the second write gone
    // in, this would be 0.
    EXPECT_EQ(psx_peek_word_untraced(0x801F0000) & 0xFFFF, 0xBBAAu);
}

class ModRuntimeDerived : public ModRuntimeDemo {
protected:
    void SetUp() override {
        ModRuntimeDemo::SetUp();
        // GTEST_SKIP in the base SetUp leaves just that function, so control returns here; going
        // on with an empty disc image would turn the skip into a failure.
        if (IsSkipped()) return;
        if (!have_xdelta3()) GTEST_SKIP() << "xdelta3 is not installed";
        // The derived disc holds DEMO.EXE with another caption: the file replaced in place.
        derived = iso;
        const size_t at = derived.find(kCaption);
        ASSERT_NE(at, std::string::npos);
        // Nine characters replace nine, so the image keeps its size and everything behind the
        // caption its offset.
        derived.replace(at, 9, "DERIVED!!");
        const fs::path pkg = dir / "mods/installed/demo-disc/1.0.0";
        fs::create_directories(pkg);
        write_text(dir / "derived.iso", derived);
        ASSERT_EQ(run_quiet({"xdelta3", "-e", "-f", "-s", psx_test::demo_disc_path(), (dir / "derived.iso").string(),
                             (pkg / "disc.vcdiff").string()}),
                  0);
        // From here on the changed image can only be had by decoding the package's patch.
        fs::remove(dir / "derived.iso");
        write_text(pkg / "manifest.toml", R"(format_version = 4
id = "demo-disc"
version = "1.0.0"
name = "Demo derived disc"

[[target]]
game_id = "DEMO"

[[derived_disc]]
kind = "vcdiff"
patch = "disc.vcdiff"
patch_sha256 = ")" + sha256_of(read_text(pkg / "disc.vcdiff")) + R"("
output_size = )" + std::to_string(derived.size()) + R"(
output_sha256 = ")" + sha256_of(derived) + "\"\n");
        ModPackageManager m(dir / "mods");
        ASSERT_TRUE(m.scan());
        ASSERT_TRUE(m.ignored.empty()) << m.ignored.front();
        ASSERT_TRUE(m.set_enabled("demo-disc", true));
        // The enabled flag has to reach the disk, because start hands the runtime a folder and not
        // this manager.
        ASSERT_TRUE(m.save_state());
    }
    std::string derived;
};

TEST_F(ModRuntimeDerived, DerivedDiscBootsInsteadOfTheUntouchedStockDisc) {
    std::string error;
    ASSERT_TRUE(start(error)) << error;
    const fs::path cached = mod_runtime_effective_disc_path();
    ASSERT_FALSE(cached.empty());
    EXPECT_EQ(cached.parent_path(), dir / "mods/cache");
    EXPECT_EQ(sha256_of(read_text(cached)), sha256_of(derived));
    const auto rgb = run_demo(cached.string());
    const auto [lo, hi] = rows_changed(rgb, w, h);
    ASSERT_GE(lo, 0) << "the derived disc's caption did not show";
    EXPECT_LT(hi - lo, 8);
    EXPECT_EQ(sha256_of(psx_test::read_file_bytes(psx_test::demo_disc_path())), stock_digest);
    // The finished image is the single entry in the cache, so the build left no work files beside
    // it.
    EXPECT_EQ(mods_test::tree(dir / "mods/cache"), std::vector<std::string>{cached.filename().string()});
}

TEST_F(ModRuntimeDerived, CacheIsTrustedByDigestNotBySize) {
    std::string error;
    ASSERT_TRUE(start(error)) << error;
    const fs::path cached = mod_runtime_effective_disc_path();
    write_text(cached, std::string(derived.size(), '\0'));  // right size, wrong content
    // The zero-filled file has the expected length, so a size check alone would accept it. The
    // second start must rebuild the image under the same name.
    ASSERT_TRUE(start(error)) << error;
    EXPECT_EQ(mod_runtime_effective_disc_path(), cached.string());
    EXPECT_EQ(sha256_of(read_text(cached)), sha256_of(derived));
}

TEST_F(ModRuntimeDerived, DecoderFailuresLeaveNoTemporaryFile) {
    // A decoder that never ends is stopped at the time limit; one that fails reports its code.
    const fs::path hang = dir / "hang.sh", fail = dir / "fail.sh";
    // exec puts sleep in the shell's place, so stopping the child process stops the sleep too.
    write_text(hang, "#!/bin/sh\nexec sleep 30\n");
    write_text(fail, "#!/bin/sh\nexit 3\n");
    fs::permissions(hang, fs::perms::owner_all);
    fs::permissions(fail, fs::perms::owner_all);
    ModPackageManager m(dir / "mods");
    ASSERT_TRUE(m.scan() && m.load_state());
    // Resolved by hand instead of through start, so that each case can pass its own decoder and
    // time limit.
    const ModResolution plan = m.resolve("DEMO", "", "", false);
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    struct Case {
        fs::path decoder;
        std::string message;
    } cases[] = {{hang, "did not finish within the time limit"}, {fail, "failed with exit code 3"}};
    for (const Case& c : cases) {
        // 300 ms is far below the script's 30 s sleep, so the hang case must end by the limit.
        DerivedDiscBuild b{dir / "mods", psx_test::demo_disc_path(), c.decoder, std::chrono::milliseconds(300)};
        fs::path out;
        std::string error;
        EXPECT_FALSE(materialize_derived_disc(b, plan, out, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(mods_test::tree(dir / "mods/cache").empty());
    }
}

TEST(ModPlanText, FreeTextCannotImitateAnotherPlan) {
    // Pairs a plain join of the texts would make equal.
    struct Pair {
        std::string pkg_a, feat_a, pkg_b, feat_b;
    } pairs[] = {{"a/b", "c", "a", "b/c"}, {"a;1:b", "", "a", "b"}, {"x\nwrite 0", "f", "x", "\nwrite 0f"}};
    // Joined with a slash, "a/b" with "c" and "a" with "b/c" both read "a/b/c". The writes are
    // otherwise equal, so the texts can differ only through the package and feature names.
    for (const Pair& p : pairs) {
        ModResolution a, b;
        a.writes.push_back({MOD_TARGET_MAIN_EXE, 0x80010000, {1}, {2}, {}, p.pkg_a, p.feat_a});
        b.writes.push_back({MOD_TARGET_MAIN_EXE, 0x80010000, {1}, {2}, {}, p.pkg_b, p.feat_b});
        EXPECT_NE(canonical_resolution(a, "d"), canonical_resolution(b, "d")) << p.pkg_a << " | " << p.pkg_b;
    }
    ModResolution empty;
    // The same holds for the second argument: dropping its line break would make these two equal.
    EXPECT_NE(canonical_resolution(empty, "ab"), canonical_resolution(empty, "a\nb"));
}

}  // namespace
