// Disc content for mods, read the way the drive reads it (through cdrom's IsoHooks): the plan's
// sector writes and overlays, extents and CD-audio tracks that plug-ins append while they are
// activated, file replacement and look-ups on the effective ISO 9660 view, the plug-in reads,
// and donor media with its Mode 2 view.
#include <unistd.h>

#include <cstring>
#include <functional>

#include "cdrom/iso_reader_c.h"
#include "core/psx_sha256.h"
#include "mods/mod_disc.h"
#include "mods/mod_media.h"
#include "mods/mod_packages.h"
#include "mods/mod_plugins.h"
#include "mods/mod_rules.h"
#include "mods/mod_runtime.h"
#include "mods_test_util.h"
#include "platform/child_process.h"
#include "tests/support/disc_fixtures.h"
#include "tools/disc_image/disc_sectors.h"

using namespace AmbertideV4;
using namespace mods_test;

namespace {

using Bytes = std::vector<uint8_t>;

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }
// Lower-case hex, the form that the manifests here carry. The donor test relies on this when it
// turns the text to upper case to get a digest that is refused.
std::string sha_hex(const Bytes& b) { return fingerprint_text(text_of(b)); }

// What the plug-in under test does when it is activated.
std::function<void()> g_activate;
// SetUp registers this one function, and a test changes what it does by assigning g_activate. With
// g_activate empty, the plug-in activates and does nothing.
void activate_trampoline() {
    if (g_activate) g_activate();
}

// A scratch catalog with one package for game "G", committed against a disc image, with the
// plug-in id "test.disc" served by g_activate.
class ModDisc : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        ASSERT_TRUE(mod_register_activation_plugin("test.disc", activate_trampoline));
    }
    void TearDown() override {
        // Goes first because the lambdas capture locals of the test body by reference, and those
        // are gone by now. The activation below must not be able to reach them.
        g_activate = nullptr;
        std::string e;
        // Starting over with no mods and activating once more drops the extents, tracks and
        // patches of the last test. The registrations and hooks are cleared after that, so the
        // next test begins from an empty runtime.
        mod_runtime_initialize(no_mods_folder(), "", 0, "", e);
        mod_runtime_activate_plugins();
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
        mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
        mod_runtime_set_progress_hook(nullptr);
        ScratchDir::TearDown();
    }
    // Package "p" with `body` (its features, resources, overlays, plug-ins), committed on `disc`,
    // its plug-ins activated and the drive's patches armed.
    // `disc_sha256` names the disc in the target (overlays need it).
    void commit(const std::string& top, const std::string& body, const fs::path& disc,
                const std::string& disc_sha256 = "") {
        // The order of the parts matters in TOML: a key belongs to the table header above it.
        // `top` therefore comes before [[target]], the disc digest directly after game_id, and
        // `body` last, with table headers of its own.
        write_text(dir / "mods/installed/p/1.0.0/manifest.toml",
                   "format_version = 10\nid = \"p\"\nversion = \"1.0.0\"\nname = \"p\"\n" + top +
                       "[[target]]\ngame_id = \"G\"\n" +
                       (disc_sha256.empty() ? "" : "disc_sha256 = \"" + disc_sha256 + "\"\n") + body);
        std::string error;
        // The steps build on each other: initialize reads the catalog, commit resolves it against
        // the disc into a plan, and activation lets the plug-in add its extents, tracks and file
        // patches. The drive's patches are armed last, once those additions are in place.
        ASSERT_TRUE(mod_runtime_initialize((dir / "mods").string(), "G", 0x80010000, "", error)) << error;
        ASSERT_TRUE(mod_runtime_commit(disc.string(), error, true)) << error;
        ASSERT_TRUE(mod_runtime_plan().ok);
        mod_runtime_activate_plugins();
        ASSERT_EQ(mod_runtime_activation_error(), nullptr);
        mod_runtime_enable_disc_patches();
    }
    // A verified file resource of feature "f" at <package>/<name>.
    std::string resource(const std::string& id, const Bytes& bytes) {
        // Size and digest come from the same bytes that are written, so the resource verifies.
        // Tests call this while building the argument of commit(), which puts the file on disk
        // before the manifest is read.
        write_text(dir / "mods/installed/p/1.0.0" / (id + ".bin"), text_of(bytes));
        return "[[resource]]\nfeature = \"f\"\nid = \"" + id +
               "\"\nlabel = \"R\"\nformat = \"file\"\nsize = " + std::to_string(bytes.size()) + "\nsha256 = \"" +
               sha_hex(bytes) + "\"\ndefault = \"" + id + ".bin\"\n";
    }
    static constexpr const char* kPluginFeature =
        "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n[[plugin]]\nfeature = \"f\"\nid = "
        "\"test.disc\"\n";
};

// A raw Mode 2 Form 1 image of `sectors` sectors (user byte i of sector s = s * 31 + i * 7) with
// its cue sheet; the user data in `user`.
fs::path raw_disc(const fs::path& dir, uint32_t sectors, Bytes& user, const std::string& extra_track = "") {
    user.resize(size_t(sectors) * 2048);
    // The value depends on the sector as well as the offset, so data from a wrong sector shows up.
    // Byte 3 of sector 1 is 31 + 3 * 7 = 52; larger sums wrap at 256.
    for (size_t i = 0; i < user.size(); i++) user[i] = uint8_t(i / 2048 * 31 + i % 2048 * 7);
    Bytes raw = disc_image::raw_from_cooked(user, 0, disc_image::SectorMode::Mode2Form1);
    write_text(dir / "disc.bin", text_of(raw));
    write_text(dir / "disc.cue",
               "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n" + extra_track);
    return dir / "disc.cue";
}

// The address is a byte offset into the chosen view: sector * 2048 + offset for user data, sector
// * 2352 + offset for raw sectors. The guard holds the bytes expected there before the write. The
// ids must match the package and feature that commit() installs.
ModResolution::Write disc_write(ModPatchTarget target, uint64_t at, Bytes guard, Bytes bytes) {
    ModResolution::Write w;
    w.target = target, w.address = at, w.guard = std::move(guard), w.bytes = std::move(bytes);
    w.package_id = "p", w.feature_id = "f";
    return w;
}

TEST_F(ModDisc, PlanWritesReachEverySectorTheyTouchAndAFailedGuardRefusesOnlyItsWrite) {
    Bytes user;
    const fs::path disc = raw_disc(dir, 6, user);
    // Sector 5 is Form 2: a raw read of it gets no user-data changes.
    std::string raw = read_text(dir / "disc.bin");
    // A raw sector starts with 12 sync bytes and a 4-byte header, then two copies of a 4-byte
    // subheader. Offsets 18 and 22 are the submode byte of each copy, and bit 0x20 marks Form 2.
    // Both are set so that the copies agree.
    raw[5 * 2352 + 18] |= 0x20, raw[5 * 2352 + 22] |= 0x20;
    write_text(dir / "disc.bin", raw);
    const std::string stock = read_text(dir / "disc.bin");
    auto at = [&](size_t pos, size_t n) { return Bytes(user.begin() + long(pos), user.begin() + long(pos + n)); };
    ASSERT_TRUE(mod_register_builtin_resolver("test.cross", [&](auto&&, auto&&, auto&&, auto& writes, auto&) {
        writes.push_back(disc_write(MOD_TARGET_DISC_USER, 2046, at(2046, 4), {0xA1, 0xA2, 0xA3, 0xA4}));  // 0 -> 1
        // Sector 2 holds 2 * 31 + 10 * 7 = 132 (0x84) at offset 10, so a guard of 0xEE can't
        // match. The next write goes to the same sector with a correct guard and has to survive
        // this refusal.
        writes.push_back(disc_write(MOD_TARGET_DISC_USER, 2 * 2048 + 10, {0xEE}, {0x55}));                // wrong guard
        writes.push_back(disc_write(MOD_TARGET_DISC_USER, 2 * 2048 + 20, at(2 * 2048 + 20, 1), {0x66}));
        // Raw offset 40 is user offset 16, behind the 24 bytes of sync, header and subheader. The
        // cases below expect 0x77 in a raw read of sector 3 and the stock byte in a user-data read
        // of it.
        writes.push_back(disc_write(MOD_TARGET_DISC_RAW, 3 * 2352 + 40,
                                    {Bytes(stock.begin() + 3 * 2352 + 40, stock.begin() + 3 * 2352 + 41)}, {0x77}));
        writes.push_back(disc_write(MOD_TARGET_DISC_USER, 5 * 2048 + 3, at(5 * 2048 + 3, 1), {0x88}));
        return true;
    }));
    // The overlay starts at 6200 = 3 * 2048 + 56. Its 2000 bytes fill the last 1992 of sector 3
    // and the first 8 of sector 4, so the cases probe offsets 55 and 56 in one and 7 and 8 in the
    // other.
    const Bytes payload(2000, 'P');
    write_text(dir / "mods/installed/p/1.0.0/payload.bin", text_of(payload));
    commit(
        "resolver = \"builtin:test.cross\"\n",
        std::string("[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n") +
            "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 6200\nfile = \"payload.bin\"\nsha256 = \"" +
            sha_hex(payload) + "\"\n",
        disc, fingerprint_text(stock));
    IsoHandle h = iso_open(disc.c_str());
    ASSERT_NE(h, nullptr);
    uint8_t buf[2352];
    // User changes also show in a raw read of a Form 1 sector, 24 bytes further on: user offset 0
    // of sector 1 is raw offset 24. In the Form 2 sector 5 the user read gives 0x88, while the raw
    // read at 27 keeps its stock byte.
    struct Case {
        uint32_t lba;
        bool raw;
        size_t offset;
        uint8_t expected;  // 0: the stock byte
    } cases[] = {
        {0, false, 2045, 0}, {0, false, 2046, 0xA1}, {0, false, 2047, 0xA2}, {1, false, 0, 0xA3},  {1, false, 1, 0xA4},
        {1, false, 2, 0},    {1, true, 24, 0xA3},    {2, false, 10, 0},      {2, false, 20, 0x66}, {3, true, 40, 0x77},
        {3, false, 16, 0},   {3, false, 55, 0},      {3, false, 56, 'P'},    {4, false, 7, 'P'},   {4, false, 8, 0},
        {5, false, 3, 0x88}, {5, true, 27, 0},       {0, false, 2046, 0xA1},  // guards are tested again on every read
    };
    ::testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        ASSERT_EQ(c.raw ? iso_read_raw_sector(h, c.lba, buf, sizeof buf) : iso_read_sector(h, c.lba, buf, 2048), 1);
        const uint8_t stock_byte = c.raw ? uint8_t(stock[c.lba * 2352 + c.offset]) : user[c.lba * 2048 + c.offset];
        EXPECT_EQ(buf[c.offset], c.expected ? c.expected : stock_byte)
            << c.lba << (c.raw ? " raw +" : " +") << c.offset;
    }
    // Sector 2 has already been read twice in the loop. One more read with stderr still captured
    // shows that the refusal is not printed again.
    ASSERT_EQ(iso_read_sector(h, 2, buf, 2048), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string refusal =
        "ambertide: disc mod plan " + mod_runtime_fingerprint() +
        ": write at LBA 2+10 refused (expected-byte guard failed; the other disc changes stay)\n";
    EXPECT_EQ(err, refusal);  // once, for the one write
    iso_close(h);
    // Changes are applied to what a read returns; the image file itself must keep its bytes.
    EXPECT_EQ(read_text(dir / "disc.bin"), stock);
}

TEST_F(ModDisc, PluginsAppendExtentsAndCdAudioTracksOnlyWhileActivated) {
    Bytes user;
    const fs::path disc = raw_disc(dir, 20, user);
    // A second, audio track of 10 sectors after the data track.
    const Bytes audio_track = disc_image::audio_sectors(10, 3);
    write_text(dir / "disc.bin", read_text(dir / "disc.bin") + text_of(audio_track));
    // INDEX 00:00:20 is frame 20 of the file, right behind the 20 data sectors. The image then has
    // 30 sectors, so the first appended one is LBA 30.
    write_text(dir / "disc.cue", read_text(dir / "disc.cue") + "  TRACK 02 AUDIO\n    INDEX 01 00:00:20\n");
    // A record is a raw sector without its 16 bytes of sync and header: the 8-byte subheader, 2048
    // data bytes, and the rest up to 2336.
    Bytes records(4 * 2336);
    for (size_t r = 0; r < 4; r++) {
        uint8_t* rec = records.data() + r * 2336;
        const uint8_t sub[8] = {0, 0, 8, 0, 0, 0, uint8_t(r == 3 ? 9 : 8), 0};  // record 3's copies differ
        std::memcpy(rec, sub, 8);
        for (size_t i = 0; i < 2048; i++) rec[8 + i] = uint8_t(r * 50 + i);
    }
    const Bytes audio = disc_image::audio_sectors(2, 9);
    // The plug-in runs inside commit(), so its results are stored here and checked afterwards. The
    // starting values -1 and 9 are ones that no call should give, which exposes a call that never
    // ran or an output that was never written.
    struct Result {
        int whole = -1, bad = -1, past = -1, first = -1, tracks = -1, failing = -1, none = -1, many = -1;
        uint32_t start = 0, starts[2] = {}, sectors[2] = {}, fail_starts[2] = {9, 9}, fail_sectors[2] = {9, 9};
        size_t count_after_fail = 0;
    } r;
    g_activate = [&] {
        uint32_t out = 7;
        r.bad = psx_mod_append_disc_extent("sectors", 0, 4, &out);  // the bad record refuses all four
        // Asks for records 3 and 4, but the resource ends after record 3.
        r.past = psx_mod_append_disc_extent("sectors", 3 * 2336, 2, &out);
        r.whole = psx_mod_append_disc_extent("sectors", 0, 3, &r.start);
        // An entry with a resource name takes its sectors from that resource, here two from the
        // start. An entry with a null name copies a track of the disc by number, here the audio
        // track 2.
        const DarEruCddaTrackSource good[2] = {{"audio", 0, 2, 0}, {nullptr, 0, 0, 2}};
        r.tracks = psx_mod_append_cdda_tracks(good, 2, r.starts, r.sectors);
        // The first entry is good by itself and the second names the data track. The refusal must
        // therefore take back what the first entry added and set the outputs, preset to 9, to 0.
        const DarEruCddaTrackSource mixed[2] = {{"audio", 0, 1, 0}, {nullptr, 0, 0, 1}};  // track 1 is data
        r.failing = psx_mod_append_cdda_tracks(mixed, 2, r.fail_starts, r.fail_sectors);
        r.count_after_fail = mod_disc_state().tracks.size();
        uint32_t s[99], n[99];
        r.none = psx_mod_append_cdda_tracks(good, 0, s, n);
        // The count has to be refused before the list is read, because `good` holds two entries
        // and not 99.
        r.many = psx_mod_append_cdda_tracks(good, 99, s, n);
    };
    commit("", kPluginFeature + resource("sectors", records) + resource("audio", audio), disc);
    EXPECT_EQ(r.bad, 0);
    EXPECT_EQ(r.past, 0);
    ASSERT_EQ(r.whole, 1);
    EXPECT_EQ(r.start, 30u);  // after the image's last sector
    EXPECT_EQ(r.tracks, 1);
    EXPECT_EQ(r.failing, 0);
    EXPECT_EQ(r.fail_starts[0], 0u);
    EXPECT_EQ(r.fail_sectors[0], 0u);
    EXPECT_EQ(r.none, 0);
    EXPECT_EQ(r.many, 0);
    EXPECT_EQ(r.count_after_fail, 2u);  // the refused call was taken back whole
    uint32_t out = 5;
    EXPECT_EQ(psx_mod_append_disc_extent("sectors", 0, 1, &out), 0);  // not activating
    EXPECT_EQ(out, 0u);

    IsoHandle h = iso_open(disc.c_str());
    ASSERT_NE(h, nullptr);
    // 20 data sectors, 10 audio sectors and the three appended records make 33. The drive shows
    // the appended extent as a track after the image's own two, so it is track 3 and starts at LBA
    // 30.
    EXPECT_EQ(iso_sector_count(h), 33u);
    EXPECT_EQ(iso_track_count(h), 3);
    EXPECT_EQ(iso_track_start_lba(h, 3), 30u);
    uint8_t buf[2352];
    // LBA 31 is the second appended record. A raw read puts sync and header in front of its 2336
    // stored bytes, with the address in BCD and mode 2 in the last header byte.
    ASSERT_EQ(iso_read_raw_sector(h, 31, buf, sizeof buf), 1);
    const uint8_t header[16] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0,    0x00, 0x02, 0x31, 0x02};
    EXPECT_EQ(std::memcmp(buf, header, 16), 0);  // LBA 31 + 150 = 00:02:31
    EXPECT_EQ(std::memcmp(buf + 16, records.data() + 2336, 2336), 0);
    ASSERT_EQ(iso_read_sector(h, 32, buf, 2048), 1);
    EXPECT_EQ(std::memcmp(buf, records.data() + 2 * 2336 + 8, 2048), 0);
    EXPECT_EQ(iso_read_sector(h, 33, buf, 2048), 0);
    iso_close(h);

    // Entry i of the list is track i + 2: the resource's two sectors, then the disc's audio track.
    EXPECT_EQ(r.starts[0], 150u);
    EXPECT_EQ(r.starts[1], 152u);
    EXPECT_EQ(r.sectors[1], 10u);
    EXPECT_EQ(mod_runtime_cdda_track_count(), 3);
    // Index 0 gives the lead-out, 152 + 10 = 162. Track 1 is the data track and has no audio
    // start, so it gives 0, and so does track 4, which does not exist.
    const uint32_t starts[] = {162, 0, 150, 152, 0};
    for (int t = 0; t <= 4; t++) EXPECT_EQ(mod_runtime_cdda_track_start(t), starts[t]) << t;
    uint32_t source = 0;
    // Result 1 means that the sector came from a resource and is already in the buffer; 151 is the
    // second audio sector, hence the 2352 offset below.
    ASSERT_EQ(mod_runtime_read_cdda_sector(151, buf, 2352, &source), 1);
    EXPECT_EQ(std::memcmp(buf, audio.data() + 2352, 2352), 0);
    // Result 2 means that the audio lies on the disc and `source` names the image sector to read.
    // Position 155 is 3 sectors into the track that starts at 152, and 20 + 3 = 23.
    ASSERT_EQ(mod_runtime_read_cdda_sector(155, buf, 2352, &source), 2);
    EXPECT_EQ(source, 23u);  // the image's track 2 begins at LBA 20
    // 162 is the lead-out, one past the last audio sector. The next call fails for its buffer,
    // which is one byte short of a sector.
    EXPECT_EQ(mod_runtime_read_cdda_sector(162, buf, 2352, &source), 0);
    EXPECT_EQ(mod_runtime_read_cdda_sector(151, buf, 2351, &source), 0);

    // The next activation starts without them.
    g_activate = nullptr;
    mod_runtime_activate_plugins();
    EXPECT_EQ(mod_runtime_disc_extent_start(), 0u);
    EXPECT_EQ(mod_runtime_cdda_track_count(), 0);
    // With no extent appended, the image's own count comes back unchanged.
    EXPECT_EQ(mod_runtime_disc_sector_count(30), 30u);
}

class ModDiscFiles : public ModDisc {
protected:
    void SetUp() override {
        ModDisc::SetUp();
        data.resize(3000);
        for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 13);
        iso = psx_test::make_iso(dir / "stock", "game.iso",
                                 {{"SYSTEM.CNF", "BOOT = cdrom:\\GAME.EXE;1\r\n"},
                                  {"DATA.BIN", text_of(data)},
                                  {"EMPTY.TXT", ""},
                                  {"DIR/INNER.TXT", "inner"}},
                                 "GAME");
        // A skip in SetUp keeps the test body from running, so the tests can rely on `iso` being
        // there.
        if (iso.empty()) GTEST_SKIP() << "genisoimage is needed";
    }
    Bytes data;
    fs::path iso;
};

TEST_F(ModDiscFiles, LookUpsFollowTheVolumeAsTheGameSeesIt) {
    commit("", kPluginFeature, iso);
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(iso.string()));
    // Names match in any letter case, and either kind of leading slash, doubled slashes and a
    // trailing slash are accepted. The ";1" version suffix is not, and neither is a path that goes
    // on below a file. The empty path is the root directory.
    struct Case {
        const char* path;
        bool found, directory;
    } cases[] = {
        {"/SYSTEM.CNF", true, false},
        {"system.cnf", true, false},
        {"\\SYSTEM.CNF", true, false},
        {"SYSTEM.CNF;1", false, false},
        {"SYSTEM.CNF/X", false, false},
        {"dir//inner.txt/", true, false},
        {"DIR", true, true},
        {"", true, true},
        {"NOPE", false, false},
    };
    for (const Case& c : cases) {
        uint32_t lba = 0, size = 0;
        bool is_dir = false;
        EXPECT_EQ(find_effective_file(reader, c.path, lba, size, is_dir, nullptr), c.found) << c.path;
        if (c.found) {
            EXPECT_EQ(is_dir, c.directory) << c.path;
        }
    }

    // A limit of 0 means no limit: the 3000-byte file is refused at 100 and read at 0. A directory
    // gets the same message as a missing name, and an empty file is refused for its size.
    struct Reason {
        const char* path;
        uint32_t max;
        std::string error;  // empty: read
    } reasons[] = {
        {"DIR", 0, "DIR: not found on the disc"},
        {"NOPE", 0, "NOPE: not found on the disc"},
        {"EMPTY.TXT", 0, "EMPTY.TXT: unsupported size 0"},
        {"DATA.BIN", 100, "DATA.BIN: unsupported size 3000"},
        {"DATA.BIN", 0, ""},
    };
    for (const Reason& c : reasons) {
        Bytes out;
        uint32_t lba = 1, size = 1;
        std::string error;
        EXPECT_EQ(mod_runtime_read_disc_file_sectors(c.path, c.max, out, lba, size, &error), c.error.empty()) << c.path;
        EXPECT_EQ(error, c.error);
        if (!c.error.empty()) continue;
        ASSERT_EQ(out.size(), 4096u);  // whole sectors
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 3000), data);
        EXPECT_EQ(size, 3000u);
    }

    // A multi-disc roster: reads go to the disc in the drive.
    const fs::path other = psx_test::make_iso(dir / "other", "disc2.iso", {{"TWO.TXT", "second disc"}}, "TWO");
    // The resolver lambdas capture nothing, so the path they return has to live in a static. It
    // also stays valid until TearDown removes the resolver.
    static std::string s_mounted;
    s_mounted = other.string();
    mod_runtime_set_mounted_disc_resolver([] { return s_mounted.c_str(); }, [] { return 2; });
    uint32_t lba = 0, size = 0;
    EXPECT_EQ(psx_mod_mounted_disc(), 2);
    EXPECT_EQ(psx_mod_disc_file_extent("TWO.TXT", &lba, &size), 1);
    EXPECT_EQ(size, 11u);
    // DATA.BIN is on the committed disc but not on the mounted one, so the look-up must not fall
    // back to the committed disc.
    EXPECT_EQ(psx_mod_disc_file_extent("DATA.BIN", &lba, &size), 0);
    // An empty path from the resolver means that no disc is in the drive. That is an error, unlike
    // having no resolver, where reads go to the committed disc.
    s_mounted.clear();
    Bytes out;
    std::string error;
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("TWO.TXT", 0, out, lba, size, &error));
    EXPECT_EQ(error, "TWO.TXT: no disc mounted");
}

TEST_F(ModDiscFiles, AReplacedFileReachesTheDriveAndTheImageStaysAsItWas) {
    const std::string stock = read_text(iso);
    // 2049 bytes are one more than a sector holds, so the first replacement takes two sectors with
    // a zero-filled tail. The 5000 bytes of the second take three.
    Bytes first(2049, 0x5A), second(5000);
    for (size_t i = 0; i < second.size(); i++) second[i] = uint8_t(i * 3 + 1);
    struct Result {
        int first = -1, second = -1, dir = -1, empty = -1, none = -1;
        uint32_t first_start = 0, second_start = 0;
        size_t patches = 0;
        Bytes first_tail;
    } r;
    g_activate = [&] {
        uint32_t out = 0;
        r.first = psx_mod_replace_disc_file("data.bin", first.data(), uint32_t(first.size()), &r.first_start);
        // The second sector of the first replacement is looked up while the plug-in is still
        // activating. Its data sits behind the 8-byte subheader, at 8 to 2055.
        const uint8_t* rec = mod_disc_extent_record(r.first_start + 1);
        if (rec) r.first_tail.assign(rec + 8, rec + 2056);
        // Another spelling of the same file. It must be recognised as DATA.BIN, so that the
        // existing patch is moved and no second one is added for the same directory record.
        r.second = psx_mod_replace_disc_file("/DATA.BIN", second.data(), uint32_t(second.size()), &r.second_start);
        r.patches = mod_disc_state().file_patches.size();
        r.dir = psx_mod_replace_disc_file("DIR", second.data(), 10, &out);
        r.empty = psx_mod_replace_disc_file("EMPTY.TXT", second.data(), 0, &out);
        r.none = psx_mod_replace_disc_file("NOPE", second.data(), 10, &out);
    };
    commit("", kPluginFeature, iso);
    ASSERT_EQ(r.first, 1);
    ASSERT_EQ(r.second, 1);
    EXPECT_EQ(r.dir, 0);
    EXPECT_EQ(r.empty, 0);
    EXPECT_EQ(r.none, 0);
    EXPECT_EQ(r.patches, 1u);  // the second replacement moved the same directory patch
    // The second extent goes behind the two sectors of the first, whose space is not reused.
    EXPECT_EQ(r.second_start, r.first_start + 2);
    Bytes tail(2048, 0);
    tail[0] = 0x5A;
    EXPECT_EQ(r.first_tail, tail);  // 2049 bytes: one byte and 2047 zeros in the second sector

    // Every record carries the data subheader and the CD-ROM EDC of its first 2056 bytes.
    const uint8_t* rec = mod_disc_extent_record(r.second_start);
    ASSERT_NE(rec, nullptr);
    const uint8_t sub[8] = {0, 0, 8, 0, 0, 0, 8, 0};
    EXPECT_EQ(std::memcmp(rec, sub, 8), 0);
    const uint32_t edc = disc_image::cd_edc(rec, 2056);
    EXPECT_EQ(std::memcmp(rec + 2056, &edc, 4), 0);

    // Through the drive: the directory record names the new extent, whose sectors hold the bytes.
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(iso.string()));
    uint32_t lba = 0, size = 0;
    bool is_dir = false;
    uint64_t record = 0;
    ASSERT_TRUE(find_effective_file(reader, "DATA.BIN", lba, size, is_dir, &record));
    IsoHandle h = iso_open(iso.c_str());
    ASSERT_NE(h, nullptr);
    uint8_t sector[2048];
    // `record` is the byte offset of the directory entry in the volume's user data, so dividing by
    // 2048 gives the sector and the remainder the place in it.
    ASSERT_EQ(iso_read_sector(h, uint32_t(record / 2048), sector, 2048), 1);
    const uint8_t* dr = sector + record % 2048;
    // ISO 9660 stores the extent at offset 2 as a little-endian number followed by the same number
    // big-endian. The start is small enough for 16 bits, so the middle bytes are zero.
    const uint8_t both[8] = {uint8_t(r.second_start),      uint8_t(r.second_start >> 8), 0, 0, 0, 0,
                             uint8_t(r.second_start >> 8), uint8_t(r.second_start)};
    EXPECT_EQ(std::memcmp(dr + 2, both, 8), 0);
    // The size follows at offset 10 in the same double form. 5000 is 0x1388, so bytes 10 and 11
    // are 0x88 and 0x13, and the big-endian copy ends with 0x13 at 16 and 0x88 at 17.
    EXPECT_EQ(dr[10] | dr[11] << 8, 5000);
    EXPECT_EQ(dr[17] | dr[16] << 8, 5000);  // the big-endian copy
    Bytes seen;
    for (uint32_t k = 0; k < 3; k++) {
        ASSERT_EQ(iso_read_sector(h, r.second_start + k, sector, 2048), 1);
        seen.insert(seen.end(), sector, sector + 2048);
    }
    iso_close(h);
    EXPECT_EQ(Bytes(seen.begin(), seen.begin() + 5000), second);

    // The plug-in read of the whole file, its size query and its argument checks.
    Bytes out(5000);
    uint32_t got = 0;
    ASSERT_EQ(psx_mod_read_disc_file("DATA.BIN", out.data(), uint32_t(out.size()), &got), 1);
    EXPECT_EQ(out, second);
    // A null buffer with capacity 0 asks for the size. A null buffer with any other capacity is
    // refused, and so is a buffer one byte too small, which gets no shortened read.
    EXPECT_EQ(psx_mod_read_disc_file("DATA.BIN", nullptr, 0, &got), 1);
    EXPECT_EQ(got, 5000u);
    EXPECT_EQ(psx_mod_read_disc_file("DATA.BIN", nullptr, 4, &got), 0);
    EXPECT_EQ(psx_mod_read_disc_file("DATA.BIN", out.data(), 4999, &got), 0);
    EXPECT_EQ(read_text(iso), stock);
}

// A derived disc of the plan (built by the outside VCDIFF decoder) stands for the stock disc:
// plug-in reads of a multi-disc game whose drive holds the stock disc go to the derived one, and
// reads of another disc of the roster go to that disc's image.
TEST_F(ModDiscFiles, ReadsOfTheStockDiscGoToItsDerivedDisc) {
    psx::ChildSpawn probe;
    probe.argv = {"xdelta3", "-V"};
    probe.quiet = true;
    // The encoder that makes the patch is an outside program, so the test is skipped where it
    // can't be run.
    if (psx::child_run_wait(probe) != 0) GTEST_SKIP() << "xdelta3 is not installed";
    const fs::path derived =
        psx_test::make_iso(dir / "derived", "game.iso", {{"WHICH.TXT", "the derived disc"}}, "GAME");
    const fs::path other = psx_test::make_iso(dir / "other", "disc2.iso", {{"WHICH.TXT", "disc two"}}, "TWO");
    const fs::path pkg = dir / "mods/installed/d/1.0.0";
    fs::create_directories(pkg);
    psx::ChildSpawn encode;
    // The patch turns the stock image, given with -s, into the derived one. The manifest below
    // names the digest of the patch and the size and digest of its output.
    encode.argv = {"xdelta3", "-e", "-f", "-s", iso.string(), derived.string(), (pkg / "disc.vcdiff").string()};
    encode.quiet = true;
    ASSERT_EQ(psx::child_run_wait(encode), 0);
    const std::string out_bytes = read_text(derived);
    write_text(pkg / "manifest.toml",
               "format_version = 4\nid = \"d\"\nversion = \"1.0.0\"\nname = \"d\"\n"
               "[[target]]\ngame_id = \"G\"\n[[derived_disc]]\nkind = \"vcdiff\"\n"
               "patch = \"disc.vcdiff\"\npatch_sha256 = \"" +
                   fingerprint_text(read_text(pkg / "disc.vcdiff")) + "\"\noutput_size = " +
                   std::to_string(out_bytes.size()) + "\noutput_sha256 = \"" + fingerprint_text(out_bytes) + "\"\n");
    // This package is enabled through the package manager and the choice is saved to the mods
    // folder, because the runtime below is initialized from that folder and not from this object.
    ModPackageManager m(dir / "mods");
    ASSERT_TRUE(m.scan());
    ASSERT_TRUE(m.set_enabled("d", true));
    ASSERT_TRUE(m.save_state());
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize((dir / "mods").string(), "G", 0x80010000, "", error)) << error;
    ASSERT_TRUE(mod_runtime_commit(iso.string(), error, true)) << error;
    ASSERT_FALSE(mod_runtime_effective_disc_path().empty());

    static std::string s_mounted;
    mod_runtime_set_mounted_disc_resolver([] { return s_mounted.c_str(); }, [] { return 1; });
    // The derived disc is expected when the drive holds the stock image and also when nothing
    // tells which disc is mounted. The resolver is removed in the last case because the loop does
    // not install it again.
    struct Case {
        fs::path mounted;  // empty: no resolver
        const char* seen;
    } cases[] = {{iso, "the derived disc"}, {other, "disc two"}, {"", "the derived disc"}};
    for (const Case& c : cases) {
        s_mounted = c.mounted.string();
        if (c.mounted.empty()) mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
        char text[64] = {};
        uint32_t got = 0;
        ASSERT_EQ(psx_mod_read_disc_file("WHICH.TXT", reinterpret_cast<uint8_t*>(text), sizeof text - 1, &got), 1)
            << c.mounted;
        EXPECT_EQ(std::string(text, got), c.seen) << c.mounted;
    }
}

int g_ticks = 0;

TEST_F(ModDiscFiles, LongReadsFeedTheProgressHookEveryTwoMebibytes) {
    // The counts fit one tick for each 2 MiB block begun plus one more: 2097152 bytes are one
    // block and give 2, one byte more begins a second block and gives 3, and 100 bytes give 2.
    struct Case {
        uint32_t size;
        int ticks;
    } cases[] = {{2097152, 2}, {2097153, 3}, {100, 2}};
    for (const Case& c : cases) {
        const Bytes big(c.size, 0x42);
        // The lambda refers to `big` and `c` of this round. The next round assigns a new one
        // before its commit activates plug-ins, and TearDown clears the last.
        g_activate = [&] {
            uint32_t start = 0;
            ASSERT_EQ(psx_mod_replace_disc_file("DATA.BIN", big.data(), c.size, &start), 1);
        };
        commit("", kPluginFeature, iso);
        // The hook is installed and the counter zeroed after commit(), so reads done while
        // committing and activating are not counted.
        mod_runtime_set_progress_hook([] { ++g_ticks; });
        g_ticks = 0;
        Bytes out(c.size);
        uint32_t got = 0;
        ASSERT_EQ(psx_mod_read_disc_file("DATA.BIN", out.data(), c.size, &got), 1);
        EXPECT_EQ(g_ticks, c.ticks) << c.size;
        EXPECT_EQ(out, big);
    }
}

// Donor media: every identity check before the file is touched, each format's own checks, the
// digest over the final bytes.
class ModDonorMedia : public ScratchDir {};

TEST_F(ModDonorMedia, EachFormatIsCheckedAndVerifiedBeforeItsBytesAreHandedOut) {
    const fs::path iso = psx_test::make_iso(dir / "donor", "donor.iso",
                                            {{"ART/TEX.BIN", std::string(3000, 'T')}, {"EMPTY.TXT", ""}}, "DONOR");
    if (iso.empty()) GTEST_SKIP() << "genisoimage is needed";
    fs::copy_file(iso, dir / "donor.iso");
    const std::string cooked = read_text(iso);
    const Bytes cooked_bytes(cooked.begin(), cooked.end());
    const Bytes raw = disc_image::raw_from_cooked(cooked_bytes, 0, disc_image::SectorMode::Mode2Form1);
    write_text(dir / "donor.bin", text_of(raw));
    write_text(dir / "donor.cue", "FILE \"donor.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const uint64_t sectors = cooked.size() / 2048;
    Bytes mode2;
    // Keeps bytes 16 to 2351 of a raw sector, which is 2336 bytes without sync and header. This is
    // what a "psx-mode2" donor is expected to load as.
    for (uint64_t s = 0; s < sectors; s++)
        mode2.insert(mode2.end(), raw.begin() + long(s * 2352 + 16), raw.begin() + long(s * 2352 + 2352));

    // An N64 ROM in its three byte orders; the big-endian one is the reference.
    Bytes big(64);
    // The first four bytes tell the byte order. Swapped in pairs they read 37 80 40 12, and
    // reversed as 32-bit words 40 12 37 80. The remaining bytes hold their own index, so a wrong
    // reordering shows anywhere in the file.
    const uint8_t magic[4] = {0x80, 0x37, 0x12, 0x40};
    for (size_t i = 0; i < big.size(); i++) big[i] = i < 4 ? magic[i] : uint8_t(i);
    Bytes swapped = big, little = big;
    for (size_t i = 0; i < 64; i += 2) std::swap(swapped[i], swapped[i + 1]);
    for (size_t i = 0; i < 64; i += 4) std::swap(little[i], little[i + 3]), std::swap(little[i + 1], little[i + 2]);
    write_text(dir / "big.z64", text_of(big));
    write_text(dir / "swapped.v64", text_of(swapped));
    write_text(dir / "little.n64", text_of(little));
    write_text(dir / "odd.n64", text_of(Bytes(64, 0x11)));
    write_text(dir / "file.dat", "abc");

    std::string upper = sha_hex(cooked_bytes);
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    // Size and digest describe the bytes after conversion, not the file. The raw BIN behind
    // donor.cue therefore passes with the cooked values of the ISO, and the three ROM files share
    // the digest of the big-endian one.
    struct Case {
        const char* file;
        const char* format;
        uint64_t size;
        std::string sha256;
        std::string error;  // empty: loaded
    } cases[] = {
        {"donor.iso", "psx-disc", cooked.size(), sha_hex(cooked_bytes), ""},
        {"donor.cue", "psx-disc", cooked.size(), sha_hex(cooked_bytes), ""},
        {"donor.iso", "psx-disc", cooked.size(), upper, "invalid donor size or SHA-256"},
        {"donor.iso", "psx-disc", 0, sha_hex(cooked_bytes), "invalid donor size or SHA-256"},
        {"donor.iso", "psx-disc", cooked.size() - 2048, sha_hex(cooked_bytes), "donor data-track size does not match"},
        {"donor.cue", "psx-mode2", mode2.size(), sha_hex(mode2), ""},
        {"donor.iso", "psx-mode2", mode2.size(), sha_hex(mode2),
         "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media"},
        {"missing.cue", "psx-mode2", mode2.size(), sha_hex(mode2), "cannot open Mode-2 donor disc"},
        {"big.z64", "n64-rom", 64, sha_hex(big), ""},
        {"swapped.v64", "n64-rom", 64, sha_hex(big), ""},
        {"little.n64", "n64-rom", 64, sha_hex(big), ""},
        {"odd.n64", "n64-rom", 64, sha_hex(big), "unrecognized N64 ROM byte order"},
        {"file.dat", "n64-rom", 3, sha_hex(big), "invalid N64 ROM size"},
        {"file.dat", "file", 3, sha_hex(Bytes{'a', 'b', 'c'}), ""},
        {"file.dat", "file", 2, sha_hex(Bytes{'a', 'b'}), "donor file size does not match"},
        {"file.dat", "file", 3, sha_hex(Bytes{'a', 'b', 'd'}), "donor SHA-256 does not match"},
        {"file.dat", "folder", 3, sha_hex(Bytes{'a', 'b', 'c'}), "unsupported donor media format"},
    };
    for (const Case& c : cases) {
        std::shared_ptr<const std::vector<uint8_t>> out;
        // Filled beforehand so that a successful load has to clear it. `out` must likewise stay
        // null after a failure.
        std::string error = "stale";
        EXPECT_EQ(load_mod_media(dir / c.file, c.format, c.size, c.sha256, out, error), c.error.empty())
            << c.file << " " << c.format;
        EXPECT_EQ(error, c.error) << c.file << " " << c.format;
        EXPECT_EQ(out != nullptr, c.error.empty());
        if (out && std::string(c.format) == "n64-rom") {
            EXPECT_EQ(*out, big) << c.file;
        }
        if (out && std::string(c.format) == "psx-disc") {
            EXPECT_EQ(*out, cooked_bytes) << c.file;
        }
    }

    // The Mode 2 view finds and reads files; "." and "..", empty files and bad views fail.
    const ModMode2Disc view{mode2.data(), mode2.size()};
    uint32_t lba = 0, size = 0;
    ASSERT_TRUE(view.find("art/tex.bin", lba, size));
    EXPECT_EQ(size, 3000u);
    Bytes file;
    ASSERT_TRUE(view.read("/ART/TEX.BIN", file));
    EXPECT_EQ(file, Bytes(3000, 'T'));
    // Covers dot segments, an empty file, a directory, the root and a missing name. `lba` and
    // `file` still hold the results of the good look-up, so the first failure shows that both are
    // reset.
    for (const char* path : {"ART/./TEX.BIN", "ART/../ART/TEX.BIN", "EMPTY.TXT", "ART", "", "NOPE"}) {
        EXPECT_FALSE(view.find(path, lba, size)) << path;
        EXPECT_EQ(lba, 0u);
        EXPECT_FALSE(view.read(path, file)) << path;
        EXPECT_TRUE(file.empty());
    }
    // One byte short, the view is no longer a whole number of 2336-byte sectors, so even a file
    // that was found a moment ago is refused.
    const ModMode2Disc cut{mode2.data(), mode2.size() - 1};
    EXPECT_FALSE(cut.find("ART/TEX.BIN", lba, size));
}

}  // namespace
