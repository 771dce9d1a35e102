// CHD fixture writer (see chd_writer.h). Version 5 layout: header, metadata chain, hunk data,
// then the map (raw big-endian hunk numbers when uncompressed; otherwise the Huffman-coded
// compressed map, written with a flat 4-bit code for every entry type).
#include "tools/chd_writer/chd_writer.h"

#include <FLAC/stream_encoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "cdrom/cd_ecc.h"
#include "cdrom/chd_codecs.h"
#include "cdrom/chd_reader.h"

namespace chd_writer {

namespace {

// Builds a CD image as a CHD file in memory and optionally writes it to disk. Sectors become
// padded frames, frames are cut into hunks, and each hunk is compressed or stored raw. All three
// layouts, version 4, uncompressed version 5 and compressed version 5, share the frame and
// metadata steps and differ in the hunk map. Header fields are patched by position as the offsets
// become known, and codec settings must match what the reader assumes, because raw streams do not
// carry them.
constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Writes the low n bytes of x, highest first: 0x1234 with n = 2 gives 12 34. The vector must
// already reach at + n; append_be grows it first.
void put_be(std::vector<uint8_t>& v, size_t at, uint64_t x, int n) {
    for (int i = 0; i < n; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * (n - 1 - i)));
}
void append_be(std::vector<uint8_t>& v, uint64_t x, int n) {
    v.resize(v.size() + n);
    put_be(v, v.size() - n, x, n);
}

// Packs bits from the top of each byte down: write(5, 3) on an empty writer gives 101 and the byte
// 0xA0. Unused low bits of the last byte stay zero.
struct BitWriter {
    std::vector<uint8_t> bytes;
    size_t bits = 0;
    void write(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
            ++bits;
        }
    }
};

bool deflate_raw(const uint8_t* src, size_t len, std::vector<uint8_t>* out) {
    z_stream z{};
    // Negative window bits select raw deflate, with no zlib header or checksum around the data.
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // deflateBound leaves room for the whole result, so a single Z_FINISH call can end the stream.
    out->resize(deflateBound(&z, len) + 16);
    z.next_in = const_cast<Bytef*>(src);
    z.avail_in = static_cast<uInt>(len);
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    const int r = deflate(&z, Z_FINISH);
    out->resize(z.total_out);
    deflateEnd(&z);
    return r == Z_STREAM_END;
}

bool lzma_raw(const uint8_t* src, size_t len, uint32_t hunk_bytes, std::vector<uint8_t>* out) {
    lzma_options_lzma opt{};
    if (lzma_lzma_preset(&opt, 9)) return false;
    // A raw LZMA stream carries neither its dictionary size nor lc, lp and pb, so these values
    // have to agree with the decoder's. The size comes from the same chd_codec helper family as
    // the FLAC block size.
    opt.dict_size = chd_codec::lzma_dict_size(hunk_bytes);
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    opt.ext_flags = 0;  // no end marker: the reader knows the size
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Incompressible input can grow, hence the extra half plus 1024 bytes. If even that is too
    // small, the encoder returns an error and the function returns false.
    out->resize(len + len / 2 + 1024);
    size_t pos = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, src, len, out->data(), &pos, out->size()) != LZMA_OK) return false;
    out->resize(pos);
    return true;
}

bool zstd_enc(const uint8_t* src, size_t len, std::vector<uint8_t>* out) {
    out->resize(ZSTD_compressBound(len));
    const size_t r = ZSTD_compress(out->data(), out->size(), src, len, 19);
    if (ZSTD_isError(r)) return false;
    out->resize(r);
    return true;
}

FLAC__StreamEncoderWriteStatus flac_write(const FLAC__StreamEncoder*, const FLAC__byte buf[], size_t bytes,
                                          uint32_t samples, uint32_t, void* ud) {
    // Metadata (samples == 0) is dropped: the reader synthesises its own stream header.
    if (samples > 0) {
        // ud is the output vector that flac_enc passes to init_stream; encoded frames are appended
        // as the encoder delivers them.
        auto* v = static_cast<std::vector<uint8_t>*>(ud);
        v->insert(v->end(), buf, buf + bytes);
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

bool flac_enc(const uint8_t* be_samples, size_t len, std::vector<uint8_t>* out) {
    out->clear();
    FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
    if (!e) return false;
    FLAC__stream_encoder_set_channels(e, 2);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, 44100);
    FLAC__stream_encoder_set_compression_level(e, 8);
    FLAC__stream_encoder_set_blocksize(e, chd_codec::flac_cd_block_size(static_cast<uint32_t>(len)));
    bool ok = FLAC__stream_encoder_init_stream(e, flac_write, nullptr, nullptr, nullptr, out) ==
              FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    // Bytes are paired into signed 16-bit samples, high byte first: FF FE becomes -2. One
    // 2352-byte sector gives 1176 values, or 588 per channel, and the encoder counts per channel.
    std::vector<FLAC__int32> pcm(len / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(static_cast<uint16_t>((be_samples[2 * i] << 8) | be_samples[2 * i + 1]));
    ok = ok && FLAC__stream_encoder_process_interleaved(e, pcm.data(), static_cast<uint32_t>(pcm.size() / 2));
    // finish delivers the last buffered block through flac_write, so the output is complete only
    // afterwards. It stands left of && so that it runs even after an earlier failure.
    ok = FLAC__stream_encoder_finish(e) && ok;
    FLAC__stream_encoder_delete(e);
    return ok;
}

// One hunk through a CD codec; false when the codec fails (the caller then stores it raw).
bool compress_cd_hunk(uint32_t codec, const uint8_t* hunk, uint32_t hunk_bytes, bool strip_ecc,
                      std::vector<uint8_t>* out) {
    const uint32_t frames = hunk_bytes / CHD_CD_FRAME_BYTES;
    // Sector bytes and the 96 subcode bytes of each frame are gathered into two separate streams,
    // which are compressed independently.
    std::vector<uint8_t> sec(size_t(frames) * 2352), sub(size_t(frames) * 96);
    std::vector<uint8_t> ecc((frames + 7) / 8, 0);
    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t* s = sec.data() + size_t(f) * 2352;
        std::memcpy(s, hunk + size_t(f) * CHD_CD_FRAME_BYTES, 2352);
        std::memcpy(sub.data() + size_t(f) * 96, hunk + size_t(f) * CHD_CD_FRAME_BYTES + 2352, 96);
        // Sync and ECC bytes are blanked only when the sector has the standard sync pattern and
        // its ECC verifies, because just then can a reader regenerate them exactly. FLAC is left
        // out since its output has no bitmap to record this.
        if (codec != CHD_CODEC_CD_FLAC && strip_ecc && std::memcmp(s, kSync, 12) == 0 && cd_ecc_verify(s)) {
            // One bit per frame marks a blanked sector: frame 10 sets bit 2 of byte 1.
            ecc[f / 8] |= static_cast<uint8_t>(1u << (f % 8));
            std::memset(s, 0, 12);
            std::memset(s + 2076, 0, 276);
        }
    }
    std::vector<uint8_t> base, subc;
    bool ok;
    switch (codec) {
    // The dictionary size is derived from the sector stream's length, not from the full hunk with
    // its subcode.
    case CHD_CODEC_CD_LZMA: ok = lzma_raw(sec.data(), sec.size(), static_cast<uint32_t>(sec.size()), &base) && deflate_raw(sub.data(), sub.size(), &subc); break;
    case CHD_CODEC_CD_ZLIB: ok = deflate_raw(sec.data(), sec.size(), &base) && deflate_raw(sub.data(), sub.size(), &subc); break;
    case CHD_CODEC_CD_ZSTD: ok = zstd_enc(sec.data(), sec.size(), &base) && zstd_enc(sub.data(), sub.size(), &subc); break;
    case CHD_CODEC_CD_FLAC:
        // The FLAC layout is just the audio frames followed by the subcode, with no bitmap and no
        // length field.
        ok = flac_enc(sec.data(), sec.size(), &base) && deflate_raw(sub.data(), sub.size(), &subc);
        if (ok) {
            *out = base;
            out->insert(out->end(), subc.begin(), subc.end());
        }
        return ok;
    default: return false;
    }
    if (!ok) return false;
    // The other codecs store the bitmap, the length of the sector stream, that stream, then the
    // subcode. The length takes 2 bytes for hunks under 65536 bytes and 3 otherwise; a stream too
    // long for the field is refused, so the caller stores the hunk raw.
    const int len_bytes = hunk_bytes < 65536 ? 2 : 3;
    if (base.size() >= (1u << (8 * len_bytes))) return false;
    *out = ecc;
    append_be(*out, base.size(), len_bytes);
    out->insert(out->end(), base.begin(), base.end());
    out->insert(out->end(), subc.begin(), subc.end());
    return true;
}

// Number of bits needed to write v: 0 gives 0, 5 gives 3 and 8 gives 4.
int bits_for(uint64_t v) {
    int b = 0;
    while (v >> b) ++b;
    return b;
}

}  // namespace

// The file is assembled in f and moved to *out only on success, so a failed call leaves the
// caller's vector as it was.
bool build_cd(std::vector<uint8_t>* out, const std::vector<uint8_t>& sectors, const std::vector<Track>& tracks,
              const Options& opt, std::string* err) {
    auto fail = [&](const char* why) {
        if (err) *err = why;
        return false;
    };
    if (sectors.size() % 2352 != 0) return fail("sector data is not a whole number of 2352-byte sectors");
    if (opt.frames_per_hunk == 0) return fail("frames per hunk must be at least 1");
    const uint32_t hunk_bytes = opt.frames_per_hunk * CHD_CD_FRAME_BYTES;

    // Frames, each track padded to a multiple of 4; audio stored big-endian.
    std::vector<uint8_t> frames;
    size_t src = 0;
    for (const auto& t : tracks) {
        for (uint32_t i = 0; i < t.frames; ++i) {
            // Running out of sectors is an error, while sectors left over after the last track are
            // simply not written.
            if (src + 2352 > sectors.size()) return fail("tracks describe more frames than given");
            const size_t at = frames.size();
            frames.resize(at + CHD_CD_FRAME_BYTES, 0);
            std::memcpy(frames.data() + at, sectors.data() + src, 2352);
            if (t.type == "AUDIO")
                for (size_t k = 0; k < 2352; k += 2) std::swap(frames[at + k], frames[at + k + 1]);
            src += 2352;
        }
        // A track of 5 frames gets 3 zero frames; one of 8 gets none, thanks to the outer modulo.
        const uint32_t pad = (4 - t.frames % 4) % 4;
        frames.resize(frames.size() + size_t(pad) * CHD_CD_FRAME_BYTES, 0);
    }
    // The logical size is taken before the last hunk is filled up, so the header does not count
    // that filler. With 12 frames and 8 per hunk, the size covers 12 frames while two full hunks
    // are stored.
    const uint64_t logical = frames.size();
    const uint32_t hunks = static_cast<uint32_t>((logical + hunk_bytes - 1) / hunk_bytes);
    frames.resize(size_t(hunks) * hunk_bytes, 0);

    std::vector<uint8_t> f;
    const uint32_t header_len = opt.version == 5 ? 124 : 108;
    f.assign(header_len, 0);
    std::memcpy(f.data(), "MComprHD", 8);
    put_be(f, 8, header_len, 4);
    put_be(f, 12, static_cast<uint32_t>(opt.version), 4);

    // v4 keeps its map right after the header; v5 puts it at the end.
    if (opt.version == 4) f.resize(f.size() + size_t(hunks) * 16, 0);

    // Metadata chain.
    const uint64_t meta_start = f.size();
    for (size_t i = 0; i < tracks.size(); ++i) {
        const auto& t = tracks[i];
        char text[256];
        if (t.old_metadata)
            std::snprintf(text, sizeof text, "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%u", static_cast<int>(i + 1),
                          t.type.c_str(), t.frames);
        else
            std::snprintf(text, sizeof text, "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%u PREGAP:%u PGTYPE:%s PGSUB:NONE POSTGAP:0",
                          static_cast<int>(i + 1), t.type.c_str(), t.frames, t.pregap, t.pgtype.c_str());
        // The length includes the terminating zero, which is stored with the text.
        const uint32_t len = static_cast<uint32_t>(std::strlen(text) + 1);
        const size_t at = f.size();
        append_be(f, t.old_metadata ? CHD_CDROM_TRACK_METADATA_TAG : CHD_CDROM_TRACK_METADATA2_TAG, 4);
        append_be(f, (1u << 24) | len, 4);
        const bool last = i + 1 == tracks.size();
        // Each entry has a 16-byte head of tag, length and next offset, then the text. An entry at
        // 124 with 90 bytes of text points to 230; offset 0 ends the chain.
        append_be(f, last ? 0 : at + 16 + len, 8);
        f.insert(f.end(), text, text + len);
    }

    if (opt.version == 4) {
        // v4: zlib whole-hunk compression with CRC-32 per hunk.
        put_be(f, 16, 0, 4);
        put_be(f, 20, 1, 4);  // zlib
        put_be(f, 24, hunks, 4);
        put_be(f, 28, logical, 8);
        put_be(f, 36, tracks.empty() ? 0 : meta_start, 8);
        put_be(f, 44, hunk_bytes, 4);
        for (uint32_t h = 0; h < hunks; ++h) {
            const uint8_t* hd = frames.data() + size_t(h) * hunk_bytes;
            std::vector<uint8_t> c;
            const uint64_t off = f.size();
            uint8_t flags;
            // Compressed data is kept only if it is smaller than the hunk; otherwise the hunk goes
            // in raw and the flags say so.
            if (deflate_raw(hd, hunk_bytes, &c) && c.size() < hunk_bytes) {
                flags = 1;
            } else {
                c.assign(hd, hd + hunk_bytes);
                flags = 2;
            }
            f.insert(f.end(), c.begin(), c.end());
            const size_t e = header_len + size_t(h) * 16;
            put_be(f, e, off, 8);
            put_be(f, e + 8, static_cast<uint32_t>(::crc32(0, hd, hunk_bytes)), 4);
            // The length is split, low 16 bits first and then the top byte: 0x012345 is stored as
            // 23 45 01.
            put_be(f, e + 12, c.size() & 0xFFFF, 2);
            f[e + 14] = static_cast<uint8_t>(c.size() >> 16);
            f[e + 15] = flags;
        }
        *out = std::move(f);
        return true;
    }

    put_be(f, 16, opt.codec, 4);
    put_be(f, 32, logical, 8);
    put_be(f, 48, tracks.empty() ? 0 : meta_start, 8);
    put_be(f, 56, hunk_bytes, 4);
    put_be(f, 60, CHD_CD_FRAME_BYTES, 4);

    if (opt.codec == 0) {
        // Uncompressed: hunks at hunk-aligned offsets, the map holds offset / hunk size.
        const uint64_t first = (f.size() + hunk_bytes - 1) / hunk_bytes;
        // The map can express positions only as multiples of the hunk size, so the file is
        // zero-filled up to the next multiple before the first hunk.
        f.resize(size_t(first) * hunk_bytes, 0);
        std::vector<uint32_t> blocks(hunks);
        for (uint32_t h = 0; h < hunks; ++h) {
            blocks[h] = static_cast<uint32_t>(f.size() / hunk_bytes);
            f.insert(f.end(), frames.begin() + size_t(h) * hunk_bytes, frames.begin() + size_t(h + 1) * hunk_bytes);
        }
        // The end of the hunk data is where the map starts, so this must be set before the map is
        // appended.
        put_be(f, 40, f.size(), 8);
        for (uint32_t b : blocks) append_be(f, b, 4);
        *out = std::move(f);
        return true;
    }

    // Type 0 is a hunk compressed with the codec, 4 a raw hunk and 5 a repeat of an earlier one,
    // whose offset field holds a hunk number instead of a file position.
    struct Entry {
        uint8_t type;
        uint64_t length, offset;
        uint16_t crc;
    };
    std::vector<Entry> entries(hunks);
    // Keyed by the full hunk contents, so a match means equal bytes. For hunks A, B, A the third
    // becomes a type 5 entry that refers to hunk 0.
    std::map<std::vector<uint8_t>, uint32_t> seen;
    const uint64_t first_offset = f.size();
    uint64_t max_len = 0;
    for (uint32_t h = 0; h < hunks; ++h) {
        const uint8_t* hd = frames.data() + size_t(h) * hunk_bytes;
        std::vector<uint8_t> key(hd, hd + hunk_bytes);
        if (opt.dedupe) {
            auto it = seen.find(key);
            if (it != seen.end()) {
                entries[h] = {5, 0, it->second, 0};
                continue;
            }
            seen.emplace(std::move(key), h);
        }
        std::vector<uint8_t> c;
        Entry e{};
        e.offset = f.size();
        // The checksum covers the hunk before compression, so it checks the decoded result.
        e.crc = chd_crc16(hd, hunk_bytes);
        if (compress_cd_hunk(opt.codec, hd, hunk_bytes, opt.strip_ecc, &c) && c.size() < hunk_bytes) {
            e.type = 0;
            e.length = c.size();
            f.insert(f.end(), c.begin(), c.end());
        } else {
            e.type = 4;
            e.length = hunk_bytes;
            f.insert(f.end(), hd, hd + hunk_bytes);
        }
        // Raw hunks do not count, as their length is known from the header. With no compressed
        // hunk at all, lengthbits is 0.
        if (e.type == 0 && e.length > max_len) max_len = e.length;
        entries[h] = e;
    }

    const int lengthbits = bits_for(max_len);
    const int selfbits = bits_for(hunks);
    BitWriter bw;
    // These 16 lengths take 64 bits, so the entry types start at byte 8 of the stream.
    for (int i = 0; i < 16; ++i) bw.write(4, 4);  // every code 4 bits long: code == value
    // All types come first and the fields of each hunk follow in a second pass. File offsets of
    // type 0 and 4 hunks are not written: they follow from first_offset and the running lengths,
    // so hunk data must stay contiguous and in order.
    for (const auto& e : entries) bw.write(e.type, 4);
    // The 12-byte entries (type 1, length 3, offset 6, checksum 2) are never stored; they exist to
    // compute the map checksum over the decoded form.
    std::vector<uint8_t> expanded(size_t(hunks) * 12);
    for (uint32_t h = 0; h < hunks; ++h) {
        const Entry& e = entries[h];
        if (e.type == 0) {
            bw.write(e.length, lengthbits);
            bw.write(e.crc, 16);
        } else if (e.type == 4) {
            bw.write(e.crc, 16);
        } else {
            bw.write(e.offset, selfbits);
        }
        const size_t r = size_t(h) * 12;
        expanded[r] = e.type;
        put_be(expanded, r + 1, e.length, 3);
        put_be(expanded, r + 4, e.offset, 6);
        put_be(expanded, r + 10, e.crc, 2);
    }
    const uint64_t map_offset = f.size();
    append_be(f, bw.bytes.size(), 4);
    append_be(f, first_offset, 6);
    append_be(f, chd_crc16(expanded.data(), expanded.size()), 2);
    f.push_back(static_cast<uint8_t>(lengthbits));
    f.push_back(static_cast<uint8_t>(selfbits));
    // Two zero bytes complete the 16-byte map header: 4 + 6 + 2 + 1 + 1 + 2.
    f.push_back(0);
    f.push_back(0);
    f.insert(f.end(), bw.bytes.begin(), bw.bytes.end());
    put_be(f, 40, map_offset, 8);
    *out = std::move(f);
    return true;
}

bool write_cd(const std::string& path, const std::vector<uint8_t>& sectors, const std::vector<Track>& tracks,
              const Options& opt, std::string* err) {
    std::vector<uint8_t> img;
    // The image is built before the file is opened, so bad input does not truncate an existing
    // file.
    if (!build_cd(&img, sectors, tracks, opt, err)) return false;
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    if (!o) {
        if (err) *err = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace chd_writer
