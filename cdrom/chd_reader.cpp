// CHD reader (see chd_reader.h): header, hunk map and metadata parsing, and hunk reads. Every
// length and offset taken from the file is checked against the file size before use, so a
// damaged or truncated image is refused with an error code rather than read out of bounds.
#include "cdrom/chd_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cdrom/chd_codecs.h"
#include "platform/regular_file.h"

namespace {

// Opens a CHD image from a path or a memory buffer and turns its hunk map into one MapEntry per
// hunk, so that a hunk can later be fetched by number. Both open calls build a ChdFile, run
// parse(), which fills the header and picks the map parser by version, and end in finish_open().
// After that chd_read() goes through read_hunk(), which follows the map entry, fills the caller's
// buffer and checks the CRC if the entry has one. File bytes are fetched through read_at(), which
// bounds them by the size taken at open. Failures leave their text in the ChdFile, and
// finish_open() copies it to a per-thread string because a failed open destroys the object.
enum : uint8_t {
    // Types 0 to 3 name a codec slot of the header. 7 and 8 are run codes and 9 to 13 are short
    // forms; parse_v5_map() turns them into base types, so they never reach a MapEntry.
    V5_TYPE0 = 0, V5_NONE = 4, V5_SELF = 5, V5_PARENT = 6, V5_RLE_SMALL = 7, V5_RLE_LARGE = 8,
    V5_SELF_0 = 9, V5_SELF_1 = 10, V5_PARENT_SELF = 11, V5_PARENT_0 = 12, V5_PARENT_1 = 13,
    // Kinds used inside this reader only.
    K_CODEC = 0, K_RAW = 20, K_ZERO = 21, K_SELF = 22, K_MINI = 23, K_PARENT = 24,
};

// One hunk of the map, in the same form for v3, v4 and v5. The meaning of `offset` depends on
// `kind`, so look at `kind` first.
struct MapEntry {
    uint8_t kind = K_ZERO;
    uint8_t codec = 0;      // index into header compression[] for K_CODEC
    uint32_t length = 0;    // compressed bytes
    uint64_t offset = 0;    // file offset, hunk number (K_SELF) or the mini value
    uint32_t crc = 0;
    uint8_t crc_kind = 0;   // 0 none, 16 CRC-16 (v5), 32 CRC-32 (v3/v4)
};

// Reads n bytes, big-endian, for n up to 8: the bytes 01 02 give 0x0102, which is 258.
uint64_t be_n(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// MSB-first bit reader; reading past the end yields zeros and marks the reader overflowed.
struct BitReader {
    // `pos` and `bits` count bits, not bytes. With the byte 0xA5 (10100101), read(3) gives 101 = 5
    // and the following read(5) gives 00101 = 5.
    const uint8_t* data;
    size_t bits;
    size_t pos = 0;
    bool over = false;
    // A width of 0 consumes nothing and returns 0, which the map relies on when a field width in
    // its header is 0. The result is 32 bits wide, so n must not exceed 32.
    uint32_t read(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t bit = 0;
            if (pos < bits) bit = (data[pos >> 3] >> (7 - (pos & 7))) & 1;
            else over = true;
            // The position advances past the end too, and `over` stays set once raised, so callers
            // may check it after several reads instead of after each one.
            ++pos;
            v = (v << 1) | bit;
        }
        return v;
    }
    uint32_t peek(int n) const {
        // Works on a copy, so looking past the end does not mark the real reader as overflowed.
        // decode() needs this: it peeks 8 bits even if the last code is shorter and fewer bits are
        // left.
        BitReader c = *this;
        return c.read(n);
    }
};

// Canonical Huffman decoder of the v5 map (16 codes, at most 8 bits).
struct Huffman {
    static constexpr int kCodes = 16, kMaxBits = 8;
    uint8_t len[kCodes] = {0};
    uint16_t lookup[1 << kMaxBits] = {0};  // value << 4 | length; 0 = invalid

    // Reads the 16 code lengths as 4-bit values, with 1 as an escape. 1 followed by 1 is a literal
    // length of 1; 1 followed by another value v and a count c means c + 3 codes of length v. So
    // 1, 0, 5 marks eight codes as unused.
    bool import_rle(BitReader& br) {
        const int numbits = 4;  // maxbits 8
        int cur = 0;
        while (cur < kCodes) {
            uint32_t nb = br.read(numbits);
            if (nb != 1) {
                len[cur++] = static_cast<uint8_t>(nb);
            } else {
                nb = br.read(numbits);
                if (nb == 1) {
                    len[cur++] = 1;
                } else {
                    uint32_t rep = br.read(numbits) + 3;
                    while (rep--) {
                        // A run that goes beyond the 16 codes is refused, which also keeps the
                        // write inside `len`.
                        if (cur >= kCodes) return false;
                        len[cur++] = static_cast<uint8_t>(nb);
                    }
                }
            }
            if (br.over) return false;
        }
        return build();
    }

    // Assigns canonical codes from the lengths and fills the lookup table. Longer codes get the
    // lower values: lengths 1, 2, 2 give the two long ones 00 and 01 and the short one 1.
    bool build() {
        uint32_t histo[33] = {0};
        for (int i = 0; i < kCodes; ++i) {
            if (len[i] > kMaxBits) return false;
            histo[len[i]]++;
        }
        uint32_t start = 0;
        // Goes from the longest length to the shortest. After each step histo[l] no longer holds a
        // count but the first code of length l, and `start` carries the number of prefixes used up
        // at the next shorter length.
        for (int l = 32; l > 0; --l) {
            const uint32_t next = (start + histo[l]) >> 1;
            // An odd total would leave a code without its sibling, so it is refused. Length 1 is
            // exempt, which permits a table with a single one-bit code.
            if (l != 1 && next * 2 != start + histo[l]) return false;
            histo[l] = start;
            start = next;
        }
        for (int i = 0; i < kCodes; ++i) {
            if (len[i] == 0) continue;
            const uint32_t code = histo[len[i]]++;
            const int shift = kMaxBits - len[i];
            // A code fills each slot whose top bits match it. Code 1 of length 1 has shift 7 and
            // takes slots 128 to 255, so one lookup with 8 peeked bits finds it whatever follows.
            const uint32_t first = code << shift, last = first | ((1u << shift) - 1);
            // Lengths that ask for more codes than 8 bits can hold end up here, before the write
            // would leave the table.
            if (last >= (1u << kMaxBits)) return false;
            for (uint32_t k = first; k <= last; ++k) lookup[k] = static_cast<uint16_t>((i << 4) | len[i]);
        }
        return true;
    }

    // Peeks a full 8 bits, then consumes only the length stored in the low four bits of the entry.
    // Returns -1 for a bit pattern that no code covers; valid entries cannot be 0 because their
    // length is at least 1.
    int decode(BitReader& br) const {
        const uint16_t e = lookup[br.peek(kMaxBits)];
        if (e == 0) return -1;
        br.read(e & 0xF);
        return e >> 4;
    }
};

}  // namespace

// Kept per thread, so an open on one thread does not replace the message another thread is about
// to read.
static thread_local std::string t_last_open_error;

static void note_open_result(ChdError e, const std::string& detail);

struct ChdFile {
    // Stays -1 for an image in memory, in which case the destructor has nothing to close.
    int fd = -1;
    std::vector<uint8_t> mem;
    bool in_memory = false;
    // Upper bound for read_at(); it has to be set before parse() runs.
    uint64_t size = 0;
    ChdHeader header{};
    std::vector<MapEntry> map;
    // Compressed input of the hunk being read, kept between calls to reuse its storage. Since it
    // is shared, reads on one ChdFile must not overlap.
    std::vector<uint8_t> cbuf;
    // Text of the latest fail(). A later success does not clear it, and errors returned without
    // fail() leave it as it was.
    std::string detail;

    ~ChdFile() {
        if (fd >= 0) ::close(fd);
    }

    bool read_at(uint64_t off, void* dst, size_t len) {
        // Compares by subtraction because off + len could wrap around. With size 100 and offset
        // 90, a length of 11 is refused since only 10 bytes are left; testing `off` first keeps
        // the subtraction from underflowing.
        if (off > size || len > size - off) return false;
        // An empty read ends here, so a null pointer from an empty vector never gets to memcpy.
        if (len == 0) return true;
        if (in_memory) {
            std::memcpy(dst, mem.data() + off, len);
            return true;
        }
        auto* p = static_cast<uint8_t*>(dst);
        // pread may deliver less than asked, so the loop goes on until `len` is used up. A return
        // of 0 means the file has become shorter than the size taken at open and counts as a
        // failure.
        while (len > 0) {
            const ssize_t n = ::pread(fd, p, len, static_cast<off_t>(off));
            if (n <= 0) return false;
            p += n;
            off += static_cast<uint64_t>(n);
            len -= static_cast<size_t>(n);
        }
        return true;
    }

    // Lets a caller record the reason and return the code in one statement. The text is copied
    // into `detail`.
    ChdError fail(ChdError e, const char* why) {
        detail = why;
        return e;
    }

    ChdError parse();
    ChdError parse_v5_map();
    ChdError parse_v34_map();
    ChdError read_hunk(uint32_t hunk, uint8_t* dst, int depth);
};

// Reads the header in two steps, since the first 16 bytes hold the version that decides how long
// the rest is. The size checks then run before a map parser allocates anything from header values.
ChdError ChdFile::parse() {
    // Sized for the v5 header, the longest of the three.
    uint8_t h[124] = {0};
    if (size < 16 || !read_at(0, h, 16)) return fail(CHDERR_INVALID_FILE, "file too short for a CHD header");
    if (std::memcmp(h, "MComprHD", 8) != 0) return fail(CHDERR_INVALID_FILE, "missing MComprHD signature");
    header.length = static_cast<uint32_t>(be_n(h + 8, 4));
    header.version = static_cast<uint32_t>(be_n(h + 12, 4));
    const uint32_t want = header.version == 5 ? 124 : header.version == 4 ? 108 : header.version == 3 ? 120 : 0;
    // Has to come before the length comparison, or an unknown version with a length field of 0
    // would pass it.
    if (want == 0) return fail(CHDERR_UNSUPPORTED_VERSION, "unsupported CHD version");
    if (header.length != want) return fail(CHDERR_INVALID_DATA, "header length does not match its version");
    if (!read_at(0, h, want)) return fail(CHDERR_INVALID_FILE, "truncated header");
    if (header.version == 5) {
        for (int i = 0; i < 4; ++i) header.compression[i] = static_cast<uint32_t>(be_n(h + 16 + 4 * i, 4));
        header.logical_bytes = be_n(h + 32, 8);
        header.map_offset = be_n(h + 40, 8);
        header.meta_offset = be_n(h + 48, 8);
        header.hunk_bytes = static_cast<uint32_t>(be_n(h + 56, 4));
        header.unit_bytes = static_cast<uint32_t>(be_n(h + 60, 4));
        bool parent = false;
        // A v5 header has no flag for this: any nonzero byte in the 20 at offset 104 means that
        // the image depends on a parent.
        for (int i = 0; i < 20; ++i) parent |= h[104 + i] != 0;
        if (parent) return fail(CHDERR_REQUIRES_PARENT, "image needs a parent CHD");
    } else {
        const uint32_t flags = static_cast<uint32_t>(be_n(h + 16, 4));
        if (flags & 1) return fail(CHDERR_REQUIRES_PARENT, "image needs a parent CHD");
        header.compression[0] = static_cast<uint32_t>(be_n(h + 20, 4));
        header.total_hunks = static_cast<uint32_t>(be_n(h + 24, 4));
        header.logical_bytes = be_n(h + 28, 8);
        header.meta_offset = be_n(h + 36, 8);
        // The hunk size is at offset 44 in v4 but at 76 in v3; the other fields read in this
        // branch share their offsets.
        header.hunk_bytes = static_cast<uint32_t>(be_n(h + (header.version == 4 ? 44 : 76), 4));
        // In v3 and v4 the map follows the header directly, so its offset is the header length.
        header.map_offset = want;
        header.unit_bytes = CHD_CD_FRAME_BYTES;
    }
    // A hunk is decoded into memory whole; 16 MiB is far above any CD layout.
    if (header.hunk_bytes == 0 || header.hunk_bytes > (1u << 24))
        return fail(CHDERR_INVALID_DATA, "hunk size out of range");
    if (header.version == 5) {
        // Also guarantees the divisions by the unit size in parse_v5_map() a nonzero divisor and
        // an exact number of units per hunk.
        if (header.unit_bytes == 0 || header.hunk_bytes % header.unit_bytes != 0)
            return fail(CHDERR_INVALID_DATA, "unit size does not divide the hunk size");
        // Rounds up, so a partly filled last hunk counts: 5000 bytes in hunks of 2048 make 3. If
        // the addition wraps for a huge logical size, the count comes out too small and the
        // coverage check below refuses it.
        const uint64_t hunks = (header.logical_bytes + header.hunk_bytes - 1) / header.hunk_bytes;
        if (hunks > 0xFFFFFFFFull) return fail(CHDERR_INVALID_DATA, "too many hunks");
        header.total_hunks = static_cast<uint32_t>(hunks);
    }
    if (uint64_t(header.total_hunks) * header.hunk_bytes < header.logical_bytes)
        return fail(CHDERR_INVALID_DATA, "hunk count does not cover the logical size");
    // Each map entry costs at least a bit; more hunks than the file could describe are damage.
    if (header.total_hunks / 8 > size) return fail(CHDERR_INVALID_DATA, "hunk count exceeds the file");
    const ChdError e = header.version == 5 ? parse_v5_map() : parse_v34_map();
    if (e != CHDERR_NONE) return e;
    return CHDERR_NONE;
}

// Fills `map` from one of two layouts. Without compression it is a plain table of 4-byte block
// numbers; otherwise it is a bit stream with all hunk types first, then the fields of each hunk,
// and a CRC over the expanded result.
ChdError ChdFile::parse_v5_map() {
    const uint32_t n = header.total_hunks;
    map.assign(n, MapEntry{});
    if (header.compression[0] == CHD_CODEC_NONE) {
        // Checked before the allocation, so a damaged hunk count cannot ask for a table larger
        // than the file.
        if (uint64_t(n) * 4 > size) return fail(CHDERR_INVALID_DATA, "map runs past the end of the file");
        std::vector<uint8_t> raw(size_t(n) * 4);
        if (!read_at(header.map_offset, raw.data(), raw.size())) return fail(CHDERR_READ_ERROR, "truncated map");
        for (uint32_t i = 0; i < n; ++i) {
            // Block numbers count in whole hunks from the start of the file: block 3 with hunks of
            // 19584 bytes lies at 58752. Block 0 would be the header itself, so it can stand for a
            // hunk of zeros. These entries have no CRC.
            const uint64_t blk = be_n(raw.data() + 4 * size_t(i), 4);
            MapEntry& m = map[i];
            if (blk == 0) {
                m.kind = K_ZERO;
            } else {
                m.kind = K_RAW;
                m.offset = blk * header.hunk_bytes;
                m.length = header.hunk_bytes;
            }
        }
        return CHDERR_NONE;
    }
    uint8_t mh[16];
    if (!read_at(header.map_offset, mh, 16)) return fail(CHDERR_READ_ERROR, "truncated map header");
    const uint32_t maplen = static_cast<uint32_t>(be_n(mh, 4));
    // File offset of the first stored hunk. The stream gives only lengths, so later offsets come
    // from adding them up in map order.
    uint64_t cur = be_n(mh + 4, 6);
    const uint16_t mapcrc = static_cast<uint16_t>(be_n(mh + 10, 2));
    const int lengthbits = mh[12], selfbits = mh[13], parentbits = mh[14];
    // BitReader::read() collects into 32 bits and would lose the top of a wider field.
    if (lengthbits > 32 || selfbits > 32 || parentbits > 32) return fail(CHDERR_INVALID_DATA, "bad map field widths");
    if (maplen > size) return fail(CHDERR_INVALID_DATA, "map runs past the end of the file");
    std::vector<uint8_t> cm(maplen);
    if (!read_at(header.map_offset + 16, cm.data(), cm.size())) return fail(CHDERR_READ_ERROR, "truncated map");
    BitReader br{cm.data(), size_t(maplen) * 8};
    Huffman hf;
    if (!hf.import_rle(br)) return fail(CHDERR_DECOMPRESSION_ERROR, "bad map code table");

    // The types need a pass of their own, because the fields start only after the last type code.
    std::vector<uint8_t> types(n);
    // Starts at 0, so a run code at the very beginning repeats type 0.
    uint8_t last = 0;
    uint32_t rep = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (rep > 0) {
            types[i] = last;
            --rep;
            continue;
        }
        const int v = hf.decode(br);
        if (v < 0 || br.over) return fail(CHDERR_DECOMPRESSION_ERROR, "bad map code");
        if (v == V5_RLE_SMALL) {
            types[i] = last;
            const int c = hf.decode(br);
            if (c < 0) return fail(CHDERR_DECOMPRESSION_ERROR, "bad map run");
            // The current hunk takes the type as well, so c = 3 gives it and 5 more, 6 in all. A
            // run longer than the map simply stops with the loop.
            rep = 2 + static_cast<uint32_t>(c);
        } else if (v == V5_RLE_LARGE) {
            types[i] = last;
            // The high digit comes first in the stream; as separate declarators the two calls keep
            // that order, which they might not as operands of one expression. With a = 1 and b =
            // 2, rep is 2 + 16 + 16 + 2 = 36.
            const int a = hf.decode(br), b = hf.decode(br);
            if (a < 0 || b < 0) return fail(CHDERR_DECOMPRESSION_ERROR, "bad map run");
            rep = 2 + 16 + (static_cast<uint32_t>(a) << 4) + static_cast<uint32_t>(b);
        } else {
            // Short forms are remembered unchanged, so a run of V5_SELF_1 steps on with each hunk:
            // after hunk 4 it refers to 5, 6, 7.
            types[i] = last = static_cast<uint8_t>(v);
        }
    }

    // The CRC covers the map in its expanded 12-byte-per-hunk form.
    std::vector<uint8_t> raw(size_t(n) * 12);
    uint64_t last_self = 0, last_parent = 0;
    const uint64_t unit = header.unit_bytes;
    for (uint32_t i = 0; i < n; ++i) {
        // `offset` takes `cur` before the switch advances it. With cur at 1000 and a length of
        // 300, this hunk starts at 1000 and the next stored one at 1300.
        uint64_t offset = cur, length = 0, crc = 0;
        uint8_t t = types[i];
        switch (t) {
        case 0: case 1: case 2: case 3:
            length = br.read(lengthbits);
            cur += length;
            crc = br.read(16);
            break;
        case V5_NONE:
            length = header.hunk_bytes;
            cur += length;
            crc = br.read(16);
            break;
        // Besides the offset this sets last_self, which the short forms V5_SELF_0 and V5_SELF_1
        // build on. last_parent plays the same part for the parent forms.
        case V5_SELF: last_self = offset = br.read(selfbits); break;
        case V5_PARENT: offset = br.read(parentbits); last_parent = offset; break;
        case V5_SELF_1: ++last_self; [[fallthrough]];
        case V5_SELF_0: t = V5_SELF; offset = last_self; break;
        // Parent offsets count in units: hunk 10 with 19584-byte hunks and 2448-byte units gives
        // 80. From there V5_PARENT_1 moves on by 8 units.
        case V5_PARENT_SELF: t = V5_PARENT; last_parent = offset = uint64_t(i) * header.hunk_bytes / unit; break;
        case V5_PARENT_1: last_parent += header.hunk_bytes / unit; [[fallthrough]];
        case V5_PARENT_0: t = V5_PARENT; offset = last_parent; break;
        default: return fail(CHDERR_DECOMPRESSION_ERROR, "bad map entry type");
        }
        // Zeros read past the end look like valid fields, so the overflow mark is tested for each
        // entry before its values are used. It also catches an overrun in the last run code of the
        // type pass.
        if (br.over) return fail(CHDERR_DECOMPRESSION_ERROR, "map ends early");
        // Layout of an expanded entry: type, 24-bit length, 48-bit offset, 16-bit CRC, all
        // big-endian. The type is the base form in `t`, not the short form from the stream,
        // otherwise the map CRC would not match.
        uint8_t* r = raw.data() + size_t(i) * 12;
        r[0] = t;
        for (int k = 0; k < 3; ++k) r[1 + k] = static_cast<uint8_t>(length >> (16 - 8 * k));
        for (int k = 0; k < 6; ++k) r[4 + k] = static_cast<uint8_t>(offset >> (40 - 8 * k));
        r[10] = static_cast<uint8_t>(crc >> 8);
        r[11] = static_cast<uint8_t>(crc);
        MapEntry& m = map[i];
        m.length = static_cast<uint32_t>(length);
        m.offset = offset;
        m.crc = static_cast<uint32_t>(crc);
        m.crc_kind = 16;
        if (t <= 3) {
            if (header.compression[t] == CHD_CODEC_NONE) return fail(CHDERR_INVALID_DATA, "map names an empty codec slot");
            m.kind = K_CODEC;
            m.codec = t;
        } else if (t == V5_NONE) {
            m.kind = K_RAW;
        } else if (t == V5_SELF) {
            m.kind = K_SELF;
            m.crc_kind = 0;
            // Only earlier hunks are accepted. This is what makes the loop in read_hunk() end, and
            // it also keeps the target inside the map.
            if (offset >= i) return fail(CHDERR_INVALID_DATA, "hunk refers forward to itself");
        } else {
            // Accepted here and refused only when the hunk is read, so the rest of the image stays
            // usable.
            m.kind = K_PARENT;
            m.crc_kind = 0;
        }
    }
    // Possible only now that all entries are expanded. For a map without hunks the computed value
    // is 0xFFFF, the CRC of no data.
    if (chd_crc16(raw.data(), raw.size()) != mapcrc) return fail(CHDERR_DECOMPRESSION_ERROR, "map CRC mismatch");
    return CHDERR_NONE;
}

// Reads the fixed 16-byte entries of v3 and v4: 8 bytes offset, 4 bytes CRC-32, 3 bytes length and
// one byte with type and flags.
ChdError ChdFile::parse_v34_map() {
    const uint32_t n = header.total_hunks;
    if (uint64_t(n) * 16 > size) return fail(CHDERR_INVALID_DATA, "map runs past the end of the file");
    // read_hunk() hands each compressed v3 or v4 hunk to the zlib codec, so other methods have to
    // be turned away here.
    if (header.compression[0] > 2) return fail(CHDERR_NOT_SUPPORTED, "unsupported compression");
    std::vector<uint8_t> raw(size_t(n) * 16);
    if (!read_at(header.map_offset, raw.data(), raw.size())) return fail(CHDERR_READ_ERROR, "truncated map");
    map.assign(n, MapEntry{});
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = raw.data() + size_t(i) * 16;
        MapEntry& m = map[i];
        m.offset = be_n(r, 8);
        m.crc = static_cast<uint32_t>(be_n(r + 8, 4));
        // The length is split, with its low 16 bits first and the high 8 bits in the byte after
        // them: 12 34 05 means 0x051234, which is 332340.
        m.length = static_cast<uint32_t>(be_n(r + 12, 2) | (uint64_t(r[14]) << 16));
        m.crc_kind = (r[15] & 0x10) ? 0 : 32;  // 0x10: the entry carries no CRC
        switch (r[15] & 0x0F) {
        case 1: m.kind = K_CODEC; break;
        case 2: m.kind = K_RAW; break;
        // Here the offset field is not a position but the 8 data bytes that read_hunk() repeats
        // over the hunk.
        case 3: m.kind = K_MINI; break;
        case 4:
            m.kind = K_SELF;
            if (m.offset >= i) return fail(CHDERR_INVALID_DATA, "hunk refers forward to itself");
            break;
        case 5: m.kind = K_PARENT; break;
        default: return fail(CHDERR_INVALID_DATA, "bad map entry type");
        }
    }
    return CHDERR_NONE;
}

// Writes hunk_bytes bytes to `dst`, which must have room for them. On a CRC or decompression
// failure `dst` may already have been written to, so its contents count only with CHDERR_NONE.
ChdError ChdFile::read_hunk(uint32_t hunk, uint8_t* dst, int) {
    if (hunk >= map.size()) return CHDERR_HUNK_OUT_OF_RANGE;
    // Self references always point to an earlier hunk (checked at open), so this ends.
    while (map[hunk].kind == K_SELF) hunk = static_cast<uint32_t>(map[hunk].offset);
    const MapEntry& m = map[hunk];
    const uint32_t hb = header.hunk_bytes;
    switch (m.kind) {
    case K_ZERO: std::memset(dst, 0, hb); return CHDERR_NONE;
    case K_PARENT: return fail(CHDERR_REQUIRES_PARENT, "hunk lives in a parent CHD");
    case K_MINI:
        // Puts out the 8 bytes from the highest down, again and again: 0x0102030405060708 fills
        // the hunk with 01 02 up to 08, then 01 again.
        for (uint32_t i = 0; i < hb; ++i) dst[i] = static_cast<uint8_t>(m.offset >> (56 - 8 * (i % 8)));
        break;
    case K_RAW:
        // Takes the whole hunk size and not m.length, since raw data has the same size as the
        // decoded hunk.
        if (!read_at(m.offset, dst, hb)) return fail(CHDERR_READ_ERROR, "hunk lies past the end of the file");
        break;
    case K_CODEC: {
        // Tested before the resize so that a damaged length does not cause a huge allocation.
        if (m.length > size) return fail(CHDERR_READ_ERROR, "hunk lies past the end of the file");
        cbuf.resize(m.length);
        if (!read_at(m.offset, cbuf.data(), m.length)) return fail(CHDERR_READ_ERROR, "hunk lies past the end of the file");
        // A v5 entry picks one of the four header slots; parse_v5_map() has already refused empty
        // ones.
        const uint32_t codec = header.version == 5 ? header.compression[m.codec] : CHD_CODEC_ZLIB;
        if (!chd_codec::decompress_hunk(codec, cbuf.data(), cbuf.size(), dst, hb))
            return fail(CHDERR_DECOMPRESSION_ERROR, "hunk does not decompress");
        break;
    }
    default: return CHDERR_INVALID_DATA;
    }
    // The CRCs cover the decoded hunk, not the compressed bytes, so they check the codec's output
    // as well.
    if (m.crc_kind == 16 && chd_crc16(dst, hb) != m.crc) return fail(CHDERR_DECOMPRESSION_ERROR, "hunk CRC mismatch");
    if (m.crc_kind == 32 && static_cast<uint32_t>(::crc32(0, dst, hb)) != m.crc)
        return fail(CHDERR_DECOMPRESSION_ERROR, "hunk CRC mismatch");
    return CHDERR_NONE;
}

// CRC-16 with polynomial 0x1021, starting at 0xFFFF, highest bit first and without a final
// inversion; the ASCII digits 123456789 give 0x29B1. It serves both the v5 map and the v5 hunks.
uint16_t chd_crc16(const void* data, size_t len) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < len; ++i) {
        crc ^= static_cast<uint16_t>(p[i]) << 8;
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

static void note_open_result(ChdError e, const std::string& detail) {
    if (e == CHDERR_NONE) {
        t_last_open_error.clear();
        return;
    }
    t_last_open_error = chd_error_string(e);
    if (!detail.empty()) t_last_open_error += ": " + detail;
}

// Hands the parsed file out, or frees it on failure so the caller never sees a half-read one.
static ChdError finish_open(ChdFile* f, ChdError e, ChdFile** out) {
    // Must run before the delete, because `detail` belongs to the object.
    note_open_result(e, f->detail);
    if (e != CHDERR_NONE) {
        delete f;
        return e;
    }
    *out = f;
    return CHDERR_NONE;
}

// The pointer refers to the calling thread's string and holds only until that thread's next open
// changes it. Opens refused for a bad parameter or a parent do not touch the text.
const char* chd_last_open_error(void) { return t_last_open_error.c_str(); }

// On success the caller owns *out and releases it with chd_close(). Once `out` itself is known to
// be valid, every failure leaves *out null.
ChdError chd_open(const char* path, int mode, ChdFile* parent, ChdFile** out) {
    if (!out) return CHDERR_INVALID_PARAMETER;
    *out = nullptr;
    if (!path || mode != CHD_OPEN_READ) return CHDERR_INVALID_PARAMETER;
    if (parent) return CHDERR_INVALID_PARENT;
    auto* f = new (std::nothrow) ChdFile();
    if (!f) return CHDERR_OUT_OF_MEMORY;
    // Opened without blocking: a FIFO under the name would wait for a writer.
    f->fd = psx_open_regular_file(path);
    struct stat st {};
    // fstat looks at the opened descriptor, not the name, so the type and size belong to the very
    // file that will be read.
    if (f->fd < 0 || ::fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        delete f;
        note_open_result(CHDERR_FILE_NOT_FOUND, "");
        return CHDERR_FILE_NOT_FOUND;
    }
    f->size = static_cast<uint64_t>(st.st_size);
    ChdError e;
    try {
        e = f->parse();
    } catch (const std::bad_alloc&) {
        e = CHDERR_OUT_OF_MEMORY;
    }
    return finish_open(f, e, out);
}

ChdError chd_open_memory(const void* data, size_t size, ChdFile** out) {
    if (!out) return CHDERR_INVALID_PARAMETER;
    *out = nullptr;
    if (!data && size) return CHDERR_INVALID_PARAMETER;
    auto* f = new (std::nothrow) ChdFile();
    if (!f) return CHDERR_OUT_OF_MEMORY;
    ChdError e;
    try {
        // Makes a copy, so the caller may release the buffer as soon as this returns.
        f->mem.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        f->in_memory = true;
        f->size = size;
        e = f->parse();
    } catch (const std::bad_alloc&) {
        e = CHDERR_OUT_OF_MEMORY;
    }
    return finish_open(f, e, out);
}

// Closes the descriptor through the destructor; null is allowed, as for any delete.
void chd_close(ChdFile* chd) { delete chd; }

const ChdHeader* chd_get_header(const ChdFile* chd) { return chd ? &chd->header : nullptr; }

// Walks the metadata chain from the header's offset to the entry with the wanted tag, where
// `index` counts only entries with that tag: index 1 is the second match. The output arguments may
// be null and are written only on success.
ChdError chd_get_metadata(ChdFile* chd, uint32_t tag, uint32_t index, void* out, uint32_t outlen, uint32_t* resultlen,
                          uint32_t* resulttag, uint8_t* resultflags) {
    if (!chd) return CHDERR_INVALID_PARAMETER;
    uint64_t off = chd->header.meta_offset;
    // Entries form a chain; a chain longer than the file could hold means a loop.
    for (uint32_t guard = 0; off != 0 && guard < 65536; ++guard) {
        uint8_t h[16];
        if (!chd->read_at(off, h, 16)) return chd->fail(CHDERR_INVALID_METADATA_SIZE, "metadata entry past end of file");
        const uint32_t t = static_cast<uint32_t>(be_n(h, 4));
        // An entry starts with a 4-byte tag, one byte of flags, a 3-byte length and the 8-byte
        // offset of the next entry; its data follows at byte 16. A next offset of 0 ends the
        // chain.
        const uint32_t len = static_cast<uint32_t>(be_n(h + 5, 3));
        const uint64_t next = be_n(h + 8, 8);
        if (t == tag) {
            if (index == 0) {
                std::vector<uint8_t> data(len);
                if (!chd->read_at(off + 16, data.data(), len))
                    return chd->fail(CHDERR_INVALID_METADATA_SIZE, "metadata entry past end of file");
                if (out && outlen) {
                    // Longer data is cut to the buffer, and a zero is added only if there is room:
                    // 5 bytes into a buffer of 8 get one at index 5, into a buffer of 5 none.
                    const uint32_t n = len < outlen ? len : outlen;
                    if (n) std::memcpy(out, data.data(), n);
                    if (n < outlen) static_cast<uint8_t*>(out)[n] = 0;
                }
                // Reports the full length even when the copy was cut, so the caller can tell by
                // comparing it with `outlen`.
                if (resultlen) *resultlen = len;
                if (resulttag) *resulttag = t;
                if (resultflags) *resultflags = h[4];
                return CHDERR_NONE;
            }
            --index;
        }
        off = next;
    }
    return CHDERR_METADATA_NOT_FOUND;
}

ChdError chd_read(ChdFile* chd, uint32_t hunknum, void* buffer) {
    if (!chd || !buffer) return CHDERR_INVALID_PARAMETER;
    // Growing the buffer for compressed data can throw, and the caller expects an error code
    // instead.
    try {
        return chd->read_hunk(hunknum, static_cast<uint8_t*>(buffer), 0);
    } catch (const std::bad_alloc&) {
        return CHDERR_OUT_OF_MEMORY;
    }
}

// Points into the ChdFile, so it is valid only until the next failure there or chd_close().
const char* chd_last_detail(const ChdFile* chd) { return chd ? chd->detail.c_str() : ""; }

// Returns string literals, which need no freeing and never expire; unknown codes get a general
// text instead of null.
const char* chd_error_string(ChdError err) {
    switch (err) {
    case CHDERR_NONE: return "CHD: no error";
    case CHDERR_OUT_OF_MEMORY: return "CHD: out of memory";
    case CHDERR_INVALID_FILE: return "CHD: not a CHD file (bad or truncated header)";
    case CHDERR_INVALID_PARAMETER: return "CHD: invalid parameter";
    case CHDERR_INVALID_DATA: return "CHD: damaged image (inconsistent header or map)";
    case CHDERR_FILE_NOT_FOUND: return "CHD: file not found or not a regular file";
    case CHDERR_REQUIRES_PARENT: return "CHD: image needs a parent CHD, which is not supported";
    case CHDERR_READ_ERROR: return "CHD: read error (truncated image)";
    case CHDERR_CODEC_ERROR: return "CHD: codec error";
    case CHDERR_INVALID_PARENT: return "CHD: invalid parent";
    case CHDERR_HUNK_OUT_OF_RANGE: return "CHD: hunk number out of range";
    case CHDERR_DECOMPRESSION_ERROR: return "CHD: damaged image (data does not decompress or fails its CRC)";
    case CHDERR_NOT_SUPPORTED: return "CHD: compression not supported";
    case CHDERR_METADATA_NOT_FOUND: return "CHD: metadata not found";
    case CHDERR_INVALID_METADATA_SIZE: return "CHD: damaged metadata";
    case CHDERR_UNSUPPORTED_VERSION: return "CHD: unsupported CHD version";
    default: return "CHD: error";
    }
}
