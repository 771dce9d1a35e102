// CHD hunk codecs (see chd_codecs.h), on zlib, liblzma, libzstd and libFLAC. CD codec hunk
// layout: a bit per frame telling that sync and parity were stripped, the compressed length of
// the sector part (2 bytes, 3 when a hunk is 64 KiB or more), the sector part, then the subcode
// part. The FLAC codec carries no such header: its subcode Deflate stream follows the frames.
#include "cdrom/chd_codecs.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <vector>

#include "cdrom/cd_ecc.h"
#include "cdrom/chd_reader.h"

namespace chd_codec {

namespace {

// Sync pattern at the start of each raw CD sector, put back into frames that were stored without
// it.
constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// State shared by the libFLAC callbacks during one flac_cd call. The buffers are borrowed, and pos
// treats the made-up header and the source as one continuous stream.
struct FlacCtx {
    const uint8_t* header;
    size_t header_len;
    const uint8_t* src;
    size_t srclen;
    size_t pos;  // over header + src
    uint8_t* dst;
    size_t out_samples;  // stereo sample pairs wanted
    size_t done = 0;
    bool bad = false;
};

// Fills the buffer across the seam between header and source. End of stream is reported only when
// not a single byte is left, so a short last chunk still gets through.
FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* ud) {
    auto* c = static_cast<FlacCtx*>(ud);
    const size_t total = c->header_len + c->srclen;
    if (c->pos >= total) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    size_t n = 0;
    while (n < *bytes && c->pos < total) {
        buffer[n++] = c->pos < c->header_len ? c->header[c->pos] : c->src[c->pos - c->header_len];
        ++c->pos;
    }
    *bytes = n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// libFLAC needs this callback to work out its decode position, from which flac_cd learns where the
// frames end.
FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder*, FLAC__uint64* off, void* ud) {
    *off = static_cast<FlacCtx*>(ud)->pos;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

// Accepts 16-bit stereo only. Samples are written high byte first, so 0x1234 becomes 12 34, and
// samples beyond the wanted count are dropped to keep the writes inside dst.
FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buf[], void* ud) {
    auto* c = static_cast<FlacCtx*>(ud);
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
        c->bad = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    for (unsigned i = 0; i < frame->header.blocksize && c->done < c->out_samples; ++i, ++c->done)
        for (int ch = 0; ch < 2; ++ch) {
            const auto v = static_cast<uint16_t>(static_cast<int16_t>(buf[ch][i]));
            c->dst[c->done * 4 + ch * 2] = static_cast<uint8_t>(v >> 8);
            c->dst[c->done * 4 + ch * 2 + 1] = static_cast<uint8_t>(v);
        }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* ud) {
    static_cast<FlacCtx*>(ud)->bad = true;
}

// Big-endian number of n bytes: 01 02 gives 258.
uint32_t be(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

// Negative window bits select a bare Deflate stream without zlib header or checksum. Success
// requires exactly outlen bytes.
bool inflate_raw(const uint8_t* src, size_t srclen, uint8_t* dst, size_t outlen) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(src);
    z.avail_in = static_cast<uInt>(srclen);
    z.next_out = dst;
    z.avail_out = static_cast<uInt>(outlen);
    int r = Z_OK;
    while (r == Z_OK && z.avail_out > 0) {
        r = inflate(&z, Z_FINISH);
        // Z_BUF_ERROR means no progress was possible or Z_FINISH could not complete. With the
        // input used up there is nothing more to try; otherwise the loop continues.
        if (r == Z_BUF_ERROR && z.avail_in == 0) break;
        if (r == Z_BUF_ERROR) r = Z_OK;
    }
    const bool ok = z.total_out == outlen && (r == Z_OK || r == Z_STREAM_END || r == Z_BUF_ERROR);
    inflateEnd(&z);
    return ok;
}

uint32_t lzma_dict_size(uint32_t hunk_bytes) {
    // The encoder's level-9 dictionary shrunk to the smallest 2^n or 3*2^n that holds a hunk.
    uint32_t dict = 1u << 26;
    // A hunk of 18,816 bytes is too big for 16,384 (2 << 13) but fits 24,576 (3 << 13), which is
    // chosen. Hunks of 64 MiB or more keep the starting value.
    if (dict > hunk_bytes)
        for (int i = 11; i <= 30; ++i) {
            if (hunk_bytes <= (2u << i)) { dict = 2u << i; break; }
            if (hunk_bytes <= (3u << i)) { dict = 3u << i; break; }
        }
    return dict;
}

// A raw LZMA stream does not carry its own settings, so the properties and the dictionary size
// have to be supplied to suit the encoder. hunk_bytes serves only to derive the dictionary.
bool lzma_raw(const uint8_t* src, size_t srclen, uint8_t* dst, size_t outlen, uint32_t hunk_bytes) {
    lzma_options_lzma opt{};
    opt.dict_size = lzma_dict_size(hunk_bytes);
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    // The output size is given below, yet an end marker in the stream is accepted too.
    opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    opt.ext_size_low = static_cast<uint32_t>(outlen);
    opt.ext_size_high = static_cast<uint32_t>(static_cast<uint64_t>(outlen) >> 32);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&s, filters) != LZMA_OK) return false;
    s.next_in = src;
    s.avail_in = srclen;
    s.next_out = dst;
    s.avail_out = outlen;
    lzma_ret r = LZMA_OK;
    while (r == LZMA_OK && s.avail_out > 0) {
        const size_t before_in = s.avail_in, before_out = s.avail_out;
        r = lzma_code(&s, LZMA_FINISH);
        // A call that neither consumes nor produces anything would repeat forever, so the loop
        // ends and the length check decides.
        if (r == LZMA_OK && s.avail_in == before_in && s.avail_out == before_out) break;
    }
    const bool ok = s.total_out == outlen && (r == LZMA_OK || r == LZMA_STREAM_END);
    lzma_end(&s);
    return ok;
}

// Decodes until dst is full, going on into a further frame if one ends early and input remains.
// Running dry, making no progress or an error all return false.
bool zstd(const uint8_t* src, size_t srclen, uint8_t* dst, size_t outlen) {
    ZSTD_DStream* ds = ZSTD_createDStream();
    if (!ds) return false;
    ZSTD_initDStream(ds);
    ZSTD_inBuffer in{src, srclen, 0};
    ZSTD_outBuffer out{dst, outlen, 0};
    bool ok = true;
    while (out.pos < outlen) {
        const size_t before = in.pos + out.pos;
        const size_t r = ZSTD_decompressStream(ds, &out, &in);
        if (ZSTD_isError(r)) { ok = false; break; }
        if (in.pos + out.pos == before) { ok = false; break; }
        if (r == 0 && out.pos < outlen && in.pos >= srclen) { ok = false; break; }
    }
    ZSTD_freeDStream(ds);
    return ok && out.pos == outlen;
}

// Halves the number of 4-byte stereo samples until it is at most 2,352. Eight sectors hold 18,816
// bytes, so 4,704 samples, and one halving gives 2,352.
uint32_t flac_cd_block_size(uint32_t sector_bytes) {
    uint32_t block = sector_bytes / 4;
    while (block > 2352) block /= 2;
    return block;
}

// Decodes exactly outlen bytes of audio and reports through consumed how many source bytes the
// frames took, as the subcode starts right after them.
bool flac_cd(const uint8_t* src, size_t srclen, uint8_t* dst, size_t outlen, size_t* consumed) {
    if (outlen % 4 != 0) return false;
    // The frames arrive without a stream header; a STREAMINFO block is put in front of them.
    uint8_t header[42] = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22};
    const uint32_t block = flac_cd_block_size(static_cast<uint32_t>(outlen));
    // The smallest and largest block size get the same value, which declares a fixed block size.
    header[8] = header[10] = static_cast<uint8_t>(block >> 8);
    header[9] = header[11] = static_cast<uint8_t>(block);
    // 44100 Hz (20 bits), 2 channels - 1 (3 bits), 16 bits - 1 (5 bits), total samples unknown.
    const uint32_t rate = 44100;
    // The rate 44,100 is 0xAC44, so bytes 18 and 19 become 0A and C4. Byte 20 holds the last
    // nibble 4 and the channel bits, 0x42, and byte 21 holds the sample depth, 0xF0.
    header[18] = static_cast<uint8_t>(rate >> 12);
    header[19] = static_cast<uint8_t>(rate >> 4);
    header[20] = static_cast<uint8_t>(((rate & 0xF) << 4) | (1 << 1) | (15 >> 4));
    header[21] = static_cast<uint8_t>((15 & 0xF) << 4);
    FlacCtx c{header, sizeof header, src, srclen, 0, dst, outlen / 4};
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    if (!d) return false;
    FLAC__stream_decoder_set_md5_checking(d, false);
    bool ok = FLAC__stream_decoder_init_stream(d, flac_read, nullptr, flac_tell, nullptr, nullptr, flac_write, nullptr,
                                               flac_error, &c) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    // Works one frame at a time and stops as soon as enough samples have arrived, so that the
    // decoder does not try to parse the subcode data as audio.
    while (ok && c.done < c.out_samples && !c.bad) {
        if (!FLAC__stream_decoder_process_single(d)) { ok = false; break; }
        const auto st = FLAC__stream_decoder_get_state(d);
        if (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED) break;
    }
    FLAC__uint64 pos = 0;
    ok = ok && !c.bad && c.done == c.out_samples && FLAC__stream_decoder_get_decode_position(d, &pos) &&
         pos >= sizeof header && pos - sizeof header <= srclen;
    // The position includes the 42 header bytes that are not in the source: 10,042 means 10,000
    // bytes consumed.
    if (ok && consumed) *consumed = static_cast<size_t>(pos - sizeof header);
    FLAC__stream_decoder_delete(d);
    return ok;
}

// Fills dst with one whole hunk or returns false. The plain codecs write into it directly. The CD
// codecs decode sectors and subcode into two separate buffers, which are interleaved frame by
// frame at the end, so dst stays untouched if they fail.
bool decompress_hunk(uint32_t codec, const uint8_t* src, size_t srclen, uint8_t* dst, uint32_t hunk_bytes) {
    switch (codec) {
    case CHD_CODEC_ZLIB: return inflate_raw(src, srclen, dst, hunk_bytes);
    case CHD_CODEC_LZMA: return lzma_raw(src, srclen, dst, hunk_bytes, hunk_bytes);
    case CHD_CODEC_ZSTD: return zstd(src, srclen, dst, hunk_bytes);
    case CHD_CODEC_CD_ZLIB:
    case CHD_CODEC_CD_LZMA:
    case CHD_CODEC_CD_ZSTD:
    case CHD_CODEC_CD_FLAC: break;
    default: return false;
    }
    if (hunk_bytes % CHD_CD_FRAME_BYTES != 0) return false;
    const uint32_t frames = hunk_bytes / CHD_CD_FRAME_BYTES;
    std::vector<uint8_t> sectors(size_t(frames) * CHD_CD_SECTOR_BYTES), sub(size_t(frames) * CHD_CD_SUBCODE_BYTES);
    const uint8_t* ecc_bits = nullptr;
    if (codec == CHD_CODEC_CD_FLAC) {
        size_t used = 0;
        if (!flac_cd(src, srclen, sectors.data(), sectors.size(), &used)) return false;
        if (!inflate_raw(src + used, srclen - used, sub.data(), sub.size())) return false;
    } else {
        // For eight frames and a hunk under 64 KiB the flags take one byte and the length two, so
        // the sector part begins at byte 3.
        const size_t len_bytes = hunk_bytes < 65536 ? 2 : 3;
        const size_t ecc_bytes = (frames + 7) / 8;
        const size_t head = ecc_bytes + len_bytes;
        if (srclen < head) return false;
        const size_t base = be(src + ecc_bytes, static_cast<int>(len_bytes));
        // The header size was checked first, so this subtraction cannot wrap, and a length
        // pointing past the source is refused.
        if (base > srclen - head) return false;
        const uint8_t* b = src + head;
        const uint8_t* s = b + base;
        const size_t slen = srclen - head - base;
        bool ok;
        // The LZMA dictionary is sized from the sector bytes alone, since the subcode is packed
        // separately with Deflate.
        if (codec == CHD_CODEC_CD_LZMA)
            ok = lzma_raw(b, base, sectors.data(), sectors.size(), static_cast<uint32_t>(sectors.size())) &&
                 inflate_raw(s, slen, sub.data(), sub.size());
        else if (codec == CHD_CODEC_CD_ZLIB)
            ok = inflate_raw(b, base, sectors.data(), sectors.size()) && inflate_raw(s, slen, sub.data(), sub.size());
        else
            ok = zstd(b, base, sectors.data(), sectors.size()) && zstd(s, slen, sub.data(), sub.size());
        if (!ok) return false;
        // Stays null for FLAC, which has no flag bytes, so no frame of such a hunk is rebuilt.
        ecc_bits = src;
    }
    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t* frame = dst + size_t(f) * CHD_CD_FRAME_BYTES;
        std::memcpy(frame, sectors.data() + size_t(f) * CHD_CD_SECTOR_BYTES, CHD_CD_SECTOR_BYTES);
        std::memcpy(frame + CHD_CD_SECTOR_BYTES, sub.data() + size_t(f) * CHD_CD_SUBCODE_BYTES, CHD_CD_SUBCODE_BYTES);
        // One bit per frame, lowest bit first: frame 10 is bit 2 of byte 1. The rebuild has to
        // follow the copy above, which would otherwise overwrite the restored sync and parity.
        if (ecc_bits && (ecc_bits[f / 8] & (1u << (f % 8)))) {
            std::memcpy(frame, kSync, 12);
            cd_ecc_generate(frame);
        }
    }
    return true;
}

}  // namespace chd_codec
