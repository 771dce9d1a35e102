// ROM patches (IPS, IPS32, BPS) built here byte by byte, applied or refused, and the launcher's
// SHA-1 and SHA-256 against the published test vectors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "launcher/services/ips_patch.h"
#include "launcher/model/launcher_digest.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

struct Applied {
    bool ok = false;
    Bytes out;
};

Applied run_patch(const Bytes& src, const Bytes& patch) {
    uint8_t* out = nullptr;
    size_t size = 0;
    Applied a;
    a.ok = rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), &out, &size);
    if (a.ok) a.out.assign(out, out + size);
    std::free(out);
    return a;
}

struct PatchCase {
    const char* name;
    Bytes src, patch;
    bool ok;
    Bytes out;
};

template <size_t N>
void expect_cases(const PatchCase (&cases)[N]) {
    for (const PatchCase& c : cases) {
        const Applied a = run_patch(c.src, c.patch);
        EXPECT_EQ(a.ok, c.ok) << c.name;
        if (c.ok) {
            EXPECT_TRUE(a.out == c.out) << c.name << " size " << a.out.size();
        }
    }
}

// An IPS (or IPS32 with wide offsets) record with data, or a run record when data is empty.
Bytes ips_record(uint32_t offset, const Bytes& data, bool wide = false, uint16_t run = 0, uint8_t fill = 0) {
    Bytes r;
    if (wide) r.push_back(offset >> 24);
    r.insert(r.end(), {uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset)});
    const size_t n = data.size();
    r.insert(r.end(), {uint8_t(n >> 8), uint8_t(n)});
    if (n) append(r, data);
    else r.insert(r.end(), {uint8_t(run >> 8), uint8_t(run), fill});
    return r;
}

// BPS writer: numbers, actions, and the footer with correct (or given) checksums.
struct Bps {
    Bytes b = bytes("BPS1");
    void number(uint64_t v) {
        for (;;) {
            const uint8_t x = v & 0x7F;
            v >>= 7;
            if (v == 0) {
                b.push_back(0x80 | x);
                return;
            }
            b.push_back(x);
            --v;
        }
    }
    void header(uint64_t src, uint64_t tgt) { number(src), number(tgt), number(0); }
    void action(int cmd, uint64_t len) { number(((len - 1) << 2) | cmd); }
    void offset(int64_t d) { number(d < 0 ? ((uint64_t)-d << 1) | 1 : (uint64_t)d << 1); }
    Bytes finish(const Bytes& src, const Bytes& tgt, int bad_crc = -1) const {
        Bytes p = b;
        auto le32 = [&](uint32_t v) { p.insert(p.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
        le32(vantorui_crc32_compute(src.data(), src.size()) ^ (bad_crc == 0 ? 1u : 0u));
        le32(vantorui_crc32_compute(tgt.data(), tgt.size()) ^ (bad_crc == 1 ? 1u : 0u));
        le32(vantorui_crc32_compute(p.data(), p.size()) ^ (bad_crc == 2 ? 1u : 0u));
        return p;
    }
};

TEST(RomPatchIps, RecordsGrowFillAndStop) {
    const Bytes src16(16, 0x11);
    Bytes at100 = bytes("PATCH");
    append(at100, ips_record(0x100, {1, 2, 3, 4}));
    append(at100, bytes("EOF"));
    Bytes expect100 = src16;
    expect100.resize(0x100, 0);
    append(expect100, {1, 2, 3, 4});

    Bytes run = bytes("PATCH");
    append(run, ips_record(2, {}, false, 3, 0xAA));
    append(run, bytes("EOF"));

    Bytes wide = bytes("IPS32");
    append(wide, ips_record(0x01000000, {7}, true));
    append(wide, bytes("EEOF"));
    Bytes expect_wide(0x01000001, 0);
    expect_wide[0] = 0x11, expect_wide[1] = 0x22, expect_wide.back() = 7;

    Bytes no_marker = bytes("PATCH");
    append(no_marker, ips_record(1, {9}));

    const PatchCase cases[] = {
        {"empty patch copies the source", {1, 2, 3}, bytes("PATCHEOF"), true, {1, 2, 3}},
        {"record past the end zero-fills the gap", src16, at100, true, expect100},
        {"run record", {1, 2, 3, 4}, run, true, {1, 2, 0xAA, 0xAA, 0xAA}},
        {"IPS32 reaches past 16 MiB", {0x11, 0x22}, wide, true, expect_wide},
        {"empty source grows", {}, at100, true, [] { Bytes e(0x100, 0); append(e, {1, 2, 3, 4}); return e; }()},
        {"stops after a whole record", {5, 5}, no_marker, true, {5, 9}},
        {"ends inside a size field", {5, 5}, Bytes(no_marker.begin(), no_marker.begin() + 9), false, {}},
        {"ends inside record data", {5, 5}, Bytes(at100.begin(), at100.begin() + 11), false, {}},
        {"unknown header", {5}, bytes("PATCX\0\0\0EOF"), false, {}},
        {"four bytes", {5}, bytes("PATC"), false, {}},
    };
    expect_cases(cases);
}

TEST(RomPatchBps, ActionsAndChecksums) {
    const Bytes src = bytes("abcdefgh");
    const Bytes tgt = bytes("abcXYabab");
    Bps p;
    p.header(src.size(), tgt.size());
    p.action(0, 3);  // "abc" from the source
    p.action(1, 2);  // "XY" from the patch
    p.b.insert(p.b.end(), {'X', 'Y'});
    p.action(2, 2);  // "ab" from source offset 0
    p.offset(0);
    p.action(3, 2);  // "ab" from the output, offset 0
    p.offset(0);
    Bytes good = p.finish(src, tgt);
    // Target copy overlapping what it writes: "ab" then four more from offset 0 gives "ababab".
    Bps rep;
    rep.header(src.size(), 6);
    rep.action(0, 2);
    rep.action(3, 4);
    rep.offset(0);
    // A target copy that reads the byte it is about to write.
    Bps ahead;
    ahead.header(src.size(), 3);
    ahead.action(0, 1);
    ahead.action(3, 2);
    ahead.offset(1);

    const PatchCase cases[] = {
        {"all four actions", src, good, true, tgt},
        {"overlapping target copy", src, rep.finish(src, bytes("ababab")), true, bytes("ababab")},
        {"source checksum", src, p.finish(src, tgt, 0), false, {}},
        {"target checksum", src, p.finish(src, tgt, 1), false, {}},
        {"patch checksum", src, p.finish(src, tgt, 2), false, {}},
        {"source of another size", bytes("abcdefghi"), p.finish(bytes("abcdefghi"), tgt), false, {}},
        {"target copy at the output position", src, ahead.finish(src, bytes("aaa")), false, {}},
        {"truncated", src, Bytes(good.begin(), good.end() - 1), false, {}},
        {"18 bytes", src, Bytes(good.begin(), good.begin() + 18), false, {}},
    };
    expect_cases(cases);
    // A truncated patch whose footer is recomputed fails too: the actions stop short of the target.
    Bps shorter;
    shorter.header(src.size(), tgt.size());
    shorter.action(0, 3);
    EXPECT_FALSE(run_patch(src, shorter.finish(src, tgt)).ok);
}

// A few bytes of patch that name gigabytes of output are refused before any of it is made (the
// test would otherwise hold 2 to 4 GiB): past kRomPatchMaxOutput, nothing is a patched file.
TEST(RomPatchBounds, OutputsPastTheLimitAreRefused) {
    Bytes ips32 = bytes("IPS32");
    append(ips32, ips_record(0xFFFFFF00u, {}, true, 0xFFFF, 0xEE));
    append(ips32, bytes("EEOF"));
    Bytes ips = bytes("PATCH");
    append(ips, ips_record(0xFFFF00u, {}, false, 0xFFFF, 0xEE));  // 16 MiB: within the bound
    append(ips, bytes("EOF"));
    Bps big;
    big.header(1, uint64_t(2) << 30);
    big.action(1, 1);
    big.b.push_back('x');
    EXPECT_FALSE(run_patch({1}, ips32).ok);
    EXPECT_FALSE(run_patch({1}, big.finish({1}, {'x'})).ok);
    const Applied within = run_patch({1}, ips);
    ASSERT_TRUE(within.ok);
    EXPECT_EQ(within.out.size(), 0xFFFF00u + 0xFFFF);
}

TEST(RomPatchDetect, Formats) {
    EXPECT_EQ(ips_detect_format(nullptr, 10), 0);
    EXPECT_EQ(ips_detect_format((const uint8_t*)"PATC", 4), 0);
    EXPECT_EQ(ips_detect_format((const uint8_t*)"PATCH", 5), 1);
    EXPECT_EQ(ips_detect_format((const uint8_t*)"IPS32", 5), 2);
    EXPECT_EQ(ips_detect_format((const uint8_t*)"BPS1", 4), 3);
}

std::string hex(const uint8_t* d, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) std::snprintf(b, sizeof b, "%02x", d[i]), s += b;
    return s;
}

TEST(LauncherDigest, PublishedVectors) {
    struct Case {
        std::string msg, sha1, sha256;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        uint8_t d1[20], d256[32];
        char text[41];
        vantorui_sha1_compute(c.msg.data(), c.msg.size(), d1);
        vantorui_sha256_compute(c.msg.data(), c.msg.size(), d256);
        vantorui_sha1_hex(d1, text);
        EXPECT_EQ(std::string(text), c.sha1) << c.msg.size();
        EXPECT_EQ(hex(d256, 32), c.sha256) << c.msg.size();
    }
}

TEST(LauncherDigest, PaddingBoundariesMatchByteWiseFeeding) {
    // 55..65 bytes straddle the one- and two-block padding; a digest of the same bytes taken from
    // an offset buffer must agree, and the hex form stays 40 lower-case digits.
    for (size_t n : {55u, 56u, 63u, 64u, 65u}) {
        std::string a(n, 'q'), b = "x" + a;
        uint8_t d1[20], d2[20];
        vantorui_sha1_compute(a.data(), n, d1);
        vantorui_sha1_compute(b.data() + 1, n, d2);
        EXPECT_EQ(hex(d1, 20), hex(d2, 20)) << n;
        char text[41];
        vantorui_sha1_hex(d1, text);
        EXPECT_EQ(std::string(text).find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(std::strlen(text), 40u);
    }
}

}  // namespace
