/* MDEC decode pipeline: run-length codes to dequantised coefficients, the two-pass inverse
 * transform, colour conversion and the four output depths, assembled into 8x8 blocks or 16x16
 * macroblocks in the device's output buffer. The SSE2 forms must equal the scalar forms byte
 * for byte; mdec_self_check (run by mdec_init) enforces it. */
#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "cop/mdec.h"
#include "cop/mdec_internal.h"
#include "core/psx_cycles.h"

// Format that the emit functions below read instead of the device record. execute_decode refreshes
// it once per command, so it holds still for a whole run; mdec_self_check overwrites it and puts
// it back.
MdecDecodeFormat g_mdec_format;

namespace {

// Scan position k to the transposed storage index u * 8 + v.
const uint8_t zigzag_to_linear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

// Seen as an ordinary code this is run 63 with level -512, a step past the last position from
// anywhere in a block. Before a block it counts as padding, inside one it ends the block.
constexpr uint16_t END_CODE = 0xFE00;


// The left shift drops the six run or scale bits and the arithmetic right shift copies bit 9
// downwards: 0x1FF gives 511, 0x200 gives -512, 0x3FF gives -1.
inline int sext10(uint32_t h) { return int(int32_t(h << 22) >> 22); }
// Unquantised values fit without clamping (-512 * 32 is exactly -16384); quantised ones can be far
// larger and must be held here before they are narrowed to int16_t.
inline int clamp_coef(int v) { return v < -16384 ? -16384 : v > 16383 ? 16383 : v; }

// Takes the next block from the parameter buffer through to pixels or chroma samples, in place.
// *pos moves past what was read even when the result is 0, which means no further block exists and
// leaves blocks_started as it was.
int decode_rle_block(int16_t* block, const uint8_t* qt, uint32_t* pos, uint32_t end) {
    if (!mdec_dequantise_block(block, qt, g_mdec_buffers.params, pos, end)) return 0;
    ++g_mdec.mdec.blocks_started;
    // With every other coefficient zero, all other products in both passes are zero too, so the
    // short transform gives the same bytes as the full one. One nonzero coefficient rules it out.
    bool only_dc = true;
    for (int n = 1; n < 64 && only_dc; ++n) only_dc = block[n] == 0;
    if (only_dc) idct_block_dc_only(block, g_mdec.mdec.scale);
    else idct_block_sse2(block, g_mdec.mdec.scale);
    return 1;
}

// Per-pixel path for emit_rgb_pixel and the reference side of the self-check; decoded macroblocks
// go through the row encoders instead.
inline uint8_t* emit_pixel(uint8_t* out, int y, int cr, int cb) {
    return mdec_colour_pixel(out, y, cr, cb, g_mdec_format.depth, g_mdec_format.is_signed, g_mdec_format.bit15);
}

// Writes one 8x8 luma block, 32 bytes at depth 0 and 64 at depth 1. The caller must have grown the
// buffer by that much.
void emit_mono(uint8_t* out, const int16_t* blk) {
    if (g_mdec_format.depth == 0) {
        for (int i = 0; i < 32; ++i) {
            auto nib = [](int v) {
                // 136 is the 128 bias plus 8 for rounding to the nearest sixteenth. A sample of
                // 127 gives 263 >> 4 = 16, which would spill into the neighbouring nibble, so it
                // is held to 15.
                const int n = (v + 136) >> 4;
                return n > 15 ? 15 : n;
            };
            // The left pixel of each pair goes in the low nibble. For signed output the XOR with
            // 0x88 flips the top bit of both nibbles at once.
            uint8_t b = uint8_t(nib(blk[2 * i]) | nib(blk[2 * i + 1]) << 4);
            out[i] = g_mdec_format.is_signed ? uint8_t(b ^ 0x88) : b;
        }
    } else {
        for (int i = 0; i < 64; ++i) out[i] = g_mdec_format.is_signed ? uint8_t(blk[i]) : uint8_t(blk[i] + 128);
    }
}

// Joins four luma blocks (top left, top right, bottom left, bottom right) with one chroma pair
// into 16 raster rows, 768 bytes at depth 2 and 512 otherwise. Each chroma sample covers 2x2
// pixels: row 9 uses luma row 1 of the bottom blocks and chroma row 4.
void emit_macroblock(uint8_t* out, const int16_t* cr, const int16_t* cb, const int16_t* const* y) {
    if (g_mdec_format.depth == 2) {
        const uint8_t sign = g_mdec_format.is_signed ? 0x80 : 0;
        for (int i = 0; i < 16; ++i) {
            const int16_t* yl = y[(i >> 3) * 2] + (i & 7) * 8;
            const int16_t* yr = y[(i >> 3) * 2 + 1] + (i & 7) * 8;
            const int16_t* crr = cr + (i >> 1) * 8;
            const int16_t* cbr = cb + (i >> 1) * 8;
            // The row encoders take Cb before Cr, the reverse of this function's own parameters;
            // swapping them exchanges the red and blue terms. The right half starts at chroma
            // column 4.
            mdec_encode_row24_sse2(yl, cbr, crr, sign, out);
            mdec_encode_row24_sse2(yr, cbr + 4, crr + 4, sign, out + 24);
            out += 48;
        }
        return;
    }
    // 0x4210 has the top bit of each 5-bit component (bits 4, 9 and 14), so the XOR turns unsigned
    // components into signed ones.
    const uint16_t xor_mask = g_mdec_format.is_signed ? 0x4210 : 0, or_mask = g_mdec_format.bit15 ? 0x8000 : 0;
    for (int i = 0; i < 16; ++i) {
        const int16_t* yl = y[(i >> 3) * 2] + (i & 7) * 8;
        const int16_t* yr = y[(i >> 3) * 2 + 1] + (i & 7) * 8;
        const int16_t* crr = cr + (i >> 1) * 8;
        const int16_t* cbr = cb + (i >> 1) * 8;
        mdec_encode_row15_sse2(yl, cbr, crr, xor_mask, or_mask, out);
        mdec_encode_row15_sse2(yr, cbr + 4, crr + 4, xor_mask, or_mask, out + 16);
        out += 32;
    }
}

// Eight dot products of the scale rows with one 8-lane row, as 32-bit sums of products each
// floored by `shift` bits first.
template <int shift>
inline void dot8(const __m128i* st, __m128i row, __m128i* lo, __m128i* hi) {
    // m[i] holds four partial sums for scale row i; they are added across only at the end.
    __m128i m[8];
    for (int i = 0; i < 8; ++i) {
        // The low and high product halves are interleaved into full 32-bit products so that each
        // can be shifted alone. A multiply-add instruction would sum pairs first and change the
        // result: with a shift of 7, products 100 and 100 give 0 + 0 here, but 200 >> 7 is 1.
        const __m128i pl = _mm_mullo_epi16(st[i], row), ph = _mm_mulhi_epi16(st[i], row);
        m[i] = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(pl, ph), shift),
                             _mm_srai_epi32(_mm_unpackhi_epi16(pl, ph), shift));
    }
    // Transposes while adding, so lane 0 of the result is the total of a, lane 1 of b, lane 2 of c
    // and lane 3 of d.
    auto hsum4 = [](__m128i a, __m128i b, __m128i c, __m128i d) {
        const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
        const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
        return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
    };
    *lo = hsum4(m[0], m[1], m[2], m[3]);
    *hi = hsum4(m[4], m[5], m[6], m[7]);
}

}  // namespace

// Reads one block from p[*pos .. end) and leaves *pos at the first halfword not consumed. Data
// that runs out inside a block still yields that block, with the remaining coefficients zero and a
// result of 1.
int mdec_dequantise_block(int16_t* block, const uint8_t* qt, const uint16_t* p, uint32_t* pos, uint32_t end) {
    // Runs skip positions without storing anything, so the skipped coefficients rely on this
    // clear.
    std::memset(block, 0, 64 * sizeof(int16_t));
    uint32_t i = *pos;
    while (i < end && p[i] == END_CODE) ++i;
    // Only padding was left. *pos still moves to the end, which lets the callers' loops finish.
    if (i >= end) {
        *pos = i;
        return 0;
    }
    const uint32_t dc = p[i++];
    // The first halfword holds the block's scale in its top six bits and the DC level in the low
    // ten. The scale applies to the later coefficients, not to DC.
    const int qs = int(dc >> 10);
    // A block whose scale is 0 carries its coefficients as they are: each is doubled, the DC
    // term's table entry is ignored, and they are stored in row order rather than zig-zag.
    const bool raw = qs == 0;
    {
        const int c = sext10(dc), q = qt[0];
        // The quantised DC is moved 8 toward zero, with zero left alone: c = 3 and q = 2 give 96 -
        // 8 = 88, c = -3 gives -88. A zero table entry falls back to plain doubling, c * 32.
        int v = raw || q == 0 ? c * 32 : c * q * 16 + (c < 0 ? 8 : c > 0 ? -8 : 0);
        block[0] = int16_t(clamp_coef(v));
    }
    int k = 0;
    while (i < end) {
        const uint32_t h = p[i++];
        if (h == END_CODE) break;
        // The run counts skipped zeros, so run 0 is the next position and run 2 from position 0
        // lands on 3.
        k += int(h >> 10) + 1;
        // A run past the last position ends the block. Its code has been consumed but stores
        // nothing, and this check also keeps the table and block indices in range.
        if (k > 63) break;
        // In half units, c * q / 8 is floored and an even result made odd toward zero (the DC
        // term above is the same rule: 2 * c * q is even, so it loses one half unit).
        const int c = sext10(h), q = qt[k] * qs;
        // This value stands when q is 0, through a raw block or a zero table entry.
        int v = c * 32;
        if (q != 0) {
            // With c = 3 and q = 16, 48 >> 2 = 12 is even and becomes 11, so v = 88; q = 20 gives
            // 15, already odd, so v = 120. The shift floors, so c = -1 with q = 3 gives -1 and v =
            // -8, while c = 1 gives 0.
            int half = (c * q) >> 2;
            if (half != 0 && (half & 1) == 0) half += half < 0 ? 1 : -1;
            v = half * 8;
        }
        // Both orders map to the transposed layout the transform expects. Position 2 goes to index
        // 16 in a raw block, but to index 1 through the zig-zag table.
        block[raw ? (k & 7) * 8 + (k >> 3) : zigzag_to_linear[k]] = int16_t(clamp_coef(v));
        // A full block ends without needing an end code. If one follows, the next call skips it as
        // padding.
        if (k == 63) break;
    }
    *pos = i;
    return 1;
}

// ---- transform ------------------------------------------------------------------------------
// With block[u * 8 + v] = C[v][u] and scale[y * 8 + v] = S[v][y], both passes are dot products
// of a scale row with a contiguous row: t[y][u] = scale_row(y) . block_row(u), then
// p[y][x] = scale_row(x) . t_row(y). Coefficients carry 4 fraction bits. The console drops low
// bits at every step: pass 1 multiplies by the scale entry >> 3, floors each product by 10 bits
// and the sum by 4 more; pass 2 multiplies by the entry >> 4, floors each product by 7 bits and
// rounds the sum to whole steps with 8 more. This reproduces the console recordings exactly.
namespace {
constexpr int SCALE1_SHIFT = 3, PROD1_SHIFT = 10, SUM1_SHIFT = 4;
constexpr int SCALE2_SHIFT = 4, PROD2_SHIFT = 7, SUM2_SHIFT = 8;
// Half of the final divisor, 128 of 256, so that the last shift rounds to nearest instead of
// flooring.
constexpr int32_t SUM2_ROUND = 1 << (SUM2_SHIFT - 1);
// Right shifts of negative products floor: a product of -1 becomes -1, not 0. The vector form
// shifts arithmetically to match, so a division here would break the equality.
inline int32_t prod1(int32_t s, int32_t c) { return ((s >> SCALE1_SHIFT) * c) >> PROD1_SHIFT; }
inline int32_t prod2(int32_t s, int32_t t) { return ((s >> SCALE2_SHIFT) * t) >> PROD2_SHIFT; }
}  // namespace

// Reference form that the vector transform is checked against. The first pass must finish into t
// before the second writes, because block is both input and output.
extern "C" void idct_block_scalar(int16_t* block, const int16_t* scale) {
    int16_t t[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            int32_t sum = 0;
            for (int v = 0; v < 8; ++v) sum += prod1(scale[y * 8 + v], block[u * 8 + v]);
            // Keeps the low 16 bits, wrapping instead of saturating; idct_block_sse2 does the same
            // before it packs.
            t[y * 8 + u] = int16_t(uint16_t(sum >> SUM1_SHIFT));
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int32_t sum = 0;
            for (int u = 0; u < 8; ++u) sum += prod2(scale[x * 8 + u], t[y * 8 + u]);
            block[y * 8 + x] = int16_t(mdec_wrap9_clamp((sum + SUM2_ROUND) >> SUM2_SHIFT));
        }
}

// Same arithmetic as idct_block_scalar, eight results at a time. block and scale may have any
// alignment, as they are accessed with unaligned loads and stores; t must stay aligned for the
// second pass.
extern "C" void idct_block_sse2(int16_t* block, const int16_t* scale) {
    __m128i st1[8], st2[8];
    for (int i = 0; i < 8; ++i) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scale + i * 8));
        // The entries are shifted before multiplying, and by a different amount for each pass, so
        // each pass needs its own copy of the table.
        st1[i] = _mm_srai_epi16(row, SCALE1_SHIFT);
        st2[i] = _mm_srai_epi16(row, SCALE2_SHIFT);
    }
    const __m128i round = _mm_set1_epi32(SUM2_ROUND);
    // Pass 1: column u of t from block row u; an all-zero row gives zeros without multiplying.
    alignas(16) int16_t t[64];
    for (int u = 0; u < 8; ++u) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + u * 8));
        alignas(16) int16_t col[8];
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(row, _mm_setzero_si128())) == 0xFFFF) {
            std::memset(col, 0, sizeof col);
        } else {
            __m128i lo, hi;
            dot8<PROD1_SHIFT>(st1, row, &lo, &hi);
            lo = _mm_srai_epi32(lo, SUM1_SHIFT);
            hi = _mm_srai_epi32(hi, SUM1_SHIFT);
            // Keep the low 16 bits as a signed value (packs would saturate).
            lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
            hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
            _mm_store_si128(reinterpret_cast<__m128i*>(col), _mm_packs_epi32(lo, hi));
        }
        // A coefficient row produces a column of t. Scattering it here gives the second pass
        // contiguous rows to load.
        for (int y = 0; y < 8; ++y) t[y * 8 + u] = col[y];
    }
    const __m128i lo_clamp = _mm_set1_epi16(-128), hi_clamp = _mm_set1_epi16(127);
    for (int y = 0; y < 8; ++y) {
        const __m128i row = _mm_load_si128(reinterpret_cast<const __m128i*>(t + y * 8));
        __m128i lo, hi;
        dot8<PROD2_SHIFT>(st2, row, &lo, &hi);
        lo = _mm_srai_epi32(_mm_add_epi32(lo, round), SUM2_SHIFT);
        hi = _mm_srai_epi32(_mm_add_epi32(hi, round), SUM2_SHIFT);
        // Only bits 0 to 8 survive, so a sum of 300 turns into -212 and is then clamped to -128,
        // not 127. Wrapping has to come before the clamp. It also leaves values of -256..255,
        // which the pack below cannot saturate.
        lo = _mm_srai_epi32(_mm_slli_epi32(lo, 23), 23);  // 9-bit wrap
        hi = _mm_srai_epi32(_mm_slli_epi32(hi, 23), 23);
        __m128i p = _mm_packs_epi32(lo, hi);
        p = _mm_min_epi16(_mm_max_epi16(p, lo_clamp), hi_clamp);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + y * 8), p);
    }
}

// Requires all coefficients but the first to be zero; others are ignored and overwritten. Only
// column 0 of the intermediate matters, so t has eight entries and just the first entry of each
// scale row is used.
extern "C" void idct_block_dc_only(int16_t* block, const int16_t* scale) {
    const int32_t dc = block[0];
    int16_t t[8];
    for (int y = 0; y < 8; ++y) t[y] = int16_t(uint16_t(prod1(scale[y * 8], dc) >> SUM1_SHIFT));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            block[y * 8 + x] =
                int16_t(mdec_wrap9_clamp((prod2(scale[x * 8], t[y]) + SUM2_ROUND) >> SUM2_SHIFT));
}

// ---- colour ---------------------------------------------------------------------------------

extern "C" void mdec_decode_reset(void) { psx_record_reset(g_mdec_format); }

// Only the low two bits of depth count: 0 and 1 are monochrome at 4 and 8 bits, 2 is 24-bit, 3 is
// 15-bit. Flags may be any nonzero value.
extern "C" void mdec_set_output_format(uint32_t depth, int is_signed, int set_bit15) {
    g_mdec_format.depth = depth & 3;
    g_mdec_format.is_signed = is_signed != 0;
    g_mdec_format.bit15 = set_bit15 != 0;
}

extern "C" uint8_t* emit_rgb_pixel(uint8_t* out, int y, int cr, int cb) { return emit_pixel(out, y, cr, cb); }

namespace {

// R, G, B of 8 pixels as unsigned components (0..255) in 16-bit lanes.
inline void rgb8_sse2(const int16_t* y8, const int16_t* cb4, const int16_t* cr4, int rnd, __m128i* r, __m128i* g,
                      __m128i* b) {
    // Chroma terms on four 32-bit lanes: madd of (c, 1) pairs with (k, rnd) gives k * c + rnd.
    const __m128i one = _mm_set1_epi32(0x00010000);
    // The cast keeps a negative sample from sign-extending into the upper half of its lane. That
    // half must be 0 for the green products and exactly 1 once `one` is ORed in for red and blue.
    const __m128i cr = _mm_setr_epi32(uint16_t(cr4[0]), uint16_t(cr4[1]), uint16_t(cr4[2]), uint16_t(cr4[3]));
    const __m128i cb = _mm_setr_epi32(uint16_t(cb4[0]), uint16_t(cb4[1]), uint16_t(cb4[2]), uint16_t(cb4[3]));
    const __m128i cr1 = _mm_or_si128(cr, one), cb1 = _mm_or_si128(cb, one);
    const __m128i rt = _mm_srai_epi32(_mm_madd_epi16(cr1, _mm_set1_epi32(rnd << 16 | 359)), 8);
    const __m128i bt = _mm_srai_epi32(_mm_madd_epi16(cb1, _mm_set1_epi32(rnd << 16 | 454)), 8);
    // The low bits are cleared from each green product before the two are added: cb = 1 gives -88,
    // masked to -96, and cr = 1 gives -183, masked to -184. Masking the sum instead would give
    // other colours.
    const __m128i gb = _mm_and_si128(_mm_madd_epi16(cb, _mm_set1_epi32(uint16_t(-88))), _mm_set1_epi32(~31));
    const __m128i gr = _mm_and_si128(_mm_madd_epi16(cr, _mm_set1_epi32(uint16_t(-183))), _mm_set1_epi32(~7));
    const __m128i gt = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(gb, gr), _mm_set1_epi32(rnd)), 8);
    // Each chroma term serves two neighbouring pixels.
    auto spread = [](__m128i v) {
        const __m128i p = _mm_packs_epi32(v, v);  // terms are within -256..255
        return _mm_unpacklo_epi16(p, p);
    };
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y8));
    const __m128i lo = _mm_set1_epi16(-128), hi = _mm_set1_epi16(127), bias = _mm_set1_epi16(128);
    auto finish = [&](__m128i term) {
        __m128i v = _mm_add_epi16(y, spread(term));
        // Bright sums wrap to dark: with y = 127, cr = 127 and rnd = 128 the red term is 178, the
        // sum 305 wraps to -207, is clamped to -128 and ends as 0. mdec_colour_pixel does the
        // same.
        v = _mm_srai_epi16(_mm_slli_epi16(v, 7), 7);  // 9-bit wrap
        v = _mm_min_epi16(_mm_max_epi16(v, lo), hi);
        return _mm_add_epi16(v, bias);
    };
    *r = finish(rt);
    *g = finish(gt);
    *b = finish(bt);
}

}  // namespace

// Encodes 8 pixels from eight luma and four samples of each chroma, writing exactly 24 bytes. The
// 128 passed on rounds each chroma term to a whole step.
extern "C" void mdec_encode_row24_sse2(const int16_t* y8, const int16_t* cb4, const int16_t* cr4, uint8_t sign,
                                       uint8_t* out) {
    __m128i rv, gv, bv;
    rgb8_sse2(y8, cb4, cr4, 128, &rv, &gv, &bv);
    const __m128i sg = _mm_set1_epi8(char(sign)), zero = _mm_setzero_si128();
    const __m128i r8 = _mm_xor_si128(_mm_packus_epi16(rv, zero), sg);
    const __m128i g8 = _mm_xor_si128(_mm_packus_epi16(gv, zero), sg);
    const __m128i b8 = _mm_xor_si128(_mm_packus_epi16(bv, zero), sg);
    // One 32-bit word per pixel (R, G, B, 0), then squeezed to three bytes each.
    const __m128i rg = _mm_unpacklo_epi8(r8, g8), b0 = _mm_unpacklo_epi8(b8, zero);
    alignas(16) uint32_t p[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi16(rg, b0));
    _mm_store_si128(reinterpret_cast<__m128i*>(p + 4), _mm_unpackhi_epi16(rg, b0));
    // Each pixel starts three bytes after the last, so pixel 2 is split, two bytes in the first
    // word and one in the second, and pixel 5 one and two. The zero top byte of each p entry is
    // essential, because the next pixel is ORed over it.
    const uint64_t q[3] = {
        uint64_t(p[0]) | uint64_t(p[1]) << 24 | uint64_t(p[2]) << 48,
        uint64_t(p[2]) >> 16 | uint64_t(p[3]) << 8 | uint64_t(p[4]) << 32 | uint64_t(p[5]) << 56,
        uint64_t(p[5]) >> 8 | uint64_t(p[6]) << 16 | uint64_t(p[7]) << 40,
    };
    std::memcpy(out, q, 24);  // host is little-endian
}

extern "C" void mdec_encode_row15_sse2(const int16_t* y8, const int16_t* cb4, const int16_t* cr4, uint16_t xor_mask,
                                       uint16_t or_mask, uint8_t* out) {
    __m128i r, g, b;
    rgb8_sse2(y8, cb4, cr4, 0, &r, &g, &b);
    const __m128i four = _mm_set1_epi16(4), max5 = _mm_set1_epi16(31);
    // Rounds to the nearest 5-bit step; 255 gives 259 >> 3 = 32, which would carry into the next
    // component without the cap at 31.
    auto c5 = [&](__m128i v) { return _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(v, four), 3), max5); };
    __m128i px = _mm_or_si128(c5(r), _mm_or_si128(_mm_slli_epi16(c5(g), 5), _mm_slli_epi16(c5(b), 10)));
    px = _mm_or_si128(_mm_xor_si128(px, _mm_set1_epi16(int16_t(xor_mask))), _mm_set1_epi16(int16_t(or_mask)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), px);
}

// ---- decode command -------------------------------------------------------------------------

void execute_decode() {
    // Runs the whole command in one call: each pass of a loop below decodes one output unit, a
    // block or a macroblock, until the parameters are used up.
    ++g_mdec_counts.mdec_decode_count;
    g_mdec.mdec.units_decoded = g_mdec.mdec.blocks_started = g_mdec.mdec.decode_result = g_mdec.mdec.halfwords_consumed = 0;
    // Output restarts at offset 0, so words of the previous picture that were not read yet are
    // dropped.
    g_mdec.mdec.out_len = g_mdec.mdec.out_pos = g_mdec.mdec.out_words_read = g_mdec.mdec.out_empty_reads = 0;
    const uint32_t total = g_mdec.mdec.param_received;
    g_mdec.mdec.halfwords_given = total;
    mdec_set_output_format(g_mdec.mdec.depth, g_mdec.mdec.is_signed, g_mdec.mdec.set_bit15);
    uint32_t pos = 0;
    alignas(16) int16_t blk[6][64];
    if (g_mdec.mdec.depth <= 1) {
        const uint32_t unit = g_mdec.mdec.depth == 0 ? 32 : 64;
        g_mdec.mdec.decode_result = 1;
        while (pos < total) {
            if (!decode_rle_block(blk[0], g_mdec.mdec.quant_luma, &pos, total)) {
                g_mdec.mdec.decode_result = pos < total ? 4 : 1;
                break;
            }
            // out_buf is read only after this call, since growing may move it. When it fails the
            // unit is not stored and out_len stays, but decoding goes on and the unit is still
            // counted.
            if (mdec_grow_output(g_mdec.mdec.out_len + unit)) {
                emit_mono(g_mdec_buffers.out_buf + g_mdec.mdec.out_len, blk[0]);
                g_mdec.mdec.out_len += unit;
            }
            ++g_mdec.mdec.units_decoded;
        }
        g_mdec.mdec.halfwords_consumed = pos;
        return;
    }
    // 256 pixels at two or three bytes each.
    const uint32_t unit = g_mdec.mdec.depth == 3 ? 512 : 768;
    g_mdec.mdec.decode_result = 1;
    while (pos < total) {
        bool ok = true;
        for (int i = 0; i < 6; ++i) {
            // Blocks arrive as Cr, Cb, then four luma blocks, so the first two use the chroma
            // table.
            const uint8_t* qt = i < 2 ? g_mdec.mdec.quant_chroma : g_mdec.mdec.quant_luma;
            if (!decode_rle_block(blk[i], qt, &pos, total)) {
                // Tells which block was absent: 2 for Cr up to 7 for the last luma block. Trailing
                // padding after a complete macroblock therefore ends with 2, and data that stops
                // after both chroma blocks with 4. The incomplete macroblock is not output.
                g_mdec.mdec.decode_result = uint32_t(i + 2);
                ok = false;
                break;
            }
        }
        if (!ok) break;
        if (mdec_grow_output(g_mdec.mdec.out_len + unit)) {
            const int16_t* y[4] = {blk[2], blk[3], blk[4], blk[5]};
            emit_macroblock(g_mdec_buffers.out_buf + g_mdec.mdec.out_len, blk[0], blk[1], y);
            g_mdec.mdec.out_len += unit;
        }
        ++g_mdec.mdec.units_decoded;
    }
    g_mdec.mdec.halfwords_consumed = pos;
    // Monochrome decodes return earlier and leave this stamp alone; a colour command sets it even
    // if no macroblock was completed.
    g_mdec.mdec_last_color_decode_cycle = int64_t(psx_cycles_count());
}

// ---- start-up self-check --------------------------------------------------------------------

const char* mdec_self_check() {
    // Fixed seeds make the test inputs the same on each start-up.
    uint32_t x = 0xC0FFEE;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    int16_t saved_scale[64];
    std::memcpy(saved_scale, g_mdec.mdec.scale, sizeof saved_scale);
    // Synthetic scale table with entries from -1024 to 1024 in steps of 256. Adding 9 keeps the
    // remainder non-negative: c - r = -7 gives 2, so the entry is -512.
    int16_t table[64];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) table[r * 8 + c] = int16_t(256 * (((c - r) % 9 + 9) % 9) - 1024);
    for (int n = 0; n < 512; ++n) {
        alignas(16) int16_t a[64], b[64];
        // The first eight rounds use a lone DC of 0 to 700, so that the short transform can be
        // compared too. The rest use coefficients over the full int16_t range, wider than the
        // dequantiser's clamp allows.
        if (n < 8) {
            std::memset(a, 0, sizeof a);
            a[0] = int16_t(100 * n);
            // Uses up the 64 draws a random round would take, which keeps the later rounds' inputs
            // independent of this branch.
            for (int i = 0; i < 64; ++i) next();
        } else {
            for (int i = 0; i < 64; ++i) a[i] = int16_t(int32_t(next() >> 16) - 32768);
        }
        std::memcpy(b, a, sizeof a);
        idct_block_sse2(a, table);
        idct_block_scalar(b, table);
        if (std::memcmp(a, b, sizeof a) != 0) return "the vector transform differs from the scalar one";
        if (n < 8) {
            std::memcpy(b, a, sizeof a);
            int16_t c[64] = {};
            c[0] = int16_t(100 * n);
            idct_block_dc_only(c, table);
            if (std::memcmp(a, c, sizeof a) != 0) return "the DC-only transform differs from the full one";
        }
    }
    std::memset(g_mdec.mdec.scale, 0, sizeof g_mdec.mdec.scale);
    x = 0xBADC0DEE;
    // The reference encoder reads the global format, so the loop has to change it. From here on,
    // both ways out restore the format and the scale table.
    const MdecDecodeFormat saved = g_mdec_format;
    // 256 rows are compared with unsigned output, then 64 with signed output.
    for (int row = 0; row < 256 + 64; ++row) {
        const bool sgn = row >= 256;
        int16_t y[8], cb[4], cr[4];
        for (auto& v : y) v = int16_t(int(next() % 255) - 128);
        for (auto& v : cb) v = int16_t(int(next() % 255) - 128);
        for (auto& v : cr) v = int16_t(int(next() % 255) - 128);
        uint8_t fast[24], ref[24];
        mdec_encode_row24_sse2(y, cb, cr, sgn ? 0x80 : 0, fast);
        mdec_set_output_format(2, sgn, 0);
        uint8_t* o = ref;
        // Neighbouring pixels share a chroma sample (i / 2), as in the row encoder.
        for (int i = 0; i < 8; ++i) o = emit_pixel(o, y[i], cr[i / 2], cb[i / 2]);
        if (std::memcmp(fast, ref, sizeof fast) != 0) {
            g_mdec_format = saved;
            std::memcpy(g_mdec.mdec.scale, saved_scale, sizeof saved_scale);
            return "the vector 24-bit encoder differs from the per-pixel one";
        }
    }
    g_mdec_format = saved;
    std::memcpy(g_mdec.mdec.scale, saved_scale, sizeof saved_scale);
    return nullptr;
}
