// Replay container writer and reader (see the header).
#include "state/replay_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/crc32.h"
#include "core/psx_sha256.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"
#include "platform/text_number.h"

namespace psx {
namespace {

// A tag's top bit marks an entry that a reader may skip when it doesn't know it; an unknown tag
// without that bit makes the file refused. Bits 16 to 23 have to stay zero, because
// input_route_v3_put_entry stores that byte as 0 and read_extension_entry accepts nothing else:
// 0x80000101 is stored as 01 01 00 80.
constexpr uint32_t kTagRevision = 0x80000101, kTagSerial = 0x80000102, kTagDiscDigest = 0x80000103,
                   kTagBios = 0x80000104, kTagBootMode = 0x80000105, kTagMarker = 0x80000110,
                   kTagCheckpoint = 0x80000111, kTagAnchor = 0x0301, kTagSettings = 0x0302,
                   kTagDigests = 0x0303, kTagPowerOn = 0x0306, kTagCards = 0x0307,
                   kTagThumb = 0x80000304, kTagName = 0x80000305, kTagProduct = 0x80000308,
                   kTagDigestScheme = 0x80000309, kTagFileCrc = 0x8000030A, kTagFileCrcDue = 0x8000030B,
                   kTagPorts = 0x0201,
                   kTagEvents = 0x0202, kTagDiscs = 0x0203, kTagCapacity = 0x0204;
// A checkpoint payload is frame (4), a zero word (4), cycle (8), SHA-256 (32) and 512 page hashes
// of 8 bytes: 48 + 4096 = 4144. Storing another field in put_checkpoint means changing this number
// as well.
constexpr uint32_t kCheckpointBytes = 4144, kMaxExtension = 16u * 1024 * 1024, kRamBytes = 2u * 1024 * 1024;
// Header: 8 identity bytes and five 32-bit words, 8 + 20 = 28. Record: sequence (4), buttons (2),
// sticks (4) and two more bytes, 12 in all.
constexpr size_t kHeaderBytes = 28, kRecordBytes = 12;

// Append-only byte buffer. Numbers go in low byte first by shifting, so the file is the same
// whatever the host's byte order: u16(0x1234) appends 34 12.
struct Out {
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) { u8((uint8_t)v), u8((uint8_t)(v >> 8)); }
    void u32(uint32_t v) { u16((uint16_t)v), u16((uint16_t)(v >> 16)); }
    void u64(uint64_t v) { u32((uint32_t)v), u32((uint32_t)(v >> 32)); }
    void bytes(const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); }
    void entry(uint32_t tag, const Out& payload) { entry(tag, payload.b.data(), payload.b.size()); }
    void entry(uint32_t tag, const void* p, size_t n) { input_route_v3_put_entry(b, tag, p, (uint32_t)n); }
};

// Cursor over bytes it does not own. The read methods check no bounds, so the caller must first
// have proved the length, by `has` or an entry's checked length. `at` must not pass `n`, or the
// unsigned n - at wraps and `has` answers true.
struct In {
    const uint8_t* p;
    size_t n, at = 0;
    bool has(size_t k) const { return n - at >= k; }
    uint8_t u8() { return p[at++]; }
    uint16_t u16() { uint16_t v = p[at] | p[at + 1] << 8; at += 2; return v; }
    uint32_t u32() { uint32_t v = u16(); return v | (uint32_t)u16() << 16; }
    uint64_t u64() { uint64_t v = u32(); return v | (uint64_t)u32() << 32; }
};

// Accepts newline and ASCII 32 to 126. The unsigned loop variable keeps bytes above 127 from
// turning negative.
bool printable_lines(const std::string& s) {
    for (unsigned char c : s)
        if (c != '\n' && (c < 32 || c > 126)) return false;
    return true;
}
// Looser than printable_lines about high bytes, so UTF-8 names pass, but a newline is refused. The
// 96 limit its callers set counts bytes, not characters.
bool name_bytes_ok(const std::string& s) {
    for (unsigned char c : s)
        if (c < 32 || c == 127) return false;
    return true;
}
bool is_boot_mode(const std::string& s) { return s == "hle" || s == "lle" || s == "hle-calls" || s == "hle-boot"; }

// The zero word after the frame is a reserved field that read_identity_entry insists on, and the
// field order here must match the order it reads them in.
void put_checkpoint(Out& o, const RouteCheckpoint& c) {
    Out p;
    p.u32(c.frame), p.u32(0), p.u64(c.cycle), p.bytes(c.ram_sha256, 32);
    for (uint64_t h : c.page_hash) p.u64(h);
    o.entry(kTagCheckpoint, p);
}

}  // namespace

// An entry is tag (4), length (4), payload, then zeros up to a multiple of four. The length leaves
// the padding out: 5 bytes of payload store length 5 and take 8 + 8 = 16 bytes. Padding is worked
// out from the whole buffer's size, so `out` must already be a multiple of four long when an entry
// begins.
void input_route_v3_put_entry(std::vector<uint8_t>& out, uint32_t tag, const void* data, uint32_t length) {
    out.push_back((uint8_t)tag), out.push_back((uint8_t)(tag >> 8)), out.push_back(0), out.push_back((uint8_t)(tag >> 24));
    for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(length >> (8 * i)));
    // Entries without a payload pass a null pointer, so it is left untouched when the length is 0.
    if (length) out.insert(out.end(), (const uint8_t*)data, (const uint8_t*)data + length);
    while (out.size() % 4) out.push_back(0);
}

// Finds the first line of the form key=value. The key must start the line and be followed at once
// by '=', so with "ab=2\na=1" the key "a" gives "1". A missing key and an empty value both give an
// empty string.
std::string line_value(const std::string& text, const char* key) {
    const size_t k = std::strlen(key);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // The length test comes first: it proves that text[at + k] still lies inside this line.
        if (end - at > k && text.compare(at, k, key) == 0 && text[at + k] == '=') return text.substr(at + k + 1, end - at - k - 1);
        at = end + 1;
    }
    return {};
}

std::string replay_build_revision() {
#ifdef PSX_BUILD_REVISION
    const std::string r = PSX_BUILD_REVISION;
    if (r.size() == 40 && text_is_hex(r, true)) return r;
#endif
    // Forty zeros rather than an empty string, because replay_encode refuses a revision that is
    // not exactly 40 characters.
    return std::string(40, '0');
}

// `ram` must hold the full 2 MiB, which is 512 pages of 4,096 bytes. The SHA-256 covers all of it;
// the page hashes let a mismatch be narrowed down to a page.
void replay_checkpoint_fill(RouteCheckpoint* cp, uint32_t frame, uint64_t cycle, const uint8_t* ram) {
    cp->frame = frame, cp->cycle = cycle;
    psx_sha256_compute(ram, kRamBytes, cp->ram_sha256);
    for (uint32_t page = 0; page < 512; ++page) {
        // 64-bit FNV-1a, restarted for each page so that one changed page leaves the other hashes
        // alone.
        uint64_t h = 0xcbf29ce484222325ull;
        for (uint32_t i = 0; i < 4096; ++i) h = (h ^ ram[page * 4096 + i]) * 0x100000001b3ull;
        cp->page_hash[page] = h;
    }
}

// Checks the data, builds the extension area, then puts header, area and records together. On
// failure it sets *error and returns an empty vector; on success *error is null. It does not ask
// for a start state, END marker or END checkpoint; replay_decode does, and write_recording runs
// that on the result.
std::vector<uint8_t> replay_encode(const ReplayData& d, const char** error) {
    auto fail = [&](const char* m) { *error = m; return std::vector<uint8_t>(); };
    const uint32_t frames = (uint32_t)d.frames.size();
    if (frames < 1 || frames > kReplayMaxFrames) return fail("frame count");
    if (!d.anchor.empty() && d.power_on) return fail("replay anchor and power-on");
    if (d.anchor.size() > kReplayMaxAnchor) return fail("replay anchor length");
    // Each set bit of the mask stands for one card image in `cards`, so mask 3 needs 2 *
    // kReplayCardBytes and mask 0 needs none.
    if (d.power_on && (d.card_mask >= 4 || d.cards.size() != kReplayCardBytes * __builtin_popcount(d.card_mask)))
        return fail("replay cards");
    if (d.product.size() > 1024 || !printable_lines(d.product)) return fail("replay product byte");
    if (d.settings.size() > 4096 || !printable_lines(d.settings)) return fail("replay settings byte");
    if (!d.thumb.empty() && (d.thumb_width == 0 || d.thumb_height == 0 || d.thumb.size() != (size_t)d.thumb_width * d.thumb_height))
        return fail("replay thumbnail size");
    if (d.name.size() > 96 || !name_bytes_ok(d.name)) return fail("replay name");
    const ReplayIdentity& id = d.identity;
    if (!id.present || id.revision.size() != 40 || id.serial.empty() || id.serial.size() > 127 || id.bios_stem.empty() ||
        id.bios_stem.size() > 127 || !is_boot_mode(id.boot_mode) || (id.digest_kind != 1 && id.digest_kind != 2))
        return fail("replay identity missing");

    Out ext;
    // Says the whole-file checksum follows, so a checksum entry whose own tag bytes were damaged
    // (it would read as an unknown optional entry and be skipped) is missed, not skipped; the
    // checksum covers this entry in turn. Both are optional: an older reader plays the file.
    ext.entry(kTagFileCrcDue, nullptr, 0);
    ext.entry(kTagRevision, id.revision.data(), 40);
    ext.entry(kTagSerial, id.serial.data(), id.serial.size());
    ext.entry(kTagBios, id.bios_stem.data(), id.bios_stem.size());
    ext.entry(kTagBootMode, id.boot_mode.data(), id.boot_mode.size());
    {
        Out p;
        p.u8((uint8_t)id.digest_kind), p.u8(0), p.u8(0), p.u8(0), p.bytes(id.digest, 32);
        ext.entry(kTagDiscDigest, p);
    }
    if (!d.anchor.empty()) ext.entry(kTagAnchor, d.anchor.data(), d.anchor.size());
    // A power-on start writes its cards entry even when the mask is 0, since replay_decode refuses
    // a power-on replay without one.
    if (d.power_on) {
        Out p;
        p.u32(0);
        ext.entry(kTagPowerOn, p);
        Out c;
        c.u32(d.card_mask), c.bytes(d.cards.data(), d.cards.size());
        ext.entry(kTagCards, c);
    }
    if (!d.product.empty()) ext.entry(kTagProduct, d.product.data(), d.product.size());
    if (!d.settings.empty()) ext.entry(kTagSettings, d.settings.data(), d.settings.size());
    if (!d.digests.empty()) {
        Out p;
        p.u32((uint32_t)d.digests.size());
        for (const auto& g : d.digests) p.u32(g.frame), p.u32(g.core), p.u32(g.av), p.u32(g.aux), p.u32(g.ext);
        ext.entry(kTagDigests, p);
    }
    // A scheme of 0 is left out of the file; the reader refuses an entry that states 0.
    if (d.digest_scheme) {
        Out p;
        p.u32(d.digest_scheme);
        ext.entry(kTagDigestScheme, p);
    }
    if (!d.thumb.empty()) {
        Out p;
        p.u16((uint16_t)d.thumb_width), p.u16((uint16_t)d.thumb_height);
        for (uint32_t px : d.thumb) p.u32(px);
        ext.entry(kTagThumb, p);
    }
    if (!d.name.empty()) ext.entry(kTagName, d.name.data(), d.name.size());
    // Kind 3 is the END marker. The reader wants these frames strictly rising, so `end_markers`
    // must already be in order.
    for (uint32_t f : d.end_markers) {
        Out p;
        p.u32(f), p.u8(3), p.u8(0), p.u8(0), p.u8(0);
        ext.entry(kTagMarker, p);
    }
    for (const auto& c : d.checkpoints) put_checkpoint(ext, c);
    // The whole file's CRC-32 (with these four bytes as zero), last: the state digests cover only
    // what playback reaches, and a flipped byte elsewhere would still play. Optional, so an
    // older reader skips it.
    const size_t crc_at = kHeaderBytes + ext.b.size() + 8;
    const uint32_t zero = 0;
    ext.entry(kTagFileCrc, &zero, 4);
    if (ext.b.size() > kMaxExtension) return fail("extension size");

    Out o;
    // The 8 bytes take in the string's terminating zero, which the reader compares too.
    o.bytes("PSXRTI3", 8), o.u32(3), o.u32(kRecordBytes), o.u32(frames), o.u32(0), o.u32((uint32_t)ext.b.size());
    o.bytes(ext.b.data(), ext.b.size());
    for (uint32_t i = 0; i < frames; ++i) {
        const ReplayInput& r = d.frames[i];
        // Records are numbered from 1, so a lost or swapped record shows up in the reader. The
        // stick bytes go out in the order 1, 0, 3, 2, and replay_decode puts them back by the same
        // order; change both together.
        o.u32(i + 1), o.u16(r.buttons);
        o.u8(r.sticks[1]), o.u8(r.sticks[0]), o.u8(r.sticks[3]), o.u8(r.sticks[2]);
        o.u8(0), o.u8(0);
    }
    // Computed while the checksum field still holds its zero placeholder, then stored over it low
    // byte first.
    const uint32_t crc = crc32_compute(o.b.data(), o.b.size());
    for (int k = 0; k < 4; ++k) o.b[crc_at + k] = uint8_t(crc >> (8 * k));
    *error = nullptr;
    // A member of a local object is not moved by a plain return, so without std::move the whole
    // file would be copied.
    return std::move(o.b);
}

namespace {

// One extension entry being read, with the tallies the checks across entries need.
struct EntryReader {
    // The same cursor container_read loops on, held by reference, so what a group reader consumes
    // is seen by the framing code.
    In& in;
    const uint8_t* bytes;
    ReplayData& d;
    RouteMeta* route;
    uint32_t record, frames;
    // `id_mask` gathers the identity entries: revision 1, serial 2, BIOS 4, boot mode 8, disc
    // digest 16, so 31 is a full identity. `seen` holds the bits of the replay entries, and a new
    // entry there needs a bit no other uses.
    uint32_t id_mask = 0, seen = 0, markers = 0, last_marker = 0;
    size_t start = 0;
    uint32_t len = 0;
    std::string text;
    EntryReader(In& i, const uint8_t* b, ReplayData& r, RouteMeta* rt, uint32_t rec, uint32_t fr)
        : in(i), bytes(b), d(r), route(rt), record(rec), frames(fr) {}
    // True the first time a bit is asked for, and marks it at once, so a second entry of the same
    // kind is refused.
    bool once(uint32_t bit) { const bool first = !(seen & bit); seen |= bit; return first; }
    // Checks the payload that read_extension_entry copied into `text`. The bit is set only when
    // the text is accepted.
    const char* input_route_v3_text(std::string* dst, uint32_t bit) {
        if (id_mask & bit) return "duplicate identity tag";
        if (len < 1 || len > 127) return "identity text length";
        for (unsigned char ch : text)
            if (ch < 32 || ch > 126) return "identity text byte";
        *dst = text, id_mask |= bit;
        return nullptr;
    }
};

// A group reader's answer for a tag outside its group.
const char* const kNotMine = "not this group's tag";

// Identity, marker and checkpoint entries, shared by replays and routes.
const char* read_identity_entry(EntryReader& c, uint32_t tag) {
    const char* err = nullptr;
    switch (tag) {
    case kTagRevision:
        err = c.input_route_v3_text(&c.d.identity.revision, 1);
        if (!err && c.len != 40) err = "pin length";
        if (!err && !text_is_hex(c.d.identity.revision, true)) err = "pin hex";
        break;
    case kTagSerial: return c.input_route_v3_text(&c.d.identity.serial, 2);
    case kTagBios: return c.input_route_v3_text(&c.d.identity.bios_stem, 4);
    case kTagBootMode:
        err = c.input_route_v3_text(&c.d.identity.boot_mode, 8);
        if (!err && !is_boot_mode(c.text)) err = "boot mode";
        break;
    case kTagDiscDigest:
        if (c.id_mask & 16) return "duplicate identity tag";
        if (c.len != 36) return "disc digest length";
        // The kind byte is followed by three zero bytes and the 32-byte digest, 36 in all.
        if ((c.bytes[c.start] != 1 && c.bytes[c.start] != 2) || c.bytes[c.start + 1] || c.bytes[c.start + 2] || c.bytes[c.start + 3])
            return "disc digest kind";
        c.d.identity.digest_kind = c.bytes[c.start];
        std::memcpy(c.d.identity.digest, c.bytes + c.start + 4, 32);
        c.id_mask |= 16;
        break;
    case kTagMarker: {
        if (c.len != 8) return "marker length";
        const uint32_t f = c.in.u32(), kind = c.in.u8();
        // A route may hold kinds 1 and 2 only; a replay may also hold kind 3.
        if (kind < 1 || kind > (c.route ? 2u : 3u) || c.in.u8() || c.in.u8() || c.in.u8()) return "marker kind";
        if (f > c.frames) return "marker frame";
        // Frames must rise strictly over all kinds together. The count is tested first so that the
        // first marker may sit at frame 0.
        if (c.markers && f <= c.last_marker) return "marker order";
        if (c.markers == 256) return "marker capacity";
        ++c.markers, c.last_marker = f;
        if (kind == 3) c.d.end_markers.push_back(f);
        if (c.route) c.route->markers.push_back({f, kind});
        break;
    }
    case kTagCheckpoint: {
        if (c.d.checkpoints.size() == 256) return "checkpoint capacity";
        if (c.len != kCheckpointBytes) return "checkpoint length";
        RouteCheckpoint cp;
        cp.frame = c.in.u32();
        if (c.in.u32() != 0) return "checkpoint reserved";
        cp.cycle = c.in.u64();
        // Copied straight from the file bytes, so the cursor has to be moved past the 32 bytes by
        // hand before the page hashes are read.
        std::memcpy(cp.ram_sha256, c.bytes + c.in.at, 32), c.in.at += 32;
        for (auto& h : cp.page_hash) h = c.in.u64();
        if (cp.frame > c.frames) return "checkpoint frame";
        if (!c.d.checkpoints.empty() && cp.frame <= c.d.checkpoints.back().frame) return "checkpoint order";
        c.d.checkpoints.push_back(cp);
        break;
    }
    default: return kNotMine;
    }
    return err;
}

// Entries only a route carries.
const char* read_route_entry(EntryReader& c, uint32_t tag) {
    const char* err = nullptr;
    switch (tag) {
    case kTagPorts: {
        if (c.route->has_ports) return "duplicate port layout";
        if (c.len != 5 && c.len != 6) return "port layout length";
        const uint8_t count = c.in.u8();
        if ((count != 1 && count != 2) || c.in.u8() || c.in.u8() || c.in.u8() || c.len != 4u + count) return "port layout";
        for (uint8_t i = 0; i < count; ++i) {
            c.route->port_device[i] = c.in.u8();
            if (c.route->port_device[i] > 2) return "port device";
        }
        // Two ports, or device 2 on the first port, need 12-byte records; otherwise 8. One port
        // with device 1 and 12-byte records is refused. With device 0 on the first port the size
        // is not compared.
        const uint32_t want = count == 2 || c.route->port_device[0] == 2 ? 12 : 8;
        if (c.route->port_device[0] != 0 && c.record != want) return "port record size";
        c.route->has_ports = true, c.route->port_count = count;
        break;
    }
    case kTagEvents: {
        if (c.route->has_events) return "duplicate console events";
        if (c.len < 4) return "console events length";
        const uint32_t n = c.in.u32();
        // The 64-bit product keeps a huge count from wrapping round to a matching length.
        if (n > 256 || c.len != 4 + 8ull * n) return n > 256 ? "console events length" : "short console event";
        for (uint32_t i = 0; i < n; ++i) {
            RouteEvent e;
            e.frame = c.in.u32(), e.kind = c.in.u8(), e.disc = c.in.u8();
            const uint8_t r0 = c.in.u8(), r1 = c.in.u8();
            // Unlike markers, several events may share a frame; only going backwards is refused.
            if (e.frame > c.frames || r0 || r1 || (!c.route->events.empty() && e.frame < c.route->events.back().frame))
                return "console event frame/reserved/order";
            if (e.kind < 1 || e.kind > 4) return "console event kind";
            // Kinds 1 and 2 must have disc 0, kinds 3 and 4 a disc other than 0.
            if ((e.kind <= 2) != (e.disc == 0)) return "console event disc";
            c.route->events.push_back(e);
        }
        c.route->has_events = true;
        break;
    }
    case kTagDiscs: {
        if (c.route->has_discs) return "duplicate disc set";
        if (c.len < 4) return "disc set length";
        const uint32_t n = c.in.u32();
        if (n < 1 || n > 8) return "disc set length";
        if (c.len != 4 + 36ull * n) return "short disc set";
        for (uint32_t i = 0; i < n; ++i) {
            RouteDisc disc;
            disc.kind = c.in.u8();
            if ((disc.kind != 1 && disc.kind != 2) || c.in.u8() || c.in.u8() || c.in.u8()) return "disc set kind/reserved";
            std::memcpy(disc.sha256, c.bytes + c.in.at, 32), c.in.at += 32;
            c.route->discs.push_back(disc);
        }
        c.route->has_discs = true;
        break;
    }
    case kTagCapacity:
        if (c.route->capacity) return "duplicate capacity admission";
        if (c.len != 8 || c.in.u32() != 1 || c.in.u32() != kRouteMaxFrames) return "capacity admission";
        c.route->capacity = true;
        break;
    default: return kNotMine;
    }
    return err;
}

// Entries only a replay carries, and the thumbnail, name and product a route skips.
const char* read_replay_entry(EntryReader& c, uint32_t tag) {
    const char* err = nullptr;
    switch (tag) {
    case kTagAnchor:
        if (!c.once(1)) return "duplicate replay anchor";
        if (c.len == 0 || c.len > kReplayMaxAnchor) return "replay anchor length";
        c.d.anchor.assign(c.bytes + c.start, c.bytes + c.start + c.len);
        break;
    case kTagSettings:
        if (!c.once(2)) return "duplicate replay settings";
        if (c.len < 1 || c.len > 4096) return "replay settings length";
        if (!printable_lines(c.text)) return "replay settings byte";
        c.d.settings = c.text;
        break;
    case kTagDigests: {
        if (!c.once(4)) return "duplicate replay digests";
        if (c.len < 4) return "replay digests length";
        const uint32_t n = c.in.u32();
        // Digest frames rise strictly from 0 to `frames` at most, so 100 frames allow no more than
        // 101 digests of 20 bytes each.
        if (n > c.frames + 1ull || c.len != 4 + 20ull * n) return "replay digests length";
        for (uint32_t i = 0; i < n; ++i) {
            ReplayStateDigest g;
            g.frame = c.in.u32(), g.core = c.in.u32(), g.av = c.in.u32(), g.aux = c.in.u32(), g.ext = c.in.u32();
            if (g.frame > c.frames || (!c.d.digests.empty() && g.frame <= c.d.digests.back().frame)) return "state digest order";
            c.d.digests.push_back(g);
        }
        break;
    }
    case kTagPowerOn:
        if (!c.once(8)) return "duplicate replay power-on";
        if (c.len != 4) return "replay power-on length";
        if (c.in.u32() != 0) return "replay power-on vblank";
        c.d.power_on = true;
        break;
    case kTagCards: {
        if (!c.once(16)) return "duplicate replay cards";
        if (c.len < 4) return "replay cards length";
        const uint32_t mask = c.in.u32();
        if (mask >= 4 || c.len != 4 + kReplayCardBytes * __builtin_popcount(mask)) return "replay cards length";
        c.d.card_mask = mask;
        c.d.cards.assign(c.bytes + c.start + 4, c.bytes + c.start + c.len);
        // container_read turns this bit into head->cards, so an entry with mask 0 and no card data
        // still counts as present.
        c.seen |= 64;
        break;
    }
    case kTagThumb: {
        if (!c.once(32)) return "duplicate replay thumbnail";
        if (c.len < 4) return "replay thumbnail length";
        const uint32_t w = c.in.u16(), h = c.in.u16();
        // The product is widened because two 16-bit sides can overflow 32 bits once multiplied by
        // 4. 256 x 256 gives exactly 262,144 and passes. The 32-bit sums after it rely on this
        // limit.
        if (!w || !h || (uint64_t)w * h * 4 > 262144 || c.len != w * h * 4 + 4) return "replay thumbnail length";
        c.d.thumb_width = w, c.d.thumb_height = h;
        for (uint32_t i = 0; i < w * h; ++i) c.d.thumb.push_back(c.in.u32());
        break;
    }
    case kTagName:
        if (!c.once(128)) return "duplicate replay name";
        if (c.len < 1 || c.len > 96) return "replay name length";
        if (!name_bytes_ok(c.text)) return "replay name byte";
        c.d.name = c.text;
        break;
    case kTagFileCrc: {
        if (!c.once(1024)) return "duplicate file checksum";
        if (c.len != 4) return "file checksum length";
        const uint32_t want = c.in.u32();
        const uint8_t zero[4] = {};
        // Repeats the writer's sum without altering the input: the bytes before the stored value,
        // four zeros in its place, then the rest of the file. in.n is the size of the whole file,
        // so the input records are covered as well.
        uint32_t crc = crc32_update(0xFFFFFFFFu, c.bytes, c.start);
        crc = crc32_update(crc, zero, 4);
        crc = ~crc32_update(crc, c.bytes + c.start + 4, c.in.n - c.start - 4);
        if (crc != want) return "file checksum (the file is damaged)";
        break;
    }
    case kTagFileCrcDue:
        if (!c.once(2048)) return "duplicate file checksum notice";
        if (c.len != 0) return "file checksum notice length";
        break;
    case kTagDigestScheme:
        if (!c.once(512)) return "duplicate replay digest scheme";
        if (c.len != 4) return "replay digest scheme length";
        c.d.digest_scheme = c.in.u32();
        if (c.d.digest_scheme == 0) return "replay digest scheme";
        break;
    case kTagProduct:
        if (!c.once(256)) return "duplicate replay product";
        if (c.len < 1 || c.len > 1024) return "replay product length";
        if (!printable_lines(c.text)) return "replay product byte";
        c.d.product = c.text;
        break;
    default: return kNotMine;
    }
    return err;
}

// A tag no group knows: optional ones are skipped, mandatory ones refused.
const char* read_unknown_entry(uint32_t tag) {
    if (!(tag & 0x80000000u)) return "unsupported mandatory extension tag";
    // Tags of the form 0x800001xx belong to the identity and marker group and are refused when
    // unknown, although their top bit says optional: 0x80000112 fails here, while 0x80000399 is
    // skipped.
    if (((tag >> 8) & 0x7FFFFF) == 0x01) return "unsupported identity/marker tag";
    return nullptr;  // an optional entry this build does not know is skipped
}

// The fixed header: identity, sizes against the file, and where the records start.
const char* read_container_header(In& in, size_t size, RouteMeta* route, ContainerHead* head, uint32_t* ext_size) {
    if (!in.has(kHeaderBytes)) return "short header";
    if (std::memcmp(in.p, "PSXRTI3", 8) != 0) return "header identity";
    in.at = 8;
    if (in.u32() != 3) return "header identity";
    const uint32_t record = in.u32(), frames = in.u32(), flags = in.u32();
    *ext_size = in.u32();
    if (frames < 1 || frames > (route ? kRouteMaxFrames : kReplayMaxFrames)) return "frame count";
    if (flags != 0) return route ? "flags" : "frame count";
    if (*ext_size % 4 || *ext_size > kMaxExtension || !in.has(*ext_size)) return "extension size";
    if (!route && record != kRecordBytes) return record == 8 ? "digital records not admitted" : "record size";
    // The size must match exactly, so a cut file and trailing bytes both fail. With 600 frames and
    // 5,000 bytes of extension it is 28 + 5000 + 7200 = 12,228. This is what lets replay_decode
    // read the records without bounds checks.
    if ((uint64_t)kHeaderBytes + *ext_size + (uint64_t)frames * record != size) return "file size";
    head->record_size = record, head->frames = frames, head->records_at = kHeaderBytes + *ext_size;
    return nullptr;
}

// One entry's framing (tag, length, zero padding, which kind of file may hold it), then its group.
const char* read_extension_entry(EntryReader& c, size_t ext_end) {
    In& in = c.in;
    if (ext_end - in.at < 8) return "short extension entry";
    const uint32_t tag = in.u16() | (uint32_t)in.p[in.at + 1] << 24;
    if (in.p[in.at] != 0) return "unsupported mandatory extension tag";
    in.at += 2;
    c.len = in.u32();
    // Rounded up in 64 bits, so a length near the 32-bit limit cannot wrap to a small number and
    // slip past the next test.
    const uint64_t padded = (c.len + 3ull) & ~3ull;
    if (padded > ext_end - in.at) return "extension length";
    c.start = in.at;
    const size_t next = c.start + (size_t)padded;
    for (size_t i = c.start + c.len; i < next; ++i)
        if (c.bytes[i]) return "extension padding";
    c.text.assign((const char*)c.bytes + c.start, c.len);
    const bool replay_only = tag == kTagAnchor || tag == kTagSettings || tag == kTagDigests || tag == kTagPowerOn ||
                             tag == kTagCards;
    const bool route_only = tag == kTagPorts || tag == kTagEvents || tag == kTagDiscs || tag == kTagCapacity;
    if ((c.route && replay_only) || (!c.route && route_only)) return "unsupported mandatory extension tag";
    // A route passes over these without looking at their contents. The checksum tags are not in
    // this list, so a route's checksum is verified like a replay's.
    if (c.route && (tag == kTagThumb || tag == kTagName || tag == kTagProduct)) {
        in.at = next;
        return nullptr;
    }
    // Each group answers kNotMine for tags outside it, which hands the entry on; null or a real
    // error stops the search.
    const char* err = read_identity_entry(c, tag);
    if (err == kNotMine) err = read_route_entry(c, tag);
    if (err == kNotMine) err = read_replay_entry(c, tag);
    if (err == kNotMine) err = read_unknown_entry(tag);
    if (err) return err;
    // Set from the framing, not from what the group reader consumed, since several work on `text`
    // or `bytes` and leave the cursor where it was.
    in.at = next;
    return nullptr;
}

// What must hold across the whole extension area of a replay.
const char* check_replay_entries(const ReplayData& d, uint32_t id_mask) {
    // No identity at all passes here, and replay_decode refuses it later with its own message.
    if (id_mask != 0 && id_mask != 31) return "partial identity";
    for (const auto& c : d.checkpoints) {
        bool marked = false;
        // Looked up after the whole area is read, so a checkpoint may come before its marker. Only
        // kind 3 markers are in this list.
        for (uint32_t f : d.end_markers) marked |= f == c.frame;
        if (!marked) return "checkpoint without marker";
    }
    return nullptr;
}

}  // namespace

// Reads the header and extension area of both file kinds; a null `route` means a replay. The
// records are left to the caller, from head->records_at. On an error *dp may be partly filled.
const char* container_read(const uint8_t* bytes, size_t size, ReplayData* dp, RouteMeta* route, ContainerHead* head) {
    ReplayData& d = *dp;
    In in{bytes, size};
    uint32_t ext_size = 0;
    if (const char* err = read_container_header(in, size, route, head, &ext_size)) return err;
    EntryReader c{in, bytes, d, route, head->record_size, head->frames};
    const size_t ext_end = kHeaderBytes + ext_size;
    while (in.at < ext_end)
        if (const char* err = read_extension_entry(c, ext_end)) return err;
    if ((c.seen & 2048) && !(c.seen & 1024)) return "file checksum missing (the file is damaged)";
    head->identity_mask = c.id_mask, head->cards = (c.seen & 64) != 0;
    if (route) return nullptr;  // the route reader makes its own checks after the area
    if (const char* err = check_replay_entries(d, c.id_mask)) return err;
    d.identity.present = c.id_mask == 31;
    return nullptr;
}

const char* replay_decode(const uint8_t* bytes, size_t size, ReplayData* out) {
    *out = ReplayData();
    // Decoded into a local and moved out at the end, so a failure leaves the caller with the empty
    // replay set above.
    ReplayData d;
    ContainerHead head;
    if (const char* err = container_read(bytes, size, &d, nullptr, &head)) return err;
    const uint32_t frames = head.frames;
    In in{bytes, size, head.records_at};

    d.frames.resize(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        if (in.u32() != i + 1) return "record sequence/button/reserved";
        ReplayInput& r = d.frames[i];
        r.buttons = in.u16();
        r.sticks[1] = in.u8(), r.sticks[0] = in.u8(), r.sticks[3] = in.u8(), r.sticks[2] = in.u8();
        const uint8_t flag = in.u8(), reserved = in.u8();
        if (flag > 1 || reserved) return "record sequence/button/reserved";
        // A step is a run of equal inputs: A, A, B, A makes three. Frame 0 opens the first one.
        if (i == 0 || !(r == d.frames[i - 1])) {
            if (++d.steps > kReplayMaxSteps) return "step capacity";
        }
    }

    if (d.anchor.empty() && !d.power_on) return "replay anchor missing";
    if (d.power_on && !head.cards) return "replay cards missing";
    if (!d.anchor.empty() && d.power_on) return "replay has an anchor and a power-on start";
    if (!d.identity.present) return "replay identity missing";
    // Marker and checkpoint frames rise strictly, so looking at the last one is enough.
    if (d.end_markers.empty() || d.end_markers.back() != frames) return "replay END marker missing";
    if (d.checkpoints.empty() || d.checkpoints.back().frame != frames) return "replay END checkpoint missing";
    *out = std::move(d);
    return nullptr;
}

const char* replay_read_outside_file(const std::string& path, std::string& bytes) {
    // Keeps the returned pointer valid after the function ends, until the next failed read on the
    // same thread replaces the text. A caller that wants the message for longer has to copy it.
    static thread_local std::string why;
    std::string what;
    if (psx_read_regular_file(path.c_str(), bytes, &what, kReplayMaxFileBytes)) return nullptr;
    why = "the name " + what;
    return why.c_str();
}

const char* replay_read_file(const std::string& path, ReplayData* out) {
    *out = ReplayData();
    std::string bytes;
    if (const char* why = replay_read_outside_file(path, bytes)) return why;
    return replay_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

// Returns null on success, else a message. The encoded file is created, read back from disk and
// decoded again; a file that fails those later steps is removed.
const char* write_recording(const std::string& path, const ReplayData& data) {
    const char* err = nullptr;
    const std::vector<uint8_t> bytes = replay_encode(data, &err);
    if (err) return err;
    std::error_code ec;
    // The start of this text decides which message the caller gets, so it depends on the wording
    // atomic_create_file uses.
    std::string why;
    bool existed = false;
    // Published whole or not at all, and never over a file that is there.
    if (path.empty() || std::filesystem::exists(path, ec) ||
        !atomic_create_file(path, std::string_view((const char*)bytes.data(), bytes.size()), &why, &existed) ||
        existed)
        return !existed && why.rfind("temporary write failed", 0) == 0 ? "write error"
                                                                         : "the file already exists or cannot be created";
    std::string written;
    if (replay_read_outside_file(path, written)) {
        std::filesystem::remove(path, ec);
        return "cannot reopen the replay";
    }
    // Decoding repeats the reader's checks, checksum included. The comparison after it looks at
    // sizes, the start kind and the card mask, not at each byte.
    ReplayData back;
    if (replay_decode(reinterpret_cast<const uint8_t*>(written.data()), written.size(), &back) != nullptr ||
        back.frames.size() != data.frames.size() ||
        back.anchor.size() != data.anchor.size() || back.digests.size() != data.digests.size() ||
        back.power_on != data.power_on || back.card_mask != data.card_mask)
    {
        std::filesystem::remove(path, ec);
        return "the replay does not read back identically";
    }
    return nullptr;
}

}  // namespace psx
