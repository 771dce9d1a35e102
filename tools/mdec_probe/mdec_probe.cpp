// Experiment tool: decodes the console-recorded MDEC streams with many variants of the
// dequantisation and transform arithmetic and counts how far each lands from the recordings.
// Standalone on purpose (no product code), so a variant can be changed without touching the
// decoder. Usage: mdec_probe <ps1-tests dir> [mode]; modes: grid, grid16, gridodd, offsets, fin,
// misc (variant searches; MB=n limits the frame part), full, chroma, blocks, real8, deq8, cmp,
// terms, classify (where the 24-bit differences come from), planes, pscan (PK=1 / PK2=1: products
// floored before the sum; PK5=1: scale entries pre-shifted per pass, the scan that found the
// console's transform), scored against the Y, Cr, Cb planes recovered from the 24-bit picture.
// The frame score needs no colour model: pixels of a 2x2 group share chroma, so their
// (output - Y) must agree wherever the output is not saturated.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <algorithm>
#include <cmath>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {

// Set first thing in main; slurp and load_png_words put it in front of the relative paths they
// get.
std::string dir;

// A file that cannot be opened gives an empty string and no message.
std::string slurp(const std::string& rel) {
    std::ifstream f(dir + "/" + rel, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Copies byte pairs in the host's order, so a little-endian host is needed for little-endian
// files. An odd last byte is dropped.
std::vector<uint16_t> halfwords(const std::string& b) {
    std::vector<uint16_t> h(b.size() / 2);
    std::memcpy(h.data(), b.data(), h.size() * 2);
    return h;
}

// Collects the bytes of a hex dump in line order. The offset at the start of a line is parsed to
// recognise the line, but it does not place the bytes. A line "0010: 7f 80" adds 0x7F and 0x80.
std::vector<uint8_t> log_bytes(const std::string& rel) {
    std::istringstream in(slurp(rel));
    std::vector<uint8_t> out;
    std::string line;
    while (std::getline(in, line)) {
        unsigned off = 0;
        int used = 0;
        // %n is not counted in sscanf's result, so a number without a colon still returns 1. In
        // that case used stays 0, and this is what tells the line apart from a dump line.
        if (std::sscanf(line.c_str(), " %x:%n", &off, &used) != 1 || used == 0 || line.find("mdec") != std::string::npos)
            continue;
        std::istringstream hex(line.substr(size_t(used)));
        std::string b;
        while (hex >> b) out.push_back(uint8_t(std::stoul(b, nullptr, 16)));
    }
    return out;
}

// Turns a position in the coded scan into row * 8 + column: scan position 2 maps to 8, which is
// row 1, column 0.
const uint8_t zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                            41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                            30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Held in scan order: rle indexes them with the scan position k, not with the natural position it
// writes to.
uint8_t qt_l[64], qt_c[64];
// Extra results of the latest rle call: the block's quantiser scale and whether a coefficient was
// clamped. The next call overwrites them.
int g_qs, g_clamped;
int16_t S[64];  // raw uploaded halfwords, S[freq * 8 + pos]
// Read by idct but not part of Variant, so a nonzero value affects each later decode. That is why
// the scans that set these put them back to zero at the end. With all of them zero, products are
// summed in full.
int g_pk1, g_pk2, g_pr1, g_pr2, g_ss1, g_ss2, g_ts;  // g_ss: scale entry pre-shift; g_ts: t pre-shift  // g_pr: product rounding addend in 32nds of 2^pk  // each product of pass 1 / pass 2 floored by this many bits before the sum

// Moves the ten-bit field to the top of the word and shifts it back down with its sign: 0x1FF
// gives 511, 0x200 gives -512 and 0x3FF gives -1. The upper six bits fall out.
int sext10(uint32_t h) { return int(int32_t(h << 22) >> 22); }

// The probes fill this by position, so a field added or moved in the middle changes the meaning of
// each existing list. Lists with 13 values leave dcb at 0.
struct Variant {
    // The forms 6 to 15 of ac_value return sixteenths whatever e says, while the DC value and the
    // clamp scale by e, so those forms need e = 4.
    int e;           // coefficients carry e extra fraction bits (0..3)
    int acr;         // rounding of c * q * qs / 8
    int sx;          // scale-table entry form
    // The two shifts together must remove the whole scale: 26 bits for two table entries with 13
    // fraction bits, plus e, plus 6 when the entries are used whole (sx = 2). With e = 4 and sx =
    // 2 that is 36, for example 17 + 19.
    int n1, r1;      // pass 1 shift and rounding form
    int n2, r2;
    int div1, div2;  // 0 arithmetic shift, 1 division truncating toward zero
    // 0 keeps the full value between the passes, 1 wraps it to 16 bits and 2 clamps it to 16 bits.
    int tc;          // intermediate reduction
    int order;       // 0 columns first
    // Beyond the two listed forms, 2 wraps to nine bits without a clamp and 3 passes the value
    // through unchanged.
    int fin;         // 0 wrap9+clamp, 1 clamp
    int cl;          // 0 clamp coefficients to 11 bits (scaled), 1 no clamp
    int dcb;         // DC biased half a unit toward zero
};

int p_(int c, int q, int qs) { return c * q * qs; }
// Returns c * q * qs / 8 in units of 1 / 2^e, with acr choosing how the fraction is lost. The
// forms 0 to 5 work on x, which already carries the extra bits; the later ones start again from
// the plain product and scale to sixteenths themselves.
int ac_value(int c, int q, int qs, const Variant& V) {
    const int x = c * q * qs * (1 << V.e);
    switch (V.acr) {
    // Division truncates toward zero and >> floors, so this form and the next part only on
    // negative values. With e = 0 and a product of -30, (-30 + 4) / 8 is -3, but -26 >> 3 is -4.
    case 0: return (x + 4) / 8;
    case 1: return (x + 4) >> 3;
    case 2: return x / 8;
    case 3: return x >> 3;
    case 4: return (x + (x < 0 ? -4 : 4)) / 8;
    case 5: return (x + (x < 0 ? 4 : -4)) / 8;
    // Floors to half units, then moves a quarter unit against the sign of c. A product of 30 gives
    // 7 * 8 - 4 = 52 sixteenths, or 3.25 where the exact value is 3.75.
    case 6: {  // the current decoder (e = 4)
        const int p = c * q * qs;
        return ((p >> 2) * 8 + (c < 0 ? 4 : c > 0 ? -4 : 0));
    }
    case 7: return (p_(c, q, qs) >> 2) * 8;
    case 8: return (p_(c, q, qs) / 4) * 8 + (c < 0 ? 4 : c > 0 ? -4 : 0);
    // A product of 33 gives 4, which is even, so it becomes 3 and the result is 48 sixteenths.
    // Zero is left alone, otherwise empty coefficients would gain a value.
    case 9: {  // whole-unit, made odd toward zero
        int r = p_(c, q, qs) / 8;
        if (r != 0 && (r & 1) == 0) r -= r < 0 ? -1 : 1;
        return r * 16;
    }
    case 10: {  // half-unit, made odd toward zero
        int r = p_(c, q, qs) / 4;
        if (r != 0 && (r & 1) == 0) r -= r < 0 ? -1 : 1;
        return r * 8;
    }
    // No rounding at all: 2p sixteenths is exactly p / 8.
    case 11: return p_(c, q, qs) * 2;
    // A product of 33 floors to 8 half units and becomes 7, or 56 sixteenths. A product of -30
    // floors to -8 and becomes -7. Products 0 to 3 floor to 0 and stay 0, while -1 floors to -1
    // and is already odd.
    case 12: {  // half-unit floor, made odd toward zero
        int r = p_(c, q, qs) >> 2;
        if (r != 0 && (r & 1) == 0) r -= r < 0 ? -1 : 1;
        return r * 8;
    }
    // 2p >> 3 equals p >> 2, so this gives the same numbers as form 12 by another route.
    case 13: {  // half-unit floor, made odd toward zero, from 2p >> 3 computed at 16x
        int r = (2 * p_(c, q, qs)) >> 3;
        if ((r & 1) == 0 && r != 0) r += r < 0 ? 1 : -1;
        return r * 8;
    }
    // The opposite step to form 12: 8 half units become 9, and -8 become -9.
    case 14: {  // half-unit floor, made odd away from zero
        int r = p_(c, q, qs) >> 2;
        if (r != 0 && (r & 1) == 0) r += r < 0 ? -1 : 1;
        return r * 8;
    }
    // Setting the low bit moves an even value up whatever its sign: 8 becomes 9, but -8 becomes
    // -7. So it agrees with form 14 for positive values and with form 12 for negative ones.
    case 15: {  // half-unit floor, forced odd by OR 1
        int r = p_(c, q, qs) >> 2;
        if (r != 0) r |= 1;
        return r * 8;
    }
    default: return 0;
    }
}
// The DC term takes the table entry but not the quantiser scale. With e = 4 and dcb set, c = 10
// and q = 2 give 320 - 8 = 312 sixteenths, or 19.5. With e = 0 half a unit cannot be held and the
// bias comes out as 0.
int dc_value(int c, int q, const Variant& V) {
    if (V.acr == 6) return c * q * 16 + (c < 0 ? 8 : c > 0 ? -8 : 0);
    return c * q * (1 << V.e) + (V.dcb ? (c < 0 ? 1 : c > 0 ? -1 : 0) * (1 << V.e) / 2 : 0);
}
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Decodes one block from h[*pos]; out holds natural-order coefficients.
bool rle(const std::vector<uint16_t>& h, size_t* pos, const uint8_t* qt, const Variant& V, int* coef) {
    // Positions that the runs skip must read as zero, and coef still holds the caller's earlier
    // contents, so it is cleared first.
    std::memset(coef, 0, 64 * sizeof(int));
    size_t i = *pos;
    while (i < h.size() && h[i] == 0xFE00) ++i;
    // The one failing case: the data ends before a DC word. *pos is then left where it was.
    if (i >= h.size()) return false;
    // The first word of a block holds the quantiser scale in its top six bits and the DC value in
    // the low ten.
    const uint16_t d = h[i++];
    const int qs = d >> 10;
    g_qs = qs;
    g_clamped = 0;
    int k = 0;
    int val = dc_value(sext10(d), qt[0], V);
    for (;;) {
        // With a scale of 0 the table is bypassed: the value is the raw ten-bit field of the word
        // just read, doubled. h[i - 1] is the DC word on the first round and a run/level word
        // after that.
        if (qs == 0) val = sext10(h[i - 1]) * 2 * (1 << V.e);
        if (!V.cl) {
            // The limits are those of an 11-bit signed value in the scaled unit; for e = 4 they
            // are -16384 and 16368.
            const int c2 = clamp(val, -0x400 * (1 << V.e), 0x3FF * (1 << V.e));
            g_clamped |= c2 != val;
            val = c2;
        }
        // Blocks with scale 0 are stored in plain order, so the scan table is skipped along with
        // the quantiser.
        coef[qs == 0 ? k : zigzag[k]] = val;
        // A block that fills position 63 ends here without reading an end code. If one follows,
        // the skip loop at the start of the next call passes over it as padding.
        if (k == 63 || i >= h.size()) break;
        const uint16_t n = h[i++];
        if (n == 0xFE00) break;
        // The top six bits count the zeros to skip. From k = 0, the word 0x0805 has run 2 and
        // level 5, so k becomes 3 and the value goes to natural position 16.
        k += (n >> 10) + 1;
        // A run past the end closes the block. The word has been consumed, but its level is
        // dropped.
        if (k > 63) break;
        val = ac_value(sext10(n), qt[k], qs, V);
    }
    *pos = i;
    return true;
}

// Brings a sum down by n bits with a selectable rounding. Forms 1 and 2 part only on exact halves:
// for sum 24 and n = 4, (24 + 8) >> 4 is 2 and (24 + 7) >> 4 is 1.
int64_t shr(int64_t sum, int n, int r, int div) {
    int64_t add = r == 0 ? 0 : r == 1 ? (int64_t(1) << (n - 1)) : r == 2 ? (int64_t(1) << (n - 1)) - 1 : 0;
    if (r == 3) add = sum < 0 ? -(int64_t(1) << (n - 1)) : (int64_t(1) << (n - 1));  // half away from zero
    // Needs n of at least 5. Code 116 means 16/32, which is 1 << (n - 1), the same addend as form
    // 1.
    if (r >= 100) add = int64_t(r - 100) << (n - 5);  // a 32nd of a step
    if (div) return (sum + add) / (int64_t(1) << n);
    return (sum + add) >> n;
}

// Forms 0, 1 and 3 drop three bits of the table entry and differ in rounding: -12 becomes -1, -2
// and -1. Form 2 keeps the entry whole, which makes each pass eight times larger; the callers add
// 6 to the total shift for it.
int sxv(int s, int sx) {
    switch (sx) {
    case 0: return s / 8;
    case 1: return s >> 3;
    case 2: return s;
    case 3: return (s + 4) >> 3;
    default: return s;
    }
}

// Models the width of the store between the passes. 40000 stays as it is under form 0, wraps to
// -25536 under form 1 and becomes 32767 under form 2.
int reduce_t(int64_t v, int m) {
    switch (m) {
    case 0: return int(v);
    case 1: return int(int16_t(uint16_t(v)));
    case 2: return int(clamp(int(v), -32768, 32767));
    default: return int(v);
    }
}

// A separable transform: pass 1 fills t, pass 2 turns it into samples. The table is the same for
// both, read as S[frequency * 8 + position]. The per-product shifts only split n1 and n2 into
// stages; the total of each pass stays n1 or n2, so the variants differ in where fractions are
// lost, not in scale.
void idct(const int* coef, const Variant& V, int* out) {
    int t[64];
    // A[v][u] coefficient matrix (coef natural order v*8+u).
    // columns first: t[y][u] = sum_v S[v][y] A[v][u]; then p[y][x] = sum_u S[u][x] t[y][u]
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            int64_t s = 0;
            for (int v = 0; v < 8; ++v) {
                // For order 1 the coefficients are read transposed here and the samples are
                // written transposed at the end, so the same two loops then do the rows first.
                const int a = V.order == 0 ? coef[v * 8 + u] : coef[u * 8 + v];
                // With g_pk1 = 13, g_ss1 = 3 and n1 = 17, the entry loses 3 bits, the product 10
                // and the sum the last 4. Each product is floored before it is added, so the lost
                // fractions pile up over the eight terms. The rounding addend is applied from 5
                // product bits up, as it counts in 32nds.
                s += (int64_t(sxv(S[v * 8 + y], V.sx) >> g_ss1) * a + (g_pk1 >= 5 ? int64_t(g_pr1) << (g_pk1 - 5) : 0)) >> (g_pk1 - g_ss1);
            }
            t[y * 8 + u] = reduce_t(shr(s, V.n1 - g_pk1, V.r1, V.div1), V.tc);
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int64_t s = 0;
            // As in pass 1, but the stored value can lose g_ts bits as well, so the product shift
            // shrinks by both pre-shifts. The callers must keep g_pk2 - g_ss2 - g_ts from going
            // below zero.
            for (int u = 0; u < 8; ++u) s += (int64_t(sxv(S[u * 8 + x], V.sx) >> g_ss2) * (t[y * 8 + u] >> g_ts) + (g_pk2 >= 5 ? int64_t(g_pr2) << (g_pk2 - 5) : 0)) >> (g_pk2 - g_ss2 - g_ts);
            int64_t p = shr(s, V.n2 - g_pk2, V.r2, V.div2);
            int o;
            // Wraps to nine signed bits before clamping, so a large overshoot changes sign: 200
            // ends as 127, but 300 wraps to -212 and ends as -128.
            if (V.fin == 0) o = clamp(int(int32_t(uint32_t(p) << 23) >> 23), -128, 127);
            else if (V.fin == 1) o = clamp(int(p), -128, 127);
            else if (V.fin == 2) o = int(int32_t(uint32_t(p) << 23) >> 23);
            else o = int(p);
            // order 1 computes the transpose
            if (V.order == 0) out[y * 8 + x] = o;
            else out[x * 8 + y] = o;
        }
}

// Decodes the first block with the luma table and counts the samples that differ from the recorded
// bytes; want needs at least 64 of them. *maxd receives the largest single difference.
int score8(const std::vector<uint16_t>& in, const std::vector<uint8_t>& want, const Variant& V, int* maxd) {
    size_t pos = 0;
    int coef[64], px[64];
    rle(in, &pos, qt_l, V, coef);
    idct(coef, V, px);
    int bad = 0;
    *maxd = 0;
    for (int i = 0; i < 64; ++i) {
        // The transform gives signed samples and the recording unsigned ones, hence the 128.
        const int d = std::abs(int(uint8_t(px[i] + 128)) - int(want[i]));
        bad += d != 0;
        if (d > *maxd) *maxd = d;
    }
    return bad;
}


// ---- frame ------------------------------------------------------------------------------
// 24-bit frame bytes as the console wrote them, seen through the 15-bit picture: a byte at an
// odd offset lost its bit 7 (bit 15 of the VRAM word).
struct FrameRef {
    std::vector<uint8_t> byte;   // 240 lines x 960 bytes
    std::vector<uint8_t> mask;   // 0xFF known fully, 0x7F low bits only
} ref24;
// The whole coded frame; decode_frame starts again from its beginning on each call.
std::vector<uint16_t> frame_in;

bool load_png_words(const std::string& rel, std::vector<uint16_t>* words) {
    int w, h, n;
    unsigned char* d = stbi_load((dir + "/" + rel).c_str(), &w, &h, &n, 3);
    // The picture has to be a full 1024 x 512 dump of video memory, as the callers index it with
    // 1024 words to a line.
    if (!d || w != 1024 || h != 512) return false;
    words->assign(1024 * 512, 0);
    int odd = 0;
    for (int i = 0; i < 1024 * 512; ++i) {
        const int r = d[i * 3], g = d[i * 3 + 1], b = d[i * 3 + 2];
        // Gathers the low bits that the packing below throws away. If one is set, the picture was
        // not a plain 5-bit expansion; this is reported, but the load still succeeds.
        odd |= (r & 7) | (g & 7) | (b & 7);
        (*words)[i] = uint16_t(r >> 3 | (g >> 3) << 5 | (b >> 3) << 10);
    }
    if (odd) std::fprintf(stderr, "%s: low bits not zero\n", rel.c_str());
    stbi_image_free(d);
    return true;
}

// Decoded planes of the frame under one variant: Y 320x240, chroma 160x120 (after the transform).
std::vector<int> fy, fcr, fcb;
// Statistics taken while a block is decoded: nz counts nonzero coefficients and maxc is the
// largest magnitude, in the variant's scaled unit. Entries follow stream order, so luma block q of
// macroblock m is at m * 6 + 2 + q.
struct BlockInfo { int qs, nz, maxc, hit63, clamped; int coef[64]; };
std::vector<BlockInfo> binfo;  // per block of the frame, 6 per macroblock


// Decodes the first mbs macroblocks into the shared planes and binfo, replacing what the last call
// left there. The scoring code reads these globals, so it has to run before the next decode. The
// frame has 20 x 15 macroblocks; parts not decoded stay zero, also after an early false when the
// data runs out.
bool decode_frame(const Variant& V, int mbs = 300) {
    fy.assign(320 * 240, 0);
    fcr.assign(160 * 120, 0);
    fcb.assign(160 * 120, 0);
    binfo.clear();
    size_t pos = 0;
    for (int m = 0; m < mbs; ++m) {
        // Macroblocks run down the columns, 15 to each: m = 17 is column 1, row 2, with its top
        // left pixel at (16, 32).
        const int mx = m / 15, my = m % 15;
        int blk[6][64];
        for (int b = 0; b < 6; ++b) {
            int coef[64];
            // The stream holds Cr, Cb and then four luma blocks, so the first two take the chroma
            // table.
            if (!rle(frame_in, &pos, b < 2 ? qt_c : qt_l, V, coef)) return false;
            // g_qs and g_clamped must be copied now, as the next rle call replaces them.
            BlockInfo bi{g_qs, 0, 0, 0, g_clamped, {}};
            for (int n = 0; n < 64; ++n) {
                bi.coef[n] = coef[n];
                bi.nz += coef[n] != 0;
                bi.maxc = std::max(bi.maxc, std::abs(coef[n]));
            }
            binfo.push_back(bi);
            idct(coef, V, blk[b]);
        }
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) {
                fcr[(my * 8 + i) * 160 + mx * 8 + j] = blk[0][i * 8 + j];
                fcb[(my * 8 + i) * 160 + mx * 8 + j] = blk[1][i * 8 + j];
            }
        // Bit 0 of q selects the right half and bit 1 the lower half, so q = 2 is the lower left
        // block.
        for (int q = 0; q < 4; ++q)
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 8; ++j)
                    fy[(my * 16 + (q >> 1) * 8 + i) * 320 + mx * 16 + (q & 1) * 8 + j] = blk[2 + q][i * 8 + j];
    }
    return true;
}

// Luma check independent of the colour formula: the four pixels of a 2x2 group share chroma, so
// (output - Y) must agree between them wherever the output is not saturated.
std::vector<int> group_bad(160 * 120);
// Returns the number of group and channel pairs that disagree, so one group can add up to 3.
// group_bad keeps the same count per group until the next call. It reads fy, so the variant must
// have been decoded first, with at least as many macroblocks.
int luma_inconsistency(int mbs = 300) {
    int bad = 0;
    std::fill(group_bad.begin(), group_bad.end(), 0);
    // Groups whose macroblock lies beyond the first mbs are passed over, using the same
    // column-first numbering as decode_frame. Their planes are still zero and would count as
    // errors.
    for (int gy = 0; gy < 120; ++gy)
        for (int gx = 0; gx < 160; ++gx)
            if ((gx / 8) * 15 + gy / 8 < mbs)
            for (int c = 0; c < 3; ++c) {
                bool have = false;
                int first = 0, fmask = 0xFF;
                bool groupbad = false;
                for (int p = 0; p < 4; ++p) {
                    const int x = gx * 2 + (p & 1), y = gy * 2 + (p >> 1);
                    const size_t bi = size_t(y) * 960 + size_t(x) * 3 + size_t(c);
                    const int mask = ref24.mask[bi], v = ref24.byte[bi];
                    // saturation: 0 or 255 (with unknown bit 7, 0x00 / 0x7F are suspect)
                    if (mask == 0xFF ? (v == 0 || v == 255) : (v == 0 || v == 0x7F)) continue;
                    // What is left after taking out the luma is the chroma share of this channel,
                    // which should be one value for the whole group.
                    const int d = v - 128 - fy[size_t(y) * 320 + size_t(x)];
                    if (!have) {
                        have = true;
                        first = d;
                        fmask = mask;
                    } else {
                        // Only bits known in both bytes may be compared. If d is 130 and first is
                        // 2, the difference of 128 counts under mask 0xFF but vanishes under 0x7F.
                        const int m = mask & fmask;
                        if (((d - first) & m) != 0) groupbad = true;
                        // With DBG set, prints the mismatches of the top left macroblock, which
                        // spans 8 x 8 groups.
                        if (getenv("DBG") && gx < 8 && gy < 8 && groupbad) std::printf("g%d,%d c%d p%d d %d first %d m %x\n", gx, gy, c, p, d, first, m);
                    }
                }
                bad += groupbad;
                group_bad[gy * 160 + gx] += groupbad;
            }
    return bad;
}

}  // namespace


// Loads the tables, streams and reference pictures, prints three baseline reports, then runs the
// block of the chosen mode. Without a second argument the mode is "list", which matches no block,
// so the baselines are all that is printed.
int main(int argc, char** argv) {
    dir = argc > 1 ? argv[1] : "../shared/testdata/ps1-tests";
    const std::string mode = argc > 2 ? argv[2] : "list";
    if (getenv("PKD")) std::sscanf(getenv("PKD"), "%d,%d", &g_pk1, &g_pk2);  // product floors for the fixed-variant modes
    const std::string q = slurp("common/mdec/quant.bin");
    // The file holds the luma table first and the chroma table in the next 64 bytes.
    std::memcpy(qt_l, q.data(), 64);
    std::memcpy(qt_c, q.data() + 64, 64);
    const auto sc = halfwords(slurp("common/mdec/idct.bin"));
    for (int i = 0; i < 64; ++i) S[i] = int16_t(sc[i]);
    const auto heart = halfwords(slurp("mdec/8bit/heart.mdec"));
    const auto want8 = log_bytes("mdec/8bit/psx.log");
    frame_in = halfwords(slurp("mdec/frame/sunset.mdec"));
    std::vector<uint16_t> vram;
    if (!load_png_words("mdec/frame/vram-24bit.png", &vram)) return 1;
    ref24.byte.assign(240 * 960, 0);
    ref24.mask.assign(240 * 960, 0);
    for (int y = 0; y < 240; ++y)
        for (int b = 0; b < 960; ++b) {
            // The 24-bit picture packs two bytes into each video memory word, low byte first. Byte
            // 5 of a line is the high half of word 2, whose top bit is not in the picture, so it
            // is cleared here and left out of the mask.
            const uint16_t w = vram[size_t(y) * 1024 + size_t(b / 2)];
            ref24.byte[size_t(y) * 960 + size_t(b)] = uint8_t(b & 1 ? (w >> 8) & 0x7F : w & 0xFF);
            ref24.mask[size_t(y) * 960 + size_t(b)] = b & 1 ? 0x7F : 0xFF;
        }
    // The luma count is taken in the printf arguments, after decode_frame has filled the planes
    // for this variant.
    auto report = [&](const char* name, const Variant& V) {
        int md = 0;
        const int b8 = score8(heart, want8, V, &md);
        decode_frame(V);
        std::printf("%-28s 8bit bad %2d max %d | luma groups bad %6d\n", name, b8, md, luma_inconsistency());
    };
    //                      e acr sx n1 r1 n2 r2 d1 d2 tc or fin cl
    report("current", {4, 6, 1, 15, 1, 15, 1, 0, 0, 1, 0, 0, 0});
    report("spx 0xFFF>>13 x2", {0, 0, 0, 13, 2, 13, 2, 0, 0, 0, 0, 0, 0});
    report("spx half>>13 x2", {0, 0, 0, 13, 1, 13, 1, 0, 0, 0, 0, 0, 0});
    if (mode == "real8") {
        // Real-valued decode of the 8-bit block: exact dequantisation, exact table products.
        size_t i = 0;
        // Follows the same run and level steps as rle, but in floating point and without a clamp,
        // so no fraction is lost.
        double coef[64] = {};
        const uint16_t d = heart[i++];
        const int qs = d >> 10;
        coef[0] = sext10(d) * qt_l[0];
        int k = 0;
        while (i < heart.size()) {
            const uint16_t n = heart[i++];
            if (n == 0xFE00) break;
            k += (n >> 10) + 1;
            if (k > 63) break;
            coef[zigzag[k]] = sext10(n) * qt_l[k] * qs / 8.0;
        }
        // A fixed-point variant of the same block, printed beside the real-valued result for
        // comparison.
        Variant C{0, 0, 0, 13, 2, 13, 2, 0, 0, 0, 0, 0, 0};
        size_t pos = 0;
        int ic[64], px[64];
        rle(heart, &pos, qt_l, C, ic);
        idct(ic, C, px);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                double s = 0;
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u) s += S[v * 8 + y] / 8.0 * coef[v * 8 + u] * (S[u * 8 + x] / 8.0);
                // 67108864 is 2^26, the scale of two table entries with 13 fraction bits each,
                // once their low three bits have been divided off.
                s /= 67108864.0;
                // Three numbers per sample: the real-valued result, the recorded one and the
                // fixed-point one, all signed.
                std::printf("%8.3f/%4d/%4d ", s, int(want8[y * 8 + x]) - 128, px[y*8+x]);
            }
            std::printf("\n");
        }
        for (int n = 0; n < 64; ++n) std::printf("%d%c", ic[n], n % 8 == 7 ? '\n' : ' ');
    }
    if (mode == "deq8") {
        // Real-valued transform over integer-rounded dequantised coefficients: which rounding of
        // c * q * qs / 8 leaves every unsaturated output within half a step of the console?
        auto fl = [](double v) { return std::floor(v); };
        auto tr = [](double v) { return std::trunc(v); };
        // Each form takes the product c * q * qs and returns its idea of product / 8 in whole
        // units, as a double so that half and quarter units survive.
        struct F { const char* name; double (*f)(int); };
        static const F forms[] = {
            {"(p+4)/8 trunc", [](int p) { return double((p + 4) / 8); }},
            {"(p+4)>>3", [](int p) { return double((p + 4) >> 3); }},
            {"p/8 trunc", [](int p) { return double(p / 8); }},
            {"p>>3", [](int p) { return double(p >> 3); }},
            {"round away", [](int p) { return double((p + (p < 0 ? -4 : 4)) / 8); }},
            {"exact", [](int p) { return p / 8.0; }},
            {"(p>>2)/2", [](int p) { return (p >> 2) / 2.0; }},
            {"(p/4)/2 trunc", [](int p) { return (p / 4) / 2.0; }},
            {"(p>>1)/4", [](int p) { return (p >> 1) / 4.0; }},
            {"(p/2)/4", [](int p) { return (p / 2) / 4.0; }},
            {"current", [](int p) { return ((p >> 2) * 8 + (p < 0 ? 4 : p > 0 ? -4 : 0)) / 16.0; }},
            {"((p+2)>>2)/2", [](int p) { return ((p + 2) >> 2) / 2.0; }},
            {"((p+1)>>1)/4", [](int p) { return ((p + 1) >> 1) / 4.0; }},
            {"((p+2)/4)/2 tr", [](int p) { return ((p + 2) / 4) / 2.0; }},
            {"((p+3)>>3)", [](int p) { return double((p + 3) >> 3); }},
        };
        (void)fl; (void)tr;
        for (const auto& f : forms) {
            size_t i = 0;
            double coef[64] = {};
            const uint16_t d = heart[i++];
            const int qs = d >> 10;
            coef[0] = sext10(d) * qt_l[0];
            int k = 0;
            while (i < heart.size()) {
                const uint16_t n = heart[i++];
                if (n == 0xFE00) break;
                k += (n >> 10) + 1;
                if (k > 63) break;
                coef[zigzag[k]] = f.f(sext10(n) * qt_l[k] * qs);
            }
            double worst = 0;
            int over = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    double s = 0;
                    for (int v = 0; v < 8; ++v)
                        for (int u = 0; u < 8; ++u) s += S[v * 8 + y] / 8.0 * coef[v * 8 + u] * (S[u * 8 + x] / 8.0);
                    s /= 67108864.0;
                    const int w = int(want8[y * 8 + x]) - 128;
                    // A sample at either limit may have been clamped, so its distance from the
                    // real value says nothing about rounding.
                    if (w == -128 || w == 127) continue;
                    const double e = std::fabs(s - w);
                    worst = std::max(worst, e);
                    // If the final step rounds to nearest, correct coefficients leave each sample
                    // within 0.5 of the recording; a larger error counts against the form.
                    over += e > 0.5;
                }
            std::printf("%-16s worst %.3f over-half %d\n", f.name, worst, over);
            // Naming a form as the third argument also prints its signed error for each sample,
            // with a dot where the recording is at a limit.
            if (argc > 3 && std::string(argv[3]) == f.name)
                for (int y = 0; y < 8; ++y) {
                    for (int x = 0; x < 8; ++x) {
                        double s = 0;
                        for (int v = 0; v < 8; ++v)
                            for (int u = 0; u < 8; ++u) s += S[v * 8 + y] / 8.0 * coef[v * 8 + u] * (S[u * 8 + x] / 8.0);
                        s /= 67108864.0;
                        const int w = int(want8[y * 8 + x]) - 128;
                        if (w == -128 || w == 127) std::printf("   .    ");
                        else std::printf("%7.3f ", w - s);
                    }
                    std::printf("\n");
                }
        }
    }
    if (mode == "chroma") {
        decode_frame(Variant{4, 12, 2, 17, 0, 19, 1, 0, 0, 0, 0, 0, 0, 1});
        // Tries four rounding addends against four ways of cutting the green products: bit 0 of gm
        // clears the low five bits of the Cb product, bit 1 the low three bits of the Cr product.
        for (int rnd : {0, 64, 127, 128})
            for (int gm = 0; gm < 4; ++gm) {
                const int mb = gm & 1 ? ~31 : ~0, mr = gm & 2 ? ~7 : ~0;
                int bad = 0;
                for (int y = 0; y < 240; ++y)
                    for (int x = 0; x < 320; ++x) {
                        const int Y = fy[y * 320 + x], cr = fcr[(y / 2) * 160 + x / 2], cb = fcb[(y / 2) * 160 + x / 2];
                        // The same wrap to nine bits and clamp that idct applies for fin = 0, used
                        // here on the colour sums.
                        auto w9 = [](int v) { v = int(int32_t(uint32_t(v) << 23) >> 23); return v < -128 ? -128 : v > 127 ? 127 : v; };
                        const int c3[3] = {w9(Y + ((359 * cr + rnd) >> 8)) + 128, w9(Y + ((((-88 * cb) & mb) + ((-183 * cr) & mr) + rnd) >> 8)) + 128,
                                           w9(Y + ((454 * cb + rnd) >> 8)) + 128};
                        for (int c = 0; c < 3; ++c) {
                            const size_t bi = size_t(y) * 960 + size_t(x) * 3 + size_t(c);
                            // The xor marks differing bits, and the mask drops bit 7 where the
                            // reference does not have it.
                            bad += ((c3[c] ^ ref24.byte[bi]) & ref24.mask[bi]) != 0;
                        }
                    }
                std::printf("rnd %3d gmask %d: bad bytes %d\n", rnd, gm, bad);
            }
    }
    if (mode == "terms") {
        // Observed chroma term (output - 128 - Y) of every unsaturated, fully known byte, tabled
        // against our chroma value: a single-valued table means our chroma planes are right.
        decode_frame(Variant{4, 12, 2, 17, 0, 19, 1, 0, 0, 0, 0, 0, 0, 1});
        const int ch = argc > 3 ? atoi(argv[3]) : 0;  // 0 R vs Cr, 2 B vs Cb
        // One row for each chroma value, offset by 128, and one column for each term, offset by
        // 300. The term lies between -254 and 254, so it stays inside the 600 columns.
        std::vector<std::vector<int>> hist(256, std::vector<int>(600, 0));
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const size_t bi = size_t(y) * 960 + size_t(x) * 3 + size_t(ch);
                // For channels 0 and 2 a fully known byte falls on even x only, so half of the
                // pixels feed the table.
                if (ref24.mask[bi] != 0xFF) continue;
                const int v = ref24.byte[bi];
                if (v == 0 || v == 255) continue;
                const int Y = fy[y * 320 + x];
                const int c = ch == 0 ? fcr[(y / 2) * 160 + x / 2] : fcb[(y / 2) * 160 + x / 2];
                hist[size_t(c + 128)][size_t(v - 128 - Y + 300)]++;
            }
        for (int c = 0; c < 256; ++c) {
            std::string line;
            // Prints the terms seen for one chroma value as term:count. Several terms in one row
            // mean that this chroma value does not settle the output by itself.
            for (int t = 0; t < 600; ++t)
                if (hist[size_t(c)][size_t(t)]) line += " " + std::to_string(t - 300) + ":" + std::to_string(hist[size_t(c)][size_t(t)]);
            if (!line.empty()) std::printf("c %4d ->%s\n", c - 128, line.c_str());
        }
    }
    if (mode == "classify") {
        // Splits the 24-bit byte differences into luma-like (one pixel, all channels alike) and
        // chroma-like (all four pixels of a group, one channel) patterns.
        decode_frame(Variant{4, 12, 2, 17, 0, 19, 1, 0, 0, 0, 0, 0, 0, 1});
        auto w9 = [](int v) { v = int(int32_t(uint32_t(v) << 23) >> 23); return v < -128 ? -128 : v > 127 ? 127 : v; };
        std::vector<int> d(320 * 240 * 3, 0);
        int bad = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const int Y = fy[y * 320 + x], cr = fcr[(y / 2) * 160 + x / 2], cb = fcb[(y / 2) * 160 + x / 2];
                // With Y = 10, Cr = 20 and Cb = -5, red is 10 + (7308 >> 8) = 38, stored as 166.
                // For green the products 440 and -3660 are cut to 416 and -3664, so it is 10 +
                // (-3120 >> 8) = -3, stored as 125. Negative sums are floored, not truncated.
                const int c3[3] = {w9(Y + ((359 * cr + 128) >> 8)) + 128, w9(Y + ((((-88 * cb) & ~31) + ((-183 * cr) & ~7) + 128) >> 8)) + 128,
                                   w9(Y + ((454 * cb + 128) >> 8)) + 128};
                for (int c = 0; c < 3; ++c) {
                    const size_t bi = size_t(y) * 960 + size_t(x) * 3 + size_t(c);
                    int dd = c3[c] - ref24.byte[bi];
                    // With bit 7 unknown the difference holds modulo 128. Shifting up by one,
                    // taking the sign and shifting back gives the nearest signed value: 127
                    // becomes -1 and 128 becomes 0.
                    if (ref24.mask[bi] != 0xFF) dd = int(int8_t(uint8_t(dd << 1))) >> 1;
                    d[(size_t(y) * 320 + size_t(x)) * 3 + size_t(c)] = dd;
                    bad += dd != 0;
                }
            }
        std::printf("bad bytes %d\n", bad);
        // Per group and channel: how many of the four pixels differ.
        int pat[3][5] = {};
        int lumalike = 0, lone = 0;
        for (int gy = 0; gy < 120; ++gy)
            for (int gx = 0; gx < 160; ++gx)
                for (int c = 0; c < 3; ++c) {
                    int n = 0;
                    // Counts the pixels of the group that are off in this channel. Four points to
                    // the shared chroma value, one to a single luma value.
                    for (int p = 0; p < 4; ++p) n += d[(size_t(gy * 2 + (p >> 1)) * 320 + size_t(gx * 2 + (p & 1))) * 3 + size_t(c)] != 0;
                    pat[c][n]++;
                }
        for (int i = 0; i < 320 * 240; ++i) {
            const int a = d[size_t(i) * 3], b = d[size_t(i) * 3 + 1], e = d[size_t(i) * 3 + 2];
            // An equal error in the three channels fits a wrong luma value, since luma is added to
            // each of them. An error in just one channel is counted apart.
            if (a && a == b && b == e) ++lumalike;
            else if ((a != 0) + (b != 0) + (e != 0) == 1) ++lone;
        }
        for (int c = 0; c < 3; ++c) std::printf("ch %d: groups with 0..4 pixels off: %d %d %d %d %d\n", c, pat[c][0], pat[c][1], pat[c][2], pat[c][3], pat[c][4]);
        std::printf("pixels off alike in all 3 channels %d, off in one channel only %d\n", lumalike, lone);
        // A third argument lists each group that has an error, with its chroma pair, the four luma
        // values and the three channel differences per pixel.
        if (argc > 3)
            for (int gy = 0; gy < 120; ++gy)
                for (int gx = 0; gx < 160; ++gx) {
                    int any = 0;
                    for (int p = 0; p < 4; ++p)
                        for (int c = 0; c < 3; ++c) any |= d[(size_t(gy * 2 + (p >> 1)) * 320 + size_t(gx * 2 + (p & 1))) * 3 + size_t(c)];
                    if (!any) continue;
                    std::printf("g %3d,%3d cr %4d cb %4d:", gx, gy, fcr[gy * 160 + gx], fcb[gy * 160 + gx]);
                    for (int p = 0; p < 4; ++p) {
                        const size_t i = size_t(gy * 2 + (p >> 1)) * 320 + size_t(gx * 2 + (p & 1));
                        std::printf("  Y%4d %+d%+d%+d", fy[i], d[i * 3], d[i * 3 + 1], d[i * 3 + 2]);
                    }
                    std::printf("\n");
                }
    }
    if (mode == "colours") {
        // Alternative fixed-point colour conversions: how many groups each leaves unexplained and
        // how many plane corrections it needs (fewer is better; the transform held fixed).
        decode_frame(Variant{4, 12, 2, 17, 0, 19, 1, 0, 0, 0, 0, 0, 0, 1});
        auto w9 = [](int v) { v = int(int32_t(uint32_t(v) << 23) >> 23); return v < -128 ? -128 : v > 127 ? 127 : v; };
        // Factors are in units of 1 / 2^sh, and rnd is added before that shift. mgb and mgr cut
        // the low bits of the two green products. The masks scale with sh: clearing 5 bits at
        // 1/256 matches 7 bits at 1/1024 and 9 bits at 1/4096.
        struct Form { const char* name; int kr, kgb, kgr, kb, sh, rnd, mgb, mgr; };
        const Form forms[] = {
            {"current 1/256 masks", 359, -88, -183, 454, 8, 128, ~31, ~7},
            {"1/256 no masks", 359, -88, -183, 454, 8, 128, ~0, ~0},
            {"1/256 0x166", 358, -88, -183, 454, 8, 128, ~31, ~7},
            {"1/256 453", 359, -88, -183, 453, 8, 128, ~31, ~7},
            {"1/256 -87 -182", 359, -87, -182, 454, 8, 128, ~31, ~7},
            {"1/256 truncated", 359, -88, -183, 454, 8, 0, ~31, ~7},
            {"1/256 rnd 127", 359, -88, -183, 454, 8, 127, ~31, ~7},
            {"1/1024", 1436, -352, -731, 1815, 10, 512, ~0, ~0},
            {"1/1024 masks", 1436, -352, -731, 1815, 10, 512, ~127, ~31},
            {"1/4096", 5743, -1408, -2925, 7258, 12, 2048, ~0, ~0},
            {"1/4096 masks", 5743, -1408, -2925, 7258, 12, 2048, ~511, ~127},
            {"1/128", 179, -44, -91, 227, 7, 64, ~0, ~0},
        };
        for (const Form& f : forms) {
            // True when the form reproduces the known bits of the three bytes of this pixel from
            // the given Y, Cr and Cb.
            auto match = [&](int x, int y, int Y, int cr, int cb) {
                const int r = 1 << (f.sh - 1);
                (void)r;
                const int c3[3] = {w9(Y + ((f.kr * cr + f.rnd) >> f.sh)) + 128,
                                   w9(Y + ((((f.kgb * cb) & f.mgb) + ((f.kgr * cr) & f.mgr) + f.rnd) >> f.sh)) + 128,
                                   w9(Y + ((f.kb * cb + f.rnd) >> f.sh)) + 128};
                for (int c = 0; c < 3; ++c) {
                    const size_t bi = size_t(y) * 960 + size_t(x) * 3 + size_t(c);
                    if (((c3[c] ^ ref24.byte[bi]) & ref24.mask[bi]) != 0) return false;
                }
                return true;
            };
            int unexplained = 0, corr = 0;
            for (int gy = 0; gy < 120; ++gy)
                for (int gx = 0; gx < 160; ++gx) {
                    const int cr0 = fcr[gy * 160 + gx], cb0 = fcb[gy * 160 + gx];
                    int best = 1 << 30;
                    // Tries 49 chroma shifts for the group, and for each pixel the smallest luma
                    // shift that fits. One chroma step costs 4, as much as moving all four luma
                    // values by one.
                    for (int dcr = -3; dcr <= 3; ++dcr)
                        for (int dcb = -3; dcb <= 3; ++dcb) {
                            int cost = (std::abs(dcr) + std::abs(dcb)) * 4;
                            bool ok = true;
                            for (int p = 0; p < 4 && ok; ++p) {
                                const int x = gx * 2 + (p & 1), y = gy * 2 + (p >> 1);
                                // 99 stands for no match within three steps. One pixel without a
                                // match rules out the whole chroma shift, since the group shares
                                // it.
                                int found = 99;
                                for (int dy = -3; dy <= 3; ++dy)
                                    if (match(x, y, fy[y * 320 + x] + dy, cr0 + dcr, cb0 + dcb) && std::abs(dy) < std::abs(found)) found = dy;
                                if (found == 99) ok = false;
                                else cost += std::abs(found);
                            }
                            if (ok && cost < best) best = cost;
                        }
                    // best keeps its start value when no chroma shift fits the four pixels; such
                    // groups are counted and add nothing to the cost.
                    if (best == 1 << 30) ++unexplained;
                    else corr += best;
                }
            std::printf("%-22s unexplained groups %5d, correction cost %d\n", f.name, unexplained, corr);
        }
    }
    if (mode == "planes" || mode == "pscan") {
        // Recovers the console's Y, Cr and Cb planes from the 24-bit picture: per 2x2 group the
        // smallest change of our chroma pair and per-pixel luma that reproduces every known bit
        // (the colour formula held fixed), then scores transform variants value by value.
        decode_frame(Variant{4, 12, 2, 17, 0, 19, 1, 0, 0, 0, 0, 0, 0, 1});
        auto w9 = [](int v) { v = int(int32_t(uint32_t(v) << 23) >> 23); return v < -128 ? -128 : v > 127 ? 127 : v; };
        auto match = [&](int x, int y, int Y, int cr, int cb) {
            const int c3[3] = {w9(Y + ((359 * cr + 128) >> 8)) + 128, w9(Y + ((((-88 * cb) & ~31) + ((-183 * cr) & ~7) + 128) >> 8)) + 128,
                               w9(Y + ((454 * cb + 128) >> 8)) + 128};
            for (int c = 0; c < 3; ++c) {
                const size_t bi = size_t(y) * 960 + size_t(x) * 3 + size_t(c);
                if (((c3[c] ^ ref24.byte[bi]) & ref24.mask[bi]) != 0) return false;
            }
            return true;
        };
        // 999 marks a value that could not be settled. It lies far outside the range of real
        // samples, and the scoring below skips it.
        std::vector<int> ty(320 * 240, 999), tcr(160 * 120, 999), tcb(160 * 120, 999);
        int unexplained = 0, nchroma = 0, nluma = 0;
        for (int gy = 0; gy < 120; ++gy)
            for (int gx = 0; gx < 160; ++gx) {
                const int cr0 = fcr[gy * 160 + gx], cb0 = fcb[gy * 160 + gx];
                // ways counts the chroma shifts that tie for the lowest cost, and yamb marks
                // pixels where more than one luma value fits under the best shift.
                int best = 1 << 30, ways = 0, bcr = 0, bcb = 0, bdy[4] = {};
                bool yamb[4] = {};
                for (int dcr = -3; dcr <= 3; ++dcr)
                    for (int dcb = -3; dcb <= 3; ++dcb) {
                        int cost = (std::abs(dcr) + std::abs(dcb)) * 4;
                        int dys[4];
                        bool amb[4];
                        bool ok = true;
                        for (int p = 0; p < 4 && ok; ++p) {
                            const int x = gx * 2 + (p & 1), y = gy * 2 + (p >> 1);
                            const int Y0 = fy[y * 320 + x];
                            int found = 99, n = 0;
                            for (int dy = -3; dy <= 3; ++dy)
                                if (match(x, y, Y0 + dy, cr0 + dcr, cb0 + dcb)) {
                                    ++n;
                                    if (std::abs(dy) < std::abs(found)) found = dy;
                                }
                            if (!n) ok = false;
                            dys[p] = found;
                            amb[p] = n > 1;
                            cost += ok ? std::abs(found) : 0;
                        }
                        if (!ok) continue;
                        if (cost < best) {
                            best = cost, ways = 1, bcr = dcr, bcb = dcb;
                            std::memcpy(bdy, dys, sizeof dys);
                            std::memcpy(yamb, amb, sizeof amb);
                        } else if (cost == best) ++ways;
                    }
                if (best == 1 << 30) { ++unexplained; continue; }
                // A tie means the picture cannot tell the chroma pairs apart, so the group stays
                // unknown and does not count for or against a variant.
                if (ways == 1) {
                    tcr[gy * 160 + gx] = cr0 + bcr;
                    tcb[gy * 160 + gx] = cb0 + bcb;
                    nchroma += (bcr != 0) + (bcb != 0);
                }
                for (int p = 0; p < 4; ++p) {
                    const int x = gx * 2 + (p & 1), y = gy * 2 + (p >> 1);
                    // A luma value is accepted only if the chroma pair is settled and exactly one
                    // luma value reproduces the pixel.
                    if (!yamb[p] && ways == 1) {
                        ty[y * 320 + x] = fy[y * 320 + x] + bdy[p];
                        nluma += bdy[p] != 0;
                    }
                }
            }
        int ky = 0, kc = 0;
        for (int v : ty) ky += v != 999;
        // Cr and Cb are settled together, so counting the known Cr values gives the number of
        // known pairs.
        for (int v : tcr) kc += v != 999;
        std::printf("groups unexplained %d; known Y %d, chroma %d; our chroma values off %d, luma values off %d\n", unexplained, ky, kc, nchroma, nluma);
        // Overwrites fy, fcr and fcb with the variant under test, while ty, tcr and tcb keep the
        // recovered planes. The recovery above therefore has to be finished before the first call.
        auto score = [&](const Variant& V, int* by, int* bc, int* b8) {
            int md;
            *b8 = score8(heart, want8, V, &md);
            decode_frame(V);
            *by = *bc = 0;
            for (int i = 0; i < 320 * 240; ++i) *by += ty[size_t(i)] != 999 && ty[size_t(i)] != fy[size_t(i)];
            for (int i = 0; i < 160 * 120; ++i) {
                *bc += tcr[size_t(i)] != 999 && tcr[size_t(i)] != fcr[size_t(i)];
                *bc += tcb[size_t(i)] != 999 && tcb[size_t(i)] != fcb[size_t(i)];
            }
        };
        int by, bc, b8;
        score(Variant{4, 12, 2, 17, 0, 19, 1, 0, 0, 0, 0, 0, 0, 1}, &by, &bc, &b8);
        std::printf("current: Y off %d chroma off %d 8bit %d\n", by, bc, b8);
        if (getenv("V15")) {
            // The 15-bit picture from the recovered planes under several 8-to-5-bit steps.
            std::vector<uint16_t> v15;
            load_png_words("mdec/frame/vram-15bit.png", &v15);
            for (int form = 0; form < 6; ++form) {
                // Forms 0 to 2 floor the colour terms and 3 to 5 round them; within each set the
                // addend before the cut to five bits is 4, 0 and 3.
                const int rnd = form < 3 ? 0 : 128;
                const int add = form % 3 == 0 ? 4 : form % 3 == 1 ? 0 : 3;
                int bad = 0, unknown = 0;
                for (int y = 0; y < 240; ++y)
                    for (int x = 0; x < 320; ++x) {
                        const int Y = ty[y * 320 + x], cr = tcr[(y / 2) * 160 + x / 2], cb = tcb[(y / 2) * 160 + x / 2];
                        if (Y == 999 || cr == 999 || cb == 999) { ++unknown; continue; }
                        const int r = w9(Y + ((359 * cr + rnd) >> 8));
                        const int g = w9(Y + ((((-88 * cb) & ~31) + ((-183 * cr) & ~7) + rnd) >> 8));
                        const int b = w9(Y + ((454 * cb + rnd) >> 8));
                        // With addend 4, v = 3 gives 135 >> 3 = 16. The largest sample, 127, gives
                        // 259 >> 3 = 32 and would spill into the next field, hence the limit of
                        // 31.
                        auto c5 = [&](int v) { const int u = (v + 128 + add) >> 3; return u > 31 ? 31 : u; };
                        const uint16_t px = uint16_t(c5(r) | c5(g) << 5 | c5(b) << 10);
                        const uint16_t want = v15[size_t(y) * 1024 + size_t(x)] & 0x7FFF;
                        bad += px != want;
                    }
                std::printf("15-bit form: terms %s, + %d >> 3: %d words differ (%d unknown)\n", rnd ? "rounded" : "floored", add, bad, unknown);
            }
        }
        // Compares against the planes of the last score call, the current variant: how many luma
        // errors are too high or too low, and where in the 8 x 8 block they fall.
        if (getenv("SIGNS")) {
            int pos = 0, neg = 0;
            for (int i = 0; i < 320 * 240; ++i)
                if (ty[size_t(i)] != 999 && ty[size_t(i)] != fy[size_t(i)]) (fy[size_t(i)] > ty[size_t(i)] ? pos : neg)++;
            std::printf("Y ours high %d low %d\n", pos, neg);
            // errors by position in the 8x8 block
            int at[64] = {};
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x)
                    if (ty[size_t(y * 320 + x)] != 999 && ty[size_t(y * 320 + x)] != fy[size_t(y * 320 + x)]) at[(y % 8) * 8 + x % 8]++;
            for (int i = 0; i < 64; ++i) std::printf("%4d%c", at[i], i % 8 == 7 ? '\n' : ' ');
        }
        // The environment variables are tested in the order PK5, PK4, PK3, PK2, PK, and the first
        // one set picks the scan. Each step decodes the whole frame, so the wide scans take long,
        // and only results under a threshold are printed.
        if (mode == "pscan" && getenv("PK5")) {
            for (int ss1 = 0; ss1 <= 6; ++ss1)
                for (int ss2 = 0; ss2 <= 6; ++ss2)
                    for (int ts = 0; ts <= 2; ++ts)
                        for (int k2 = 8; k2 <= 12; ++k2) {
                            // The product shift in pass 2 is what remains after the pre-shifts,
                            // and it must not be negative.
                            if (k2 - ss2 - ts < 0) continue;
                            g_pk1 = 13, g_pk2 = k2, g_ss1 = ss1, g_ss2 = ss2, g_ts = ts;
                            score(Variant{4, 12, 2, 17, 0, 19, 1, 0, 0, 0, 0, 0, 0, 1}, &by, &bc, &b8);
                            if (by + bc < 950) std::printf("ss1 %d ss2 %d ts %d pk2 %d: Y off %d chroma off %d 8bit %d sum %d\n", ss1, ss2, ts, k2, by, bc, b8, by + bc);
                        }
            // Back to full products, so that a later decode is not affected by the last step of
            // the scan.
            g_pk1 = g_pk2 = g_ss1 = g_ss2 = g_ts = 0;
        } else if (mode == "pscan" && getenv("PK4")) {
            for (int pr1 = 0; pr1 < 32; pr1 += 4)
                for (int k2 = 8; k2 <= 12; ++k2)
                    for (int pr2 = 0; pr2 < 32; pr2 += 4)
                        for (int r2 = 100; r2 < 132; r2 += 4) {
                            // Adds rounding addends inside the products to the offset of the final
                            // shift. Pass 2 has at least 7 bits left after the product shift (19 -
                            // 12), enough for an offset in 32nds.
                            g_pk1 = 13, g_pk2 = k2, g_pr1 = pr1, g_pr2 = pr2;
                            score(Variant{4, 12, 2, 17, 0, 19, r2, 0, 0, 0, 0, 0, 0, 1}, &by, &bc, &b8);
                            if (by + bc < 900) std::printf("pr1 %d pk2 %d pr2 %d r2 %d: Y off %d chroma off %d 8bit %d sum %d\n", pr1, k2, pr2, r2 - 100, by, bc, b8, by + bc);
                        }
            g_pk1 = g_pk2 = g_pr1 = g_pr2 = 0;
        } else if (mode == "pscan" && getenv("PK3")) {
            for (int n1 = 15; n1 <= 19; ++n1)
                for (int k1 = n1 - 6; k1 <= n1; ++k1)
                    for (int k2 = 6; k2 <= 12; ++k2)
                        for (int acr : {6, 9, 10, 12, 14, 15})
                            for (int dcb = 0; dcb < 2; ++dcb) {
                                g_pk1 = k1, g_pk2 = k2;
                                // 36 - n1 keeps the total shift right for e = 4 with whole table
                                // entries. TC switches on the 16-bit clamp between the passes, and
                                // ORD makes the rows go first.
                                score(Variant{4, acr, 2, n1, 0, 36 - n1, 1, 0, 0, getenv("TC") ? 2 : 0, getenv("ORD") ? 1 : 0, 0, 0, dcb}, &by, &bc, &b8);
                                if (by + bc < 1000) std::printf("n1 %d pk1 %d pk2 %d acr %d dcb %d: Y off %d chroma off %d 8bit %d sum %d\n", n1, k1, k2, acr, dcb, by, bc, b8, by + bc);
                            }
            g_pk1 = g_pk2 = 0;
        } else if (mode == "pscan" && getenv("PK2")) {
            for (int k1 = 11; k1 <= 15; ++k1)
                for (int k2 = 0; k2 <= 14; ++k2)
                    for (int r1 = 100; r1 < 132; r1 += 8)
                        for (int r2 = 100; r2 < 132; ++r2) {
                            g_pk1 = k1, g_pk2 = k2;
                            // Leaves at least 6 bits for the last shift, as shr places its offset
                            // at n - 5.
                            if (19 - k2 < 6) continue;
                            score(Variant{4, 12, 2, 17, r1, 19, r2, 0, 0, 0, 0, 0, 0, 1}, &by, &bc, &b8);
                            if (by + bc < 1000) std::printf("pk1 %d pk2 %d r1 %d/32 r2 %d/32: Y off %d chroma off %d 8bit %d\n", k1, k2, r1 - 100, r2 - 100, by, bc, b8);
                        }
            g_pk1 = g_pk2 = 0;
        } else if (mode == "pscan" && getenv("PK")) {
            for (int n1 = 15; n1 <= 18; ++n1)
                for (int k1 = 0; k1 <= n1; ++k1)
                    for (int k2 = 0; k2 <= 18; ++k2)
                        for (int r1 : {0, 1})
                            for (int r2 : {0, 1}) {
                                g_pk1 = k1, g_pk2 = k2;
                                score(Variant{4, 12, 2, n1, r1, 36 - n1, r2, 0, 0, 0, 0, 0, 0, 1}, &by, &bc, &b8);
                                if (by + bc < 1700) std::printf("n1 %d pk1 %d pk2 %d r1 %d r2 %d: Y off %d chroma off %d 8bit %d\n", n1, k1, k2, r1, r2, by, bc, b8);
                            }
            g_pk1 = g_pk2 = 0;
        } else if (mode == "pscan") {
            for (int n1 = 14; n1 <= 19; ++n1)
                for (int r1 = 100; r1 < 132; r1 += 1)
                    for (int r2 = 100; r2 < 132; r2 += 1) {
                        // Without one of the variables the products stay whole, unless PKD has set
                        // a floor, and the scan moves only the split of the shifts and the two
                        // rounding offsets.
                        score(Variant{4, 12, 2, n1, r1, 36 - n1, r2, 0, 0, 0, 0, 0, 0, 1}, &by, &bc, &b8);
                        if (by + bc < 2500) std::printf("n1 %d r1 %d/32 r2 %d/32: Y off %d chroma off %d 8bit %d\n", n1, r1 - 100, r2 - 100, by, bc, b8);
                    }
        }
    }
    if (mode == "full") {
        std::vector<uint16_t> v15;
        load_png_words("mdec/frame/vram-15bit.png", &v15);
        for (int which = 0; which < 2; ++which) {
            // The first list is the variant called "cur" in the output, the second the one called
            // "new".
            const Variant V = which == 0 ? Variant{4, 6, 1, 15, 1, 15, 1, 0, 0, 1, 0, 0, 0, 0} : Variant{4, 12, 2, 17, 0, 19, 1, 0, 0, 0, 0, 0, 0, 1};
            decode_frame(V);
            // Depth 2 checks the 24-bit picture and depth 3 the 15-bit one. The colour terms are
            // rounded for the first and floored for the second, so one of the two counters stays 0
            // in each line.
            for (int depth = 2; depth <= 3; ++depth) {
                const int rnd = depth == 2 ? 128 : 0;
                int bad_bytes = 0, bad_words = 0;
                std::vector<uint8_t> line(960);
                for (int y = 0; y < 240; ++y)
                    for (int x = 0; x < 320; ++x) {
                        const int Y = fy[y * 320 + x], cr = fcr[(y / 2) * 160 + x / 2], cb = fcb[(y / 2) * 160 + x / 2];
                        auto w9 = [](int v) { v = int(int32_t(uint32_t(v) << 23) >> 23); return v < -128 ? -128 : v > 127 ? 127 : v; };
                        const int r = w9(Y + ((359 * cr + rnd) >> 8));
                        const int g = w9(Y + ((((-88 * cb) & ~31) + ((-183 * cr) & ~7) + rnd) >> 8));
                        const int b = w9(Y + ((454 * cb + rnd) >> 8));
                        if (depth == 2) {
                            const int c3[3] = {r + 128, g + 128, b + 128};
                            for (int c = 0; c < 3; ++c) {
                                const size_t bi = size_t(y) * 960 + size_t(x) * 3 + size_t(c);
                                bad_bytes += ((c3[c] ^ ref24.byte[bi]) & ref24.mask[bi]) != 0;
                            }
                        } else {
                            auto c5 = [](int v) { const int u = (v + 128 + 4) >> 3; return u > 31 ? 31 : u; };
                            const uint16_t px = uint16_t(c5(r) | c5(g) << 5 | c5(b) << 10);
                            const int mx = x / 16, my = y / 16;
                            // The macroblock origin plus the offset inside it is again x and y, so
                            // this reads the word at the pixel's own place. The mask drops bit 15,
                            // which the packed colour does not use.
                            const uint16_t want = v15[size_t(my * 16 + y % 16) * 1024 + size_t(mx * 16 + x % 16)] & 0x7FFF;
                            bad_words += px != want;
                        }
                    }
                std::printf("%s depth %d: bad bytes %d bad words %d\n", which ? "new" : "cur", depth, bad_bytes, bad_words);
            }
        }
    }
    if (mode == "blocks") {
        Variant B{4, 12, 2, 17, 0, 19, 1, 0, 0, 0, 0, 0, 0, 1};
        decode_frame(B);
        // This call also fills group_bad, which the counts below depend on.
        std::printf("total %d\n", luma_inconsistency());
        int hist_bad[64] = {}, hist_all[64] = {};
        for (int m = 0; m < 300; ++m)
            for (int q = 0; q < 4; ++q) {
                const int mx = m / 15, my = m % 15;
                int bad = 0;
                // An 8 x 8 luma block covers 4 x 4 groups; this counts the ones with an error in
                // at least one channel.
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) bad += group_bad[(my * 8 + (q >> 1) * 4 + i) * 160 + mx * 8 + (q & 1) * 4 + j] != 0;
                const BlockInfo& bi = binfo[size_t(m) * 6 + 2 + size_t(q)];
                hist_all[bi.qs]++;
                if (bad) hist_bad[bi.qs]++;
                // With a third argument, lists the blocks where four or more of the 16 groups are
                // off.
                if (bad >= 4 && argc > 3)
                    std::printf("mb %3d y%d bad %2d qs %2d nz %2d max %5d clamped %d\n", m, q, bad, bi.qs, bi.nz, bi.maxc, bi.clamped);
            }
        for (int q = 0; q < 64; ++q)
            if (hist_all[q]) std::printf("qs %2d: %4d blocks, %4d with errors\n", q, hist_all[q], hist_bad[q]);
        int pos[16] = {};
        // Folds the errors onto the 4 x 4 group positions inside a block, to show whether they
        // gather at certain places.
        for (int gy = 0; gy < 120; ++gy)
            for (int gx = 0; gx < 160; ++gx) pos[(gy % 4) * 4 + gx % 4] += group_bad[gy * 160 + gx];
        for (int i = 0; i < 16; ++i) std::printf("%5d%c", pos[i], i % 4 == 3 ? '\n' : ' ');
        size_t p8 = 0;
        int coef[64], px[64];
        rle(heart, &p8, qt_l, B, coef);
        idct(coef, B, px);
        for (int i = 0; i < 64; ++i) std::printf("%4d/%4d%c", px[i], int(want8[i]) - 128, i % 8 == 7 ? '\n' : ' ');
    }
    if (mode == "cmp") {
        decode_frame({4, 6, 1, 15, 1, 15, 1, 0, 0, 1, 0, 0, 0});
        int same = 0, diff = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const int Y = fy[y * 320 + x], cr = fcr[(y / 2) * 160 + x / 2];
                // Compares red alone over the top left macroblock, and clamps without the nine-bit
                // wrap that the other modes use.
                const int R = clamp(Y + ((359 * cr + 128) >> 8), -128, 127) + 128;
                const size_t bi = size_t(y) * 960 + size_t(x) * 3;
                const int m = ref24.mask[bi];
                if (((R ^ ref24.byte[bi]) & m) == 0) ++same; else ++diff;
                std::printf("%3d/%3d ", R & m, ref24.byte[bi]);
            }
            std::printf("\n");
        }
        std::printf("same %d diff %d\n", same, diff);
    }
    if (mode == "permb") {
        Variant C{4, 6, 1, 15, 1, 15, 1, 0, 0, 1, 0, 0, 0};
        // Decodes longer and longer beginnings of the frame, to show where in the stream the
        // errors start to grow.
        for (int mbs : {1, 2, 5, 10, 15, 30, 60, 150, 300}) {
            decode_frame(C, mbs);
            // 192 is the most one macroblock can add: 64 groups with three channels each.
            std::printf("mbs %3d luma bad %d of %d\n", mbs, luma_inconsistency(mbs), mbs * 192);
        }
    }
    if (mode == "grid" || mode == "grid16" || mode == "gridodd" || mode == "offsets" || mode == "fin" || mode == "misc") {
        // 30 macroblocks are the first two columns of the frame. The searches try many variants,
        // so the frame part is kept short unless MB asks for more.
        const int MB = getenv("MB") ? atoi(getenv("MB")) : 30;
        struct Hit { int luma, b8; Variant V; };
        std::vector<Hit> hits;
        // Scores one variant on both recordings and stores the result; nothing is printed until
        // the search is over.
        auto run = [&](const Variant& V) {
            int md = 0;
            const int b8 = score8(heart, want8, V, &md);
            decode_frame(V, MB);
            hits.push_back({luma_inconsistency(MB), b8, V});
        };
        if (mode == "misc") {
            // The first entry is the base. The others change the division in one or both passes,
            // the coefficient clamp, the DC bias or the final rounding.
            run({4, 12, 2, 17, 0, 19, 1, 0, 0, 0, 0, 0, 0, 1});
            run({4, 12, 2, 17, 0, 19, 1, 1, 0, 0, 0, 0, 0, 1});
            run({4, 12, 2, 17, 0, 19, 1, 1, 1, 0, 0, 0, 0, 1});
            run({4, 12, 2, 17, 0, 19, 1, 0, 0, 0, 0, 0, 1, 1});
            run({4, 12, 2, 17, 0, 19, 1, 0, 0, 0, 0, 0, 0, 0});
            run({4, 12, 2, 17, 0, 19, 3, 0, 0, 0, 0, 0, 0, 1});
            run({4, 12, 2, 17, 0, 19, 2, 0, 1, 0, 0, 0, 0, 1});
        } else if (mode == "fin") {
            for (int fin = 0; fin < 4; ++fin) run({4, 12, 2, 17, 0, 19, 1, 0, 0, 0, 0, fin, 0, 1});
        } else if (mode == "offsets") {
            for (int r1 = 100; r1 < 132; ++r1)
                for (int r2 = 100; r2 < 132; ++r2) run({4, 12, 2, 17, r1, 19, r2, 0, 0, 0, 0, 0, 0, 1});
        } else if (mode == "gridodd" || mode == "offsets" || mode == "fin" || mode == "misc") {
            for (int acr : {12, 14, 15})
                for (int sx = 0; sx < 4; ++sx)
                    for (int n1 = 12; n1 <= 22; ++n1)
                        for (int r1 = 0; r1 < 3; ++r1)
                            for (int r2 = 0; r2 < 4; ++r2)
                                for (int tc = 0; tc < 3; ++tc) {
                                    // 26 bits of table scale plus the 4 extra bits of e = 4, and 6
                                    // more when the table entries are used whole.
                                    const int total = 30 + (sx == 2 ? 6 : 0);
                                    if (total - n1 < 8) continue;
                                    run({4, acr, sx, n1, r1, total - n1, r2, 0, 0, tc, 0, 0, 0, 1});
                                }
        } else if (mode == "grid16") {
            for (int acr = 6; acr <= 12; ++acr)
                for (int dcb = 0; dcb < 2; ++dcb) {
                    // Form 6 has its own DC bias and ignores dcb, so a second round would repeat
                    // the same results.
                    if (acr == 6 && dcb) continue;
                    for (int sx : {0, 1, 3})
                        for (int n1 = 12; n1 <= 18; ++n1)
                            for (int r1 = 0; r1 < 4; ++r1)
                                for (int r2 = 0; r2 < 4; ++r2)
                                    for (int d1 = 0; d1 < 2; ++d1) {
                                        if (d1 && r1 == 3) continue;
                                        run({4, acr, sx, n1, r1, 30 - n1, r2, d1, 0, 1, 0, 0, 0, dcb});
                                    }
                }
        } else
        for (int e = 0; e < 4; ++e)
            for (int acr = 0; acr < 6; ++acr) {
                if (e == 3 && acr) continue;
                for (int sx = 0; sx < 4; ++sx)
                    for (int n1 = 8; n1 <= 22; ++n1)
                        for (int r1 = 0; r1 < 4; ++r1)
                            for (int r2 = 0; r2 < 4; ++r2)
                                for (int d1 = 0; d1 < 2; ++d1)
                                    for (int d2 = 0; d2 < 2; ++d2) {
                                        if ((d1 && r1 == 3) || (d2 && r2 == 3)) continue;
                                        // Here e varies, so the total shift moves with it: e = 2
                                        // with sx = 0 gives 28, shared between n1 and n2.
                                        const int total = 26 + e + (sx == 2 ? 6 : 0);
                                        if (total - n1 < 4) continue;
                                        run({e, acr, sx, n1, r1, total - n1, r2, d1, d2, 0, 0, 0, 0, 0});
                                    }
            }
        // Ranks by the frame score alone; the 8-bit score is just printed. "misc" keeps its own
        // order so that the lines can be matched to the list above.
        if (mode != "misc") std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.luma < b.luma; });
        for (size_t i = 0; i < hits.size() && i < 40; ++i) {
            const auto& h = hits[i];
            const auto& V = h.V;
            std::printf("luma %5d b8 %2d: e %d acr %d dcb %d sx %d n1 %d r1 %d n2 %d r2 %d div %d%d tc %d fin %d\n", h.luma, h.b8, V.e, V.acr, V.dcb, V.sx, V.n1, V.r1, V.n2, V.r2, V.div1, V.div2, V.tc, V.fin);
        }
        std::printf("variants %zu\n", hits.size());
    }
    return 0;
}
