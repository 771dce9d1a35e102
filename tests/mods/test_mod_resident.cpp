// Resident packs: the "PSXRES01" cache file written and read back, damaged files refused, packs
// built from the disc's files with derived blobs, preparation with its cache and status records,
// the LBA look-up, the read-event ring and the JSON texts (also asked for while a pack is being
// prepared on another thread).
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "cdrom/cdrom.h"
#include "core/memory.h"
#include "core/psx_sha256.h"
#include "core/psx_video_timing.h"
#include "mods/mod_disc.h"
#include "mods/mod_host_api.h"
#include "mods/mod_resident.h"
#include "mods/mod_rules.h"
#include "mods/mod_runtime.h"
#include "mods_test_util.h"
#include "tests/support/cdrom_drive.h"
#include "tests/support/disc_fixtures.h"
#include "tools/disc_image/disc_sectors.h"

using namespace AmbertideV4;
using namespace mods_test;
namespace res = AmbertideV4::resident;

namespace {

using Bytes = std::vector<uint8_t>;

// A name absent from the snapshot reads as 0, so a counter that has not been raised yet needs no
// special case. Callers compare the value before and after a step instead of expecting an absolute
// number. The loop stops at 128 even if the snapshot reports more, and a counter beyond that would
// also read as 0.
uint64_t counter(const char* name) {
    const char* names[128];
    uint64_t values[128];
    const int n = psx_mod_counters_snapshot(names, values, nullptr, 128, nullptr);
    for (int i = 0; i < n && i < 128; i++)
        if (std::strcmp(names[i], name) == 0) return values[i];
    return 0;
}

// Returns the status text as a string. The 64 KiB buffer has to hold the whole text with its
// terminator, since a text that does not fit makes the call fail and the expectation with it.
std::string status() {
    std::vector<char> buf(1 << 16);
    EXPECT_EQ(psx_resident_status_json(buf.data(), uint32_t(buf.size())), 1);
    return buf.data();
}

// SHA-256 of the bytes as 64 lower-case hex digits, the form in which a spec's expected digest and
// the guest range check compare it.
std::string sha_hex(const Bytes& b) { return fingerprint_text(std::string(b.begin(), b.end())); }

// A built pack of hand-made blobs.
struct HandPack {
    // The sink keeps a pointer to the pack beside it, so a HandPack must stay where it was built:
    // a copy's sink would still fill the first object's pack.
    PSXResidentPack pack;
    PSXResidentSink sink;
    HandPack() {
        pack.storage_per_blob = true;
        sink.pack = &pack;
    }
    // Returns the blob's index in the pack, which the file and derived records below use to refer
    // to it.
    uint32_t blob(const Bytes& b) { return res::add_blob(sink, b.data(), uint32_t(b.size()), nullptr, nullptr); }
};

// The cache file's table digest made right again after a test changed a header or table byte.
void reseal(std::string& file) {
    // The counts of files, derived records and blobs are stored low byte first at offsets 12, 16
    // and 20. Two bytes of each are enough for the few records of a test pack.
    const uint32_t f = uint8_t(file[12]) | uint8_t(file[13]) << 8, d = uint8_t(file[16]) | uint8_t(file[17]) << 8,
                   b = uint8_t(file[20]) | uint8_t(file[21]) << 8;
    // The digest covers the 64-byte header and the tables behind it, and is stored right after
    // them. With 1 file, 1 derived record and 2 blobs the tables end at 64 + 20 + 28 + 96 = 208,
    // so the digest fills bytes 208 to 239 and the blob area begins at 240.
    const size_t tables = 64 + 20 * f + 28 * d + 48 * b;
    uint8_t digest[32];
    psx_sha256_compute(file.data(), tables, digest);
    std::memcpy(&file[tables], digest, 32);
}

class ResidentFiles : public ScratchDir {
protected:
    // The 29 bytes not listed are zero.
    const uint8_t key[32] = {1, 2, 3};
};

// Writes one hand-made pack, checks the bytes on disk against the format, loads it through the
// public look-ups, and then uses the same good bytes as the base for every damaged variant.
TEST_F(ResidentFiles, APublishedPackReadsBackIdenticallyAndADamagedOneIsRefused) {
    HandPack h;
    const Bytes hello = {'h', 'e', 'l', 'l', 'o'};
    Bytes sectors(2048);
    for (size_t i = 0; i < sectors.size(); i++) sectors[i] = uint8_t(i * 5);
    EXPECT_EQ(h.blob(hello), 0u);
    EXPECT_EQ(h.blob(sectors), 1u);
    EXPECT_EQ(h.blob(hello), 0u);  // identical bytes are stored once
    // Blobs start on 16-byte boundaries: the 5 bytes of the first one are padded to 16. The
    // repeated blob added nothing to the area.
    EXPECT_EQ(h.pack.blobs[1].offset, 16u);
    // LBA 20, size 2000, 2048 sector bytes, not stock, blob 1. The size is below the sector bytes
    // on purpose, so that mixing up the two values shows in the checks after loading.
    h.pack.files.push_back({20, 2000, 2048, 0, 1});
    PSXResidentPack::DerivedRec d;
    d.file = 0, d.kind = 7, d.blob = 0;
    for (int i = 0; i < 16; i++) d.param.bytes[i] = uint8_t(0xF0 + i);
    h.pack.derived.push_back(d);
    res::index_lba(h.pack);
    // The file record's stock field is 0, so it counts as modified.
    EXPECT_EQ(h.pack.modified_count, 1u);

    // Neither folder exists yet; publishing has to create the whole path.
    const fs::path file = dir / "cache/deep/a.pack";
    res::publish(file, h.pack, key);
    const std::string good = read_text(file);
    // 64 bytes of header plus 32 of table digest make the 96; with the records the blob area
    // starts at 240. The file is then 240 + 16 + 2048 = 2304 bytes long, so nothing is padded
    // after the last blob.
    const size_t area_at = 96 + 20 + 28 + 48 * 2;
    ASSERT_EQ(good.size(), area_at + 16 + 2048);
    EXPECT_EQ(good.substr(0, 8), "PSXRES01");
    EXPECT_EQ(good.substr(area_at, 5), "hello");
    EXPECT_EQ(good.substr(area_at + 5, 11), std::string(11, '\0'));  // the gap before the second blob
    // The finished pack is alone in its folder: no temporary file remains beside it.
    EXPECT_EQ(tree(dir / "cache/deep"), std::vector<std::string>{"a.pack"});

    // The last argument is the number of files the caller expects; a pack with another count is
    // refused further down, even with the right key.
    auto loaded = res::load(file, key, 1);
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->storage_per_blob);
    uint32_t size = 0, sector_bytes = 0;
    const uint8_t* data = psx_resident_file(loaded.get(), 0, &size, &sector_bytes);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Bytes(data, data + sector_bytes), sectors);
    EXPECT_EQ(size, 2000u);
    EXPECT_EQ(psx_resident_file_lba(loaded.get(), 0), 20u);
    EXPECT_EQ(psx_resident_modified_files(loaded.get()), 1u);
    // Starts at 9 because the expected answer is 0: a look-up that left the variable alone would
    // otherwise pass.
    uint32_t of = 9, kind = 0;
    PSXResidentParam param{};
    data = psx_resident_derived(loaded.get(), 0, &of, &kind, &param, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Bytes(data, data + size), hello);
    EXPECT_EQ(of, 0u);
    EXPECT_EQ(kind, 7u);
    EXPECT_EQ(std::memcmp(param.bytes, d.param.bytes, 16), 0);
    // Written again from the loaded form, the file is the same byte for byte.
    res::publish(dir / "again.pack", *loaded, key);
    EXPECT_EQ(read_text(dir / "again.pack"), good);

    // Differs from the right key in its third byte only, so a comparison of just the first bytes
    // would let it through.
    uint8_t other_key[32] = {1, 2, 4};
    std::string why;
    EXPECT_EQ(res::load(file, other_key, 1, &why), nullptr);
    EXPECT_EQ(why, "made for another disc, plan or pack spec");
    EXPECT_EQ(res::load(file, key, 2, &why), nullptr);  // another file count
    EXPECT_EQ(why, "made for another disc, plan or pack spec");
    EXPECT_EQ(res::load(dir / "missing.pack", key, 1, &why), nullptr);
    EXPECT_EQ(why, "cannot be read");
    // Offsets used by the changes: the file record is at 64, the derived record at 84, the blob
    // records at 112 and 160, the table digest at 208. Without resealing, a changed table byte is
    // caught by the digest; resealed cases get past it and reach the check of the field itself.
    // Bytes 0x01, 0x08 make the file size 2049, one more than its 2048 sector bytes. Offset 0x20
    // puts blob 1 at 32, and 32 + 2048 runs past the area's 2064 bytes.
    struct Damage {
        const char* what;
        std::function<void(std::string&)> change;
        std::string why;  // empty: loads
    } damages[] = {
        {"one byte short", [](std::string& f) { f.pop_back(); }, "its size does not match its tables"},
        {"one byte long", [](std::string& f) { f.push_back('\0'); }, "its size does not match its tables"},
        {"63 bytes", [](std::string& f) { f.resize(63); }, "its size 63 is out of bounds"},
        {"another magic", [](std::string& f) { f[7] = '2'; }, "not a resident pack"},
        {"a table byte", [](std::string& f) { f[64] ^= 1; }, "its tables are damaged"},
        {"a header byte, resealed", [](std::string& f) { f[8] = 2, reseal(f); }, "unsupported version 2"},
        {"a blob byte", [](std::string& f) { f[f.size() - 1] ^= 1; }, "blob 1 is damaged"},
        {"a reserved word, resealed", [](std::string& f) { f[64 + 20 + 28 + 12] = 9, reseal(f); }, ""},
        {"a file's size past its sectors, resealed",
         [](std::string& f) { f[64 + 4] = 0x01, f[64 + 5] = 0x08, reseal(f); }, "file 0 does not match its sectors"},
        {"a derived record naming file 1, resealed", [](std::string& f) { f[84] = 1, reseal(f); },
         "derived blob 0 names no blob or file"},
        {"a blob past the area, resealed", [](std::string& f) { f[64 + 20 + 28 + 48] = 0x20, reseal(f); },
         "blob 1 lies outside its area"},
    };
    for (const Damage& c : damages) {
        std::string bad = good;
        c.change(bad);
        write_text(dir / "bad.pack", bad);
        // A successful load must clear the reason as well: the case that loads expects an empty
        // string here, not the old text.
        why = "stale";
        EXPECT_EQ(res::load(dir / "bad.pack", key, 1, &why) != nullptr, c.why.empty()) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
        EXPECT_TRUE(fs::exists(dir / "bad.pack")) << c.what;  // a refused file is left where it is
    }
}

// The sector bytes of a file must be its size rounded up to whole 2048-byte sectors, and its blob
// must be exactly that long. Size 2049 needs two sectors, so 4096 is right for it; size 2048 needs
// one, so 4096 is refused. An empty file with no sectors and an empty blob is valid.
TEST_F(ResidentFiles, FileRecordsMustCoverTheirSectorsExactly) {
    struct Case {
        uint32_t blob, size, sector_bytes;
        bool loads;
    } cases[] = {{0, 0, 0, true},           {4096, 2049, 4096, true},  {4096, 2048, 4096, false},
                 {4096, 4096, 2048, false}, {2048, 2049, 2048, false}, {4096, 4096, 4096, true}};
    for (const Case& c : cases) {
        HandPack h;
        h.blob(Bytes(c.blob, 0x33));
        h.pack.files.push_back({5, c.size, c.sector_bytes, 1, 0});
        // Publishing does not judge the records: the inconsistent ones are written too, and
        // loading is what refuses them. Each round replaces the file of the round before.
        res::publish(dir / "p.pack", h.pack, key);
        EXPECT_EQ(res::load(dir / "p.pack", key, 1) != nullptr, c.loads) << c.size << "/" << c.sector_bytes;
    }
}

TEST_F(ResidentFiles, AFailedPublishLeavesNoTemporaryFileAndTheTargetAlone) {
    HandPack h;
    h.blob(Bytes(2048, 1));
    h.pack.files.push_back({0, 2048, 2048, 1, 0});
    // A target that is a folder holding a file cannot be replaced.
    write_text(dir / "t.pack/keep", "x");
    // The exception is caught by hand because its text is checked too, and the text must name the
    // target.
    try {
        res::publish(dir / "t.pack", h.pack, key);
        ADD_FAILURE() << "published over a folder";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot publish " + (dir / "t.pack").string());
    }
    // Only the folder and its file are listed, so the temporary file was removed on the way out
    // and the target kept its content.
    EXPECT_EQ(tree(dir), (std::vector<std::string>{"t.pack", "t.pack/keep"}));
}

TEST(ResidentBlobs, TheAreaEndsAtTwoGibibytes) {
    // A pack with contiguous storage whose area is only counted, never filled: the limit is
    // arithmetic on the offsets.
    PSXResidentPack pack;
    pack.storage_per_blob = true;
    // Setting the byte count by hand puts the next free offset 16 bytes below the limit without
    // allocating anything near that size. The first blob then fills the area to the last byte, and
    // a single further byte must fail.
    pack.blob_bytes = res::kAreaLimit - 16;
    PSXResidentSink sink;
    sink.pack = &pack;
    const Bytes sixteen(16, 7), one(1, 8);
    EXPECT_EQ(res::add_blob(sink, sixteen.data(), 16, nullptr, nullptr), 0u);
    EXPECT_EQ(pack.blob_bytes, res::kAreaLimit);  // ends exactly at the limit
    // The bytes differ from the first blob's, so this cannot be answered by reusing a stored blob.
    // The blob list has to stay as it was after the throw.
    EXPECT_THROW(res::add_blob(sink, one.data(), 1, nullptr, nullptr), std::runtime_error);
    EXPECT_EQ(pack.blobs.size(), 1u);
    // Makes file number 0 valid for the emit calls, so that the refusal below comes from the size
    // limit and not from the file number.
    sink.file_count = 1;
    // The public call turns the exception of add_blob into a result of 0 and leaves the reason in
    // the sink, from where a failed preparation can report it.
    EXPECT_EQ(psx_resident_emit(&sink, 0, 0, nullptr, one.data(), 1), 0);
    EXPECT_EQ(sink.error, "pack size limit");
    // A null pointer is refused when the size is not zero. With size 0 it is accepted and gives an
    // empty blob, as the build test below shows.
    EXPECT_EQ(psx_resident_emit(&sink, 0, 0, nullptr, nullptr, 1), 0);
}

// Packs prepared from a disc: the runtime's mounted disc is our ISO image through the resolver,
// and a committed plan (any package) gives the packs a key and a cache.
class ResidentPrepare : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        // Saved before anything is changed. The optional keeps an unset variable apart from one
        // set to an empty string, so TearDown can restore either state.
        for (const char* v : {"PSX_RESIDENT_CACHE", "LOCALAPPDATA", "XDG_CACHE_HOME", "HOME"}) {
            const char* e = getenv(v);
            saved.emplace_back(v, e ? std::optional<std::string>(e) : std::nullopt);
        }
        // Sends the cache into the scratch folder, so the tests neither read nor write the user's
        // own cache.
        setenv("PSX_RESIDENT_CACHE", (dir / "cache").c_str(), 1);
        for (size_t i = 0; i < a.size(); i++) a[i] = uint8_t(i * 3);
        // A.BIN and B.BIN have the same content, one full sector each, to show that equal files
        // share a blob. C.BIN has 10 bytes, so its size and its sector bytes differ.
        s_disc = psx_test::make_iso(dir / "stock", "game.iso",
                                    {{"A.BIN", std::string(a.begin(), a.end())},
                                     {"B.BIN", std::string(a.begin(), a.end())},
                                     {"C.BIN", "short file"}},
                                    "GAME")
                     .string();
        // GoogleTest still calls TearDown after a skip in SetUp, so the environment changed above
        // is restored in this case too.
        if (s_disc.empty()) GTEST_SKIP() << "genisoimage is needed";
        // No plan until a test commits one: a plan another suite left behind would key the cache.
        std::string e;
        mod_runtime_initialize(no_mods_folder(), "", 0, "", e);
        // The resolvers are lambdas without captures; they can reach the path because s_disc is
        // static.
        mod_runtime_set_mounted_disc_resolver([] { return s_disc.c_str(); }, [] { return 1; });
        res::reset_for_tests();
        psx_mod_counters_clear_for_tests();  // the counters below must find room in the table
    }
    void TearDown() override {
        // Variables that were unset before the test are unset again, not left as empty strings.
        for (const auto& [name, value] : saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        std::string e;
        mod_runtime_initialize(no_mods_folder(), "", 0, "", e);
        // The resolver must not outlive the test, as the path it returns lies in this test's
        // scratch folder.
        mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
        res::reset_for_tests();
        ScratchDir::TearDown();
    }
    // A plan with one package of a default-enabled feature: its fingerprint keys the cache.
    void commit_plan(const std::string& version = "1.0.0") {
        // Removes the version installed by an earlier call, so the plan is made from the one
        // package written next.
        fs::remove_all(dir / "mods/installed");
        write_text(dir / "mods/installed/p" / version / "manifest.toml",
                   "format_version = 5\nid = \"p\"\nversion = \"" + version +
                       "\"\nname = \"p\"\n[[target]]\n"
                       "game_id = \"G\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n");
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize((dir / "mods").string(), "G", 0, "", error)) << error;
        ASSERT_TRUE(mod_runtime_commit(s_disc, error, true)) << error;
        ASSERT_FALSE(mod_runtime_fingerprint().empty());
    }
    // The spec points into the member vector, which the next call replaces: only the spec made
    // last may be passed on. The path and digest strings are borrowed as well and must outlive the
    // preparation. Fields not set here are zero, meaning lenient, no callback and keep 0. The
    // title becomes the cache folder's name and the format the start of the pack's file name.
    PSXResidentSpec spec(const std::vector<PSXResidentEntry>& e) {
        entries = e;
        PSXResidentSpec s{};
        s.struct_size = sizeof s;
        s.title = "Game One";
        s.format = "disc_files-2.0";
        s.entries = entries.data();
        s.entry_count = uint32_t(entries.size());
        return s;
    }
    // Gives the first pack in the folder, which is unambiguous only while there is one. Returns an
    // empty string when there is none.
    std::string pack_file() const {
        for (const auto& f : tree(dir / "cache/Game One"))
            if (f.ends_with(".pack")) return (dir / "cache/Game One" / f).string();
        return {};
    }
    static inline std::string s_disc;
    // Exactly one sector, so A.BIN's size equals its sector bytes and a digest of these bytes is
    // the digest of the file.
    Bytes a = Bytes(2048);
    std::vector<PSXResidentEntry> entries;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(ResidentPrepare, SpecsAreCheckedBeforeAnythingHappens) {
    struct Case {
        const char* what;
        std::function<void(PSXResidentSpec&, PSXResidentEntry&)> change;
        bool valid;
    } cases[] = {
        {"struct size 71", [](auto& s, auto&) { s.struct_size = 71; }, false},
        {"struct size 72", [](auto& s, auto&) { s.struct_size = 72; }, true},
        {"a title with spaces", [](auto& s, auto&) { s.title = "A title"; }, true},
        {"a title with a dot", [](auto& s, auto&) { s.title = "v1.0"; }, false},
        {"a format with a space", [](auto& s, auto&) { s.format = "disc files"; }, false},
        {"strict 2", [](auto& s, auto&) { s.strict = 2; }, false},
        {"no entries", [](auto& s, auto&) { s.entry_count = 0; }, false},
        {"an empty path", [](auto&, auto& e) { e.path = ""; }, false},
        {"a digest of 63 characters",
         [](auto&, auto& e) { e.expected_sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde"; },
         false},
        {"a digest in upper case",
         [](auto&, auto& e) { e.expected_sha256 = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"; },
         true},
    };
    for (const Case& c : cases) {
        PSXResidentSpec s = spec({{"A.BIN", 0, nullptr}});
        // The entry passed here is the one the spec points to, so a change to it is seen by the
        // preparation. Both are made anew in each round, and no change carries over.
        c.change(s, entries[0]);
        const uint64_t refused = counter("resident.invalid_spec");
        const std::string before = status();
        const PSXResidentPack* p = psx_resident_prepare(&s);
        EXPECT_EQ(p != nullptr, c.valid) << c.what;
        // The upper-case digest passes this check although it cannot match the file: the spec is
        // well formed, and a lenient preparation only marks the file as modified.
        EXPECT_EQ(counter("resident.invalid_spec") - refused, c.valid ? 0u : 1u) << c.what;
        // A refused spec must leave no record of its own and must not alter an existing one.
        if (!c.valid) {
            EXPECT_EQ(status(), before) << c.what;
        }
    }
    EXPECT_EQ(psx_resident_prepare(nullptr), nullptr);
}

// The derive callback of the build tests: what it emits is chosen by the test.
struct DeriveScript {
    // Has to stay alive until the preparation returns, because the spec's user pointer refers to
    // it.
    std::function<int(PSXResidentSink*, uint32_t, const uint8_t*, uint32_t)> fn;
};
// Adapts the C callback to the test's function object: the user pointer carries the script, and
// the unnamed argument is not passed on.
int derive(PSXResidentSink* sink, uint32_t file, const uint8_t* data, uint32_t size, int, void* user) {
    return static_cast<DeriveScript*>(user)->fn(sink, file, data, size);
}

TEST_F(ResidentPrepare, BuildsStoreEachFileOnceAndCheckWhatTheCallbackEmits) {
    // Kept in a variable because the spec holds only a pointer to its characters.
    const std::string a_sha = sha_hex(a);
    std::string a_upper = a_sha;
    for (char& c : a_upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    // Without a plan nothing is cached: the pack is built and kept in memory.
    PSXResidentSpec s = spec({{"A.BIN", 0, a_sha.c_str()}, {"b.bin", 0, nullptr}, {"C.BIN", 10, nullptr}});
    DeriveScript script;
    // Returns non-zero only if the first two emits are accepted and the last two refused, so a
    // successful preparation proves all four for each file. Refused are a null pointer with size 1
    // and file number 3, one past the three entries. These refusals do not spoil the build, as the
    // callback itself reports success.
    script.fn = [&](PSXResidentSink* sink, uint32_t file, const uint8_t* data, uint32_t size) {
        const PSXResidentParam param = {{uint8_t(file)}};
        return psx_resident_emit(sink, file, 40 + file, &param, data, size) &&
               psx_resident_emit(sink, file, 50, nullptr, nullptr, 0) &&
               !psx_resident_emit(sink, file, 60, nullptr, nullptr, 1) &&
               !psx_resident_emit(sink, 3, 0, nullptr, data, 1);
    };
    s.derive = derive, s.user = &script;
    const PSXResidentPack* p = psx_resident_prepare(&s);
    ASSERT_NE(p, nullptr) << status();
    EXPECT_NE(status().find("\"state\":\"prepared (uncached: no mod plan)\",\"error\":\"\",\"path\":\"\""),
              std::string::npos)
        << status();
    // With no plan there is no key, and not even the cache folder is created.
    EXPECT_FALSE(fs::exists(dir / "cache"));
    // The entry "b.bin" was found as B.BIN, so the look-up on the disc ignores case.
    ASSERT_EQ(psx_resident_file_count(p), 3u);
    // The expected size 0 in the entry is not compared; the right digest alone makes the file
    // stock. B.BIN has the same bytes but no digest in its entry, so it counts as modified, as
    // does C.BIN, although its size was given correctly.
    EXPECT_EQ(psx_resident_file_stock(p, 0), 1u);
    EXPECT_EQ(psx_resident_file_stock(p, 1), 0u);
    EXPECT_EQ(psx_resident_modified_files(p), 2u);
    // A and B hold the same sectors: one blob; a derived copy of a file's sectors is that blob too.
    EXPECT_EQ(p->files[0].blob, p->files[1].blob);
    // The callback was handed C.BIN's whole sector, not just its 10 bytes: otherwise its derived
    // copy would have been a fourth blob.
    EXPECT_EQ(p->blobs.size(), 3u);  // A's sectors, the empty blob, C's sectors
    // Two records for each of the three files, in the order they were emitted: the sector copy
    // first, then the empty one.
    ASSERT_EQ(psx_resident_derived_count(p), 6u);
    EXPECT_EQ(p->derived[0].blob, p->files[0].blob);
    uint32_t size = 9;
    // An empty blob still gives a pointer that is not null, since null means that there is no such
    // record.
    ASSERT_NE(psx_resident_derived(p, 1, nullptr, nullptr, nullptr, &size), nullptr);
    EXPECT_EQ(size, 0u);
    uint8_t empty_digest[32];
    psx_sha256_compute("", 0, empty_digest);
    EXPECT_EQ(std::memcmp(p->blobs[p->derived[1].blob].digest, empty_digest, 32), 0);
    uint32_t file_size = 0, sector_bytes = 0;
    const uint8_t* c = psx_resident_file(p, 2, &file_size, &sector_bytes);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(file_size, 10u);
    EXPECT_EQ(sector_bytes, 2048u);
    EXPECT_EQ(std::string(c, c + 10), "short file");

    // An empty error means that the build succeeds; an empty derive means that the spec gets no
    // callback. Strict mode fails on a file whose digest or given size differs, while lenient mode
    // builds the pack and reports the file as not stock. An entry without a digest passes even in
    // strict mode. The digest is compared as lower-case text, so the upper-case one never matches.
    struct Failure {
        const char* what;
        std::vector<PSXResidentEntry> entries;
        uint32_t strict;
        std::function<int(PSXResidentSink*, uint32_t, const uint8_t*, uint32_t)> derive;
        std::string error;
        uint32_t stock;  // of the first file, when the build succeeds
    } failures[] = {
        {"a missing file", {{"NOPE.BIN", 0, nullptr}}, 0, nullptr, "NOPE.BIN: not found on the disc", 0},
        {"strict, right digest, wrong size",
         {{"A.BIN", 100, a_sha.c_str()}},
         1,
         nullptr,
         "A.BIN: differs from the original disc",
         0},
        {"lenient, right digest, wrong size", {{"A.BIN", 100, a_sha.c_str()}}, 0, nullptr, "", 0},
        {"strict, upper-case digest",
         {{"A.BIN", 0, a_upper.c_str()}},
         1,
         nullptr,
         "A.BIN: differs from the original disc",
         0},
        {"strict, no digest", {{"A.BIN", 0, nullptr}}, 1, nullptr, "", 0},
        {"a callback that fails", {{"A.BIN", 0, nullptr}}, 0, [](auto&&...) { return 0; }, "A.BIN: derive failed", 0},
        {"a blob for the next file",
         {{"A.BIN", 0, nullptr}, {"C.BIN", 0, nullptr}},
         0,
         [](PSXResidentSink* sink, uint32_t file, const uint8_t* data, uint32_t) {
             // While file 0 is handled this names file 1, a valid number but not the file at hand.
             // The build stops there, and its error gives that reason instead of the general
             // "derive failed".
             return psx_resident_emit(sink, file + 1 < 2 ? file + 1 : file, 0, nullptr, data, 4);
         },
         "A.BIN: derived blob names another file",
         0},
    };
    for (const Failure& f : failures) {
        PSXResidentSpec fs_ = spec(f.entries);
        fs_.strict = f.strict;
        DeriveScript ds{f.derive};
        if (f.derive) fs_.derive = derive, fs_.user = &ds;
        const uint64_t failed = counter("resident.prepare_failed");
        const PSXResidentPack* got = psx_resident_prepare(&fs_);
        EXPECT_EQ(got == nullptr, !f.error.empty()) << f.what;
        EXPECT_EQ(counter("resident.prepare_failed") - failed, f.error.empty() ? 0u : 1u) << f.what;
        if (got) {
            EXPECT_EQ(psx_resident_file_stock(got, 0), f.stock) << f.what;
        }
        // The quoted error comes from json_string, so the expected text is escaped just as the
        // status text is. All figures after it must be zero: a failed record shows nothing of the
        // pack prepared before it.
        std::string want = "\"state\":\"failed\",\"error\":";
        res::json_string(want, f.error.c_str());
        if (!f.error.empty()) {
            EXPECT_NE(
                status().find(want + ",\"path\":\"\",\"files\":0,\"modified\":0,\"derived\":0,\"blobs\":0,\"bytes\":0"),
                std::string::npos)
                << status();
        }
    }
}

TEST_F(ResidentPrepare, APackIsCachedReusedAndRebuiltWhenItsFileIsDamaged) {
    commit_plan();
    PSXResidentSpec s = spec({{"A.BIN", 0, nullptr}, {"C.BIN", 0, nullptr}});
    // The steps depend on each other and run in order: each starts from the cache file the one
    // before it left.
    struct Step {
        const char* what;
        std::function<void()> before;
        const char* state;
        const char* counter;
        std::string said;  // on standard output
    } steps[] = {
        {"first", [] {}, "prepared", "resident.prepared", ""},
        {"again", [] {}, "verified", "resident.verified", ""},
        {"damaged",
         [&] {
             // The last byte of the file lies in the last blob, C.BIN's sector, so the tables stay
             // intact and only that blob's digest fails.
             std::string f = read_text(pack_file());
             f.back() ^= 1;
             write_text(pack_file(), f);
         },
         "prepared", "resident.cache_rejected", " refused (blob 1 is damaged); building it again\n"},
        {"rebuilt", [] {}, "verified", "resident.verified", ""},
    };
    for (const Step& step : steps) {
        step.before();
        // Taken before the preparation, because the message names the file that was refused. In
        // the first step there is no file yet and the string is empty.
        const std::string file_before = pack_file();
        const uint64_t n = counter(step.counter);
        ::testing::internal::CaptureStdout();
        const PSXResidentPack* p = psx_resident_prepare(&s);
        const std::string said = ::testing::internal::GetCapturedStdout();
        // Compares the whole output, so the steps without a message must print nothing at all.
        EXPECT_EQ(said, step.said.empty() ? "" : "ambertide: resident pack " + file_before + step.said) << step.what;
        ASSERT_NE(p, nullptr) << step.what << " " << status();
        EXPECT_EQ(counter(step.counter) - n, 1u) << step.what;
        EXPECT_NE(status().find(std::string("\"state\":\"") + step.state + "\""), std::string::npos)
            << step.what << " " << status();
        uint32_t size = 0;
        // C.BIN is the file whose blob was damaged, so its content shows that the rebuilt bytes
        // are served and not the damaged ones.
        const uint8_t* c = psx_resident_file(p, 1, &size, nullptr);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(std::string(c, c + size), "short file") << step.what;
    }
    // The file is named by the format and the first half of the key, and its path is reported.
    const std::string file = pack_file();
    ASSERT_FALSE(file.empty());
    // 15 characters of prefix, 32 hex digits for 16 bytes of the key and 5 for ".pack" make 52.
    EXPECT_EQ(fs::path(file).filename().string().size(), std::string("disc_files-2.0-").size() + 32 + 5);
    std::string want = "\"path\":";
    res::json_string(want, file.c_str());
    EXPECT_NE(status().find(want), std::string::npos);
    // A changed plan gives another key, so another file.
    commit_plan("1.0.1");
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_NE(status().find("\"state\":\"prepared\""), std::string::npos);
    // The pack of the former plan stays beside the new one; a single older file is not pruned with
    // keep at 0.
    EXPECT_EQ(tree(dir / "cache/Game One").size(), 2u);
}

TEST_F(ResidentPrepare, TheCacheFolderComesFromTheEnvironmentOrThePackStaysInMemory) {
    commit_plan();
    PSXResidentSpec s = spec({{"C.BIN", 0, nullptr}});
    // An empty variable counts as not set, so the next one is used. There the pack goes into a
    // "seamless" folder below the title.
    setenv("PSX_RESIDENT_CACHE", "", 1);
    setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(tree(dir / "local/Game One/seamless").size(), 1u);
    unsetenv("PSX_RESIDENT_CACHE");
    unsetenv("LOCALAPPDATA");
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    // A pack that could not be stored is still prepared: both counters go up by one, and the
    // caller gets a usable pack.
    const uint64_t failed = counter("resident.cache_write_failed"), prepared = counter("resident.prepared");
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_NE(status().find("\"state\":\"prepared (memory only: no cache directory)\",\"error\":\"\",\"path\":\"\""),
              std::string::npos)
        << status();
    EXPECT_EQ(counter("resident.cache_write_failed") - failed, 1u);
    EXPECT_EQ(counter("resident.prepared") - prepared, 1u);
}

TEST_F(ResidentPrepare, OlderCacheFilesOfTheFormatArePrunedBeyondKeep) {
    commit_plan();
    // Keep counts the older packs only, not the one just written: with 1, one old pack remains
    // beside it. With 0, three of the five remain, so 0 does not mean that all are deleted. With 9
    // there is nothing to remove.
    struct Case {
        uint32_t keep;
        size_t others_left;
    } cases[] = {{0, 3}, {1, 1}, {9, 5}};
    for (const Case& c : cases) {
        // Starts each round without the new pack, so it is built and published again every time.
        fs::remove_all(dir / "cache");
        const fs::path folder = dir / "cache/Game One";
        for (int i = 0; i < 5; i++) {
            write_text(folder / ("disc_files-2.0-old" + std::to_string(i) + ".pack"), "old");
            // Sets the ages explicitly, from 10 hours for old0 down to 6 for old4. Files written
            // within moments of each other would have no dependable order.
            fs::last_write_time(folder / ("disc_files-2.0-old" + std::to_string(i) + ".pack"),
                                fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
        }
        // Two files that pruning must not touch: one does not start with the format's name, the
        // other starts with it but does not end in ".pack".
        write_text(folder / "other-format.pack", "kept");
        write_text(folder / "disc_files-2.0-x.pack.77.tmp", "kept");
        PSXResidentSpec s = spec({{"C.BIN", 0, nullptr}});
        s.keep = c.keep;
        ASSERT_NE(psx_resident_prepare(&s), nullptr);
        size_t old = 0;
        for (const auto& f : tree(folder)) old += f.find("-old") != std::string::npos;
        EXPECT_EQ(old, c.others_left) << c.keep;
        EXPECT_TRUE(fs::exists(folder / "other-format.pack"));
        EXPECT_TRUE(fs::exists(folder / "disc_files-2.0-x.pack.77.tmp"));
        if (c.others_left == 1) {  // the newest stays
            EXPECT_TRUE(fs::exists(folder / "disc_files-2.0-old4.pack"));
        }
    }
}

TEST_F(ResidentPrepare, ASecondPreparationDiscardsTheFirstPackAndStatusReadsNeverRace) {
    // No plan is committed in this test, so every preparation builds the pack anew in memory and
    // replaces the one before.
    PSXResidentSpec good = spec({{"A.BIN", 0, nullptr}});
    ASSERT_NE(psx_resident_prepare(&good), nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        std::vector<char> buf(1 << 16);
        while (!done) {
            // Counts only calls that succeed and give a text starting as a JSON array. The call is
            // made directly rather than through status(), so a failed one is simply not counted.
            if (psx_resident_status_json(buf.data(), uint32_t(buf.size())) && buf[0] == '[') ++reads;
        }
    });
    // Preparations go on until the reader has read the texts a number of times between them.
    for (int i = 0; i < 20 || reads < 20; i++) ASSERT_NE(psx_resident_prepare(&good), nullptr);
    // Replaces the entries the earlier spec points to, so that spec must not be used from here on.
    PSXResidentSpec bad = spec({{"NOPE.BIN", 0, nullptr}});
    EXPECT_EQ(psx_resident_prepare(&bad), nullptr);
    done = true;
    reader.join();
    EXPECT_NE(status().find("\"state\":\"failed\""), std::string::npos);
    EXPECT_NE(status().find("\"files\":0"), std::string::npos);  // the pack before the failure is gone
}

TEST(ResidentReads, LbaLookUpsServeWholeFilesOnly) {
    HandPack h;
    Bytes first(4096), second(2048, 0xB0);
    for (size_t i = 0; i < first.size(); i++) first[i] = uint8_t(i);
    h.blob(first);
    h.blob(second);
    // The records are out of LBA order, and each refers to the blob of the other's index. The
    // look-up therefore cannot rely on the file list being sorted or on equal file and blob
    // numbers.
    h.pack.files.push_back({110, 2000, 2048, 1, 1});
    h.pack.files.push_back({100, 3000, 4096, 1, 0});
    // Has to run after the last file record is added and before the look-ups, which use the index
    // it makes.
    res::index_lba(h.pack);
    const PSXResidentPack* p = &h.pack;
    // A request is served only if it lies inside one file's sectors. LBA 101 is the second sector
    // of the file at 100, so it starts at offset 2048. LBA 102 is that file's end: zero bytes
    // there are still found, one byte is not. At 110 all 2048 sector bytes are served although the
    // file's size is 2000.
    struct Case {
        uint32_t lba, bytes;
        int file;  // -1: none
        uint32_t offset;
    } cases[] = {
        {99, 1, -1, 0},    {100, 4096, 1, 0}, {100, 4097, -1, 0}, {101, 2048, 1, 2048},
        {102, 0, 1, 4096}, {102, 1, -1, 0},   {103, 0, -1, 0},    {110, 2048, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t file = 77;
        const uint8_t* at = psx_resident_find_lba(p, c.lba, c.bytes, &file);
        EXPECT_EQ(at != nullptr, c.file >= 0) << c.lba << "+" << c.bytes;
        if (!at) continue;
        EXPECT_EQ(file, uint32_t(c.file));
        // The pointer leads into the pack's own blob; nothing is copied, so it is valid only as
        // long as the pack.
        EXPECT_EQ(at, p->blob_data(p->files[file].blob) + c.offset);
    }
    EXPECT_EQ(psx_resident_find_lba(nullptr, 100, 1, nullptr), nullptr);
    // The pack has files 0 and 1 and no derived records, so both calls ask for an index one past
    // the end.
    EXPECT_EQ(psx_resident_file(p, 2, nullptr, nullptr), nullptr);
    EXPECT_EQ(psx_resident_derived(p, 0, nullptr, nullptr, nullptr, nullptr), nullptr);

    // Guest ranges: an empty range hashes nothing; a reversed one and an upper-case digest fail.
    uint8_t d[32];
    psx_sha256_compute("", 0, d);
    std::string empty = hex_bytes(std::string_view(reinterpret_cast<const char*>(d), 32)), upper = empty;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    const PSXResidentGuestRange none[2] = {{0x80010000, 0x80010000}, {0x80020000, 0x80020000}}, back = {8, 4};
    EXPECT_EQ(psx_resident_guest_ranges_match(none, 2, empty.c_str()), 1);
    EXPECT_EQ(psx_resident_guest_ranges_match(none, 2, upper.c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(&back, 1, empty.c_str()), 0);
    // No ranges at all is a failure even with the digest of nothing, unlike the two empty ranges
    // above.
    EXPECT_EQ(psx_resident_guest_ranges_match(none, 0, empty.c_str()), 0);

    // The drive hand-offs refuse bad requests before the drive is asked.
    const Bytes sector(2048);
    // 2097152 sectors of 2048 bytes are exactly 2^32 bytes, a length that would wrap to 0 in 32
    // bits. The next two requests have an address that is not a multiple of 4 and a null source.
    EXPECT_EQ(psx_mod_resident_cd_read(0x80100000, sector.data(), 20, 2097152), 0);
    EXPECT_EQ(psx_mod_resident_cd_read(6, sector.data(), 20, 1), 0);
    EXPECT_EQ(psx_mod_resident_cd_read(0x80100000, nullptr, 20, 1), 0);
}

// The drive hand-off on a running ReadN: a plug-in completes it from memory, the sectors landing in
// guest RAM as one CD-ROM DMA transfer, only when the last sector is the disc's own; guest ranges
// over what arrived then hash to the data's digest.
class ResidentDrive : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        user.resize(60 * 2048);
        Bytes raw(60 * 2352);
        // The first term shifts the pattern by 5 from one sector to the next, so no two of the 60
        // sectors are equal and a sector landing in the wrong place is noticed.
        for (size_t i = 0; i < user.size(); i++) user[i] = uint8_t(i / 2048 * 5 + i % 2048 * 3);
        // Wraps each 2048-byte piece of user data into a raw 2352-byte Mode 2 Form 1 sector, the
        // form the disc image is written in.
        for (uint32_t l = 0; l < 60; l++)
            disc_image::make_mode2_form1_sector(l, user.data() + l * 2048, raw.data() + l * 2352);
        memory_init_with_image(nullptr, 0);
        cdrom_test::reset(cdrom_test::write_disc(dir, "disc", raw, {}));
    }
    void TearDown() override {
        cdrom_test::reset({});
        ScratchDir::TearDown();
    }
    // A command's first interrupt, acknowledged.
    void first(uint8_t cmd, const std::vector<uint8_t>& params = {}) {
        cdrom_test::command(cmd, params);
        // UINT64_MAX means that no interrupt came within the limit. The response is then read and
        // the interrupt acknowledged, so the next command starts without one pending.
        ASSERT_NE(cdrom_test::run_until_irq(100000), UINT64_MAX) << int(cmd);
        cdrom_test::responses();
        cdrom_test::ack();
    }
    // Reads guest memory byte by byte through the interface plug-ins use.
    Bytes ram(uint32_t at, uint32_t n) {
        Bytes out(n);
        for (uint32_t i = 0; i < n; i++) out[i] = psx_mod_read_byte(at + i);
        return out;
    }
    Bytes user;
};

TEST_F(ResidentDrive, ARunningReadIsCompletedFromMemoryIntoGuestRam) {
    constexpr uint32_t kAt = 0x80100000, kBytes = 10 * 2048;
    // Setmode with bit 7 set, for double speed.
    first(0x0E, {0x80});
    first(0x02, {0x00, 0x02, 0x30});  // Setloc 00:02:30, LBA 30
    first(0x06);                      // ReadN
    const Bytes data(user.begin() + 30 * 2048, user.begin() + 40 * 2048);
    Bytes wrong = data;
    // Flips a bit in the last of the ten sectors, the one compared with the disc. The refusal must
    // leave guest memory untouched, which is checked next.
    wrong[9 * 2048 + 100] ^= 1;
    EXPECT_EQ(psx_mod_resident_cd_read(kAt, wrong.data(), 30, 10),
              0);  // not the disc's last sector
    EXPECT_EQ(ram(kAt, kBytes), Bytes(kBytes, 0));
    ASSERT_EQ(psx_mod_resident_cd_read(kAt, data.data(), 30, 10), 1);
    EXPECT_EQ(ram(kAt, kBytes), data);
    // The drive must stand as if it had delivered all ten sectors itself: 30 + 10 - 1 = 39, with
    // the read ended.
    EXPECT_EQ(cdrom_get_delivered_lba(), 39);
    EXPECT_EQ(cdrom_data_read_active(), 0);
    EXPECT_EQ(psx_mod_resident_cd_read(kAt, data.data(), 30, 10),
              0);  // no read runs any more

    // Two ranges over what arrived (the first cut inside a 256-byte piece) hash as the data does.
    const std::string digest = sha_hex(data);
    // The ranges are hashed as one stream, in order. The cut at 300 leaves 44 bytes after the
    // first full 256-byte piece, so a short piece in the middle must not disturb the digest.
    const PSXResidentGuestRange split[2] = {{kAt, kAt + 300}, {kAt + 300, kAt + kBytes}};
    EXPECT_EQ(psx_resident_guest_ranges_match(split, 2, digest.c_str()), 1);
    const PSXResidentGuestRange short_by_one = {kAt, kAt + kBytes - 1};
    EXPECT_EQ(psx_resident_guest_ranges_match(&short_by_one, 1, digest.c_str()), 0);
}

std::string events(uint64_t lo, uint64_t hi, uint32_t max) {
    // 2 MiB leave 256 bytes for each of the ring's 8192 entries.
    std::vector<char> buf(1 << 21);
    EXPECT_EQ(psx_resident_events_json(buf.data(), uint32_t(buf.size()), lo, hi, max), 1);
    return buf.data();
}

// Counts entries by their opening text, which appears once in each.
size_t entries_in(const std::string& json) {
    size_t n = 0;
    for (size_t at = json.find("{\"seq\""); at != std::string::npos; at = json.find("{\"seq\"", at + 1)) n++;
    return n;
}

TEST(ResidentDiagnostics, TheEventRingAndTheJsonTexts) {
    // The ring is shared by the whole process, so events of earlier tests have to go before totals
    // are compared.
    res::reset_for_tests();
    const std::string none = "{\"total\":0,\"capacity\":8192,\"entries\":[]}";
    EXPECT_EQ(events(0, UINT64_MAX, 100), none);
    EXPECT_EQ(status(), "[]");
    // A buffer of exactly the text's length has no room for the terminator.
    std::vector<char> buf(none.size() + 1, 'x');
    // A text that does not fit is refused as a whole: the first byte of the buffer is still the
    // test's own.
    EXPECT_EQ(psx_resident_events_json(buf.data(), uint32_t(none.size()), 0, UINT64_MAX, 1), 0);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(psx_resident_events_json(buf.data(), uint32_t(none.size() + 1), 0, UINT64_MAX, 1), 1);
    EXPECT_EQ(std::string(buf.data()), none);

    // The call hands back its last argument, so a caller can record and return a result in one
    // statement. A null or empty operation name is shown as "?", and any non-zero result as served
    // 1, as the 5 of the second event shows.
    EXPECT_EQ(psx_resident_record(nullptr, -1, 10, 2048, 0), 0u);
    EXPECT_EQ(psx_resident_record("", 3, 11, 4096, 5), 5u);
    const std::string two = events(0, UINT64_MAX, 100);
    EXPECT_EQ(two.substr(0, 55), "{\"total\":2,\"capacity\":8192,\"entries\":[{\"seq\":0,\"frame\":");
    EXPECT_NE(two.find("\"frame\":" + std::to_string(psx_video_timing_frame_count()) + ",\"cycle\":"),
              std::string::npos);
    EXPECT_NE(two.find(",\"op\":\"?\",\"file\":-1,\"lba\":10,\"bytes\":2048,\"served\":0},{\"seq\":1,"),
              std::string::npos)
        << two;
    EXPECT_NE(two.find(",\"op\":\"?\",\"file\":3,\"lba\":11,\"bytes\":4096,\"served\":1}]}"), std::string::npos) << two;
    // With the two events above this makes 8200, eight more than the ring holds. Numbers 0 to 7
    // are overwritten, and 8 is the oldest left.
    for (int i = 0; i < 8198; i++) psx_resident_record("read", i, uint32_t(i), 2048, 1);
    const std::string all = events(0, UINT64_MAX, 100000);
    EXPECT_EQ(all.substr(0, 22), "{\"total\":8200,\"capacit");
    EXPECT_EQ(entries_in(all), 8192u);
    EXPECT_EQ(all.find("{\"seq\":7,"), std::string::npos);  // overwritten
    EXPECT_NE(all.find("{\"seq\":8,"), std::string::npos);
    EXPECT_EQ(entries_in(events(0, UINT64_MAX, 0)), 0u);
    EXPECT_EQ(entries_in(events(0, UINT64_MAX, 3)), 3u);
    EXPECT_NE(events(0, UINT64_MAX, 1).find("{\"seq\":8199,"), std::string::npos);  // the newest first
    // A lower bound above the upper one gives no entries; it is not an error.
    EXPECT_EQ(entries_in(events(5, 4, 100)), 0u);

    std::string text;
    // Quotes and backslashes get a backslash, control characters become four-digit escapes, the
    // newline included, and bytes from 0x80 up pass through unchanged.
    res::json_string(text, "a\"b\\c\x01\n\xE9");
    EXPECT_EQ(text, "\"a\\\"b\\\\c\\u0001\\u000a\xE9\"");
    res::reset_for_tests();
}

}  // namespace
