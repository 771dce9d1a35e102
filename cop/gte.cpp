/* GTE register file, command entry and the console-exact command arithmetic.
 * The CPUState words always hold the canonical read-back form; each command unpacks them into a
 * GTEState (gte_moves.cpp), runs, and packs the result back. Enhancement hooks (projection
 * controls, render pose, NCLIP notes) live in gte_projection.cpp and gte_nclip.cpp; PGXP calls are
 * in pgxp_gte.cpp. */
#include "cop/gte.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cop/gte_internal.h"
#include "cop/gte_precision.h"
#include "core/cpu_unit_timing.h"
#include "cop/gte_hooks.h"
#include "cop/pgxp.h"

// Null when no hook is set. gte_execute_impl calls it ahead of RTPS and RTPT only.
PsxProjectionCommandFn g_psx_projection_command = nullptr;

extern "C" void gte_set_projection_command(PsxProjectionCommandFn fn) { g_psx_projection_command = fn; }
extern "C" PsxProjectionCommandFn gte_projection_command(void) { return g_psx_projection_command; }

namespace Ambertide::GTE {
namespace {

// The reciprocal table of the divide, computed by the compiler: nothing to build or reset.
struct GteDivTable {
    // 257 entries because divide rounds its index: low bits of 0x7FFF give (0x7FFF + 0x40) >> 7 =
    // 256.
    uint8_t v[257];
};
constexpr GteDivTable build_div_table() {
    GteDivTable t{};
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t d = 0x100 + i;
        // Three Newton steps bring x close to 2^18 / d. For i = 0, d is 0x100 and x runs 768, 960,
        // 1020, 1023.
        uint32_t x = 0x300 - i;
        for (int step = 0; step < 3; ++step) x = ((0x80000u - x * d) * x) >> 18;
        // The halved value lies between 0x100 and 0x1FF, and the cast drops its top bit. Entry 0
        // is 511, stored as 0xFF; divide adds 0x101 and gets 0x200 back, which is 2^17 / 0x100.
        t.v[i] = uint8_t(((x + 1) >> 1) - 1);
    }
    t.v[256] = t.v[255];
    return t;
}
constexpr GteDivTable s_gte_div_table = build_div_table();

inline int32_t sx16(uint32_t v) { return int16_t(uint16_t(v)); }

// ---- shared arithmetic ----------------------------------------------------------------------

struct Cmd {
    // Fraction bits dropped from the accumulator: 12 with command bit 19 set, else 0.
    int shift;
    // Raises the lower IR limit from -0x8000 to 0.
    bool lm;
    explicit Cmd(uint32_t command) : shift((command >> 19) & 1 ? 12 : 0), lm((command >> 10) & 1) {}
};

// Tests the 44-bit accumulator range for MAC n (1..3) and returns the sum reduced to 44 bits.
inline int64_t acc_test(GTEState* s, int n, int64_t v) {
    // The bits go down as n goes up: 30, 29, 28 for a positive overflow, 27, 26, 25 for a negative
    // one.
    if (v > 0x7FFFFFFFFFFLL) s->FLAG |= 1u << (31 - n);
    else if (v < -0x80000000000LL) s->FLAG |= 1u << (28 - n);
    // Sign-extends from bit 43, so a sum one past the positive limit comes back as the most
    // negative value.
    return (v << 20) >> 20;
}

inline void acc_test_only(GTEState* s, int n, int64_t v) {
    if (v > 0x7FFFFFFFFFFLL) s->FLAG |= 1u << (31 - n);
    else if (v < -0x80000000000LL) s->FLAG |= 1u << (28 - n);
}

// Saturates to 16 bits and sets FLAG bit 24, 23 or 22 for n = 1, 2, 3. With lm set, -5 becomes 0
// and is flagged as well.
inline int16_t sat_ir(GTEState* s, int n, int32_t v, bool lm) {
    const int32_t lo = lm ? 0 : -0x8000;
    if (v < lo) {
        s->FLAG |= 1u << (25 - n);
        return int16_t(lo);
    }
    if (v > 0x7FFF) {
        s->FLAG |= 1u << (25 - n);
        return 0x7FFF;
    }
    return int16_t(v);
}

inline int32_t& mac(GTEState* s, int n) { return n == 1 ? s->MAC1 : n == 2 ? s->MAC2 : s->MAC3; }
inline int16_t& ir(GTEState* s, int n) { return n == 1 ? s->IR1 : n == 2 ? s->IR2 : s->IR3; }

// IR is saturated from the 32-bit MAC, not from the accumulator: with shift 0 an accumulator of
// 0x100000005 leaves 5 in both and raises no IR flag. lm is a separate argument because the first
// pass of the depth cue needs it off whatever the command says.
inline void set_mac_ir(GTEState* s, int n, int64_t acc, const Cmd& c, bool lm) {
    mac(s, n) = int32_t(acc >> c.shift);
    ir(s, n) = sat_ir(s, n, mac(s, n), lm);
}

// Matrix row access: the three rows of RT, L, LC are nine consecutive i16 fields.
inline const int16_t* rt(const GTEState* s) { return &s->RT11; }
inline const int16_t* lm_(const GTEState* s) { return &s->L11; }
inline const int16_t* lc(const GTEState* s) { return &s->LR1; }

// translation + M x V with the accumulator rule; results into MAC/IR.
void mat_vec(GTEState* s, const int16_t* m, const int32_t* t, const int32_t* v, const Cmd& c,
             bool lm) {
    for (int n = 1; n <= 3; ++n) {
        const int16_t* row = m + (n - 1) * 3;
        // The translation is shifted by 12 to line up with products of 4.12 matrix entries: 1 plus
        // 1.0 x 2 gives 4096 + 8192 = 12288, and >> 12 yields 3. The sum is tested and wrapped
        // after each term, so the order of the terms decides which flags appear.
        int64_t a = acc_test(s, n, (int64_t(t[n - 1]) << 12) + int64_t(row[0]) * v[0]);
        a = acc_test(s, n, a + int64_t(row[1]) * v[1]);
        a = acc_test(s, n, a + int64_t(row[2]) * v[2]);
        set_mac_ir(s, n, a, c, lm);
    }
}

// Turns MAC1-3 into one colour word at the end of the RGB FIFO. Dropping 4 bits maps 4080 to 255;
// 4096 gives 256, which is clamped and flagged. The top byte is copied from RGBC.
void push_rgb_from_mac(GTEState* s) {
    auto clamp = [s](int32_t v, uint32_t bit) -> uint32_t {
        if (v < 0) {
            s->FLAG |= bit;
            return 0;
        }
        if (v > 255) {
            s->FLAG |= bit;
            return 255;
        }
        return uint32_t(v);
    };
    const uint32_t r = clamp(s->MAC1 >> 4, 1u << 21);
    const uint32_t g = clamp(s->MAC2 >> 4, 1u << 20);
    const uint32_t b = clamp(s->MAC3 >> 4, 1u << 19);
    // Oldest entry first; any other order would overwrite a colour before it has moved.
    s->RGB0 = s->RGB1;
    s->RGB1 = s->RGB2;
    s->RGB2 = b << 16 | g << 8 | r | (s->RGBC & 0xFF000000u);
}

inline void rgbc_bytes(uint32_t rgbc, int64_t* r, int64_t* g, int64_t* b) {
    *r = rgbc & 0xFF;
    *g = (rgbc >> 8) & 0xFF;
    *b = (rgbc >> 16) & 0xFF;
}

void light_transform(GTEState* s, const int16_t* v, const Cmd& c) {
    const int16_t* m = lm_(s);
    for (int n = 1; n <= 3; ++n) {
        const int16_t* row = m + (n - 1) * 3;
        // No range test is needed here: three products of 16-bit values stay far inside 44 bits.
        const int64_t a = int64_t(row[0]) * v[0] + int64_t(row[1]) * v[1] + int64_t(row[2]) * v[2];
        set_mac_ir(s, n, a, c, c.lm);
    }
}

void light_color(GTEState* s, const Cmd& c) {
    const int32_t t[3] = {s->RBK, s->GBK, s->BBK};
    // IR is copied before the product, because mat_vec overwrites IR1 while rows 2 and 3 still
    // need the old value.
    const int32_t v[3] = {s->IR1, s->IR2, s->IR3};
    mat_vec(s, lc(s), t, v, c, c.lm);
}

// The factor 16 matches the >> 4 of the colour push. With shift 12, a byte of 128 and IR of 4096
// (1.0) give MAC 2048, and the push turns that back into 128.
void color_multiply(GTEState* s, const Cmd& c) {
    int64_t r, g, b;
    rgbc_bytes(s->RGBC, &r, &g, &b);
    set_mac_ir(s, 1, r * s->IR1 * 16, c, c.lm);
    set_mac_ir(s, 2, g * s->IR2 * 16, c, c.lm);
    set_mac_ir(s, 3, b * s->IR3 * 16, c, c.lm);
}

// Blends from the colour in a1..a3 towards the far colour by IR0: 0 keeps the colour and 0x1000
// reaches the far one. With r = 128 passed as 128 << 16, a far colour of 0 and IR0 = 0x800, the
// difference is -2048, the sum 4194304, MAC1 1024 and the pushed byte 64.
void depth_cue_from_mac(GTEState* s, int64_t a1, int64_t a2, int64_t a3, const Cmd& c) {
    const int64_t fc[3] = {s->RFC, s->GFC, s->BFC};
    int64_t a[3] = {a1, a2, a3};
    for (int n = 1; n <= 3; ++n) {
        const int64_t t = acc_test(s, n, (fc[n - 1] << 12) - a[n - 1]);
        // Saturated with lm off, since the difference is negative whenever the far colour is the
        // darker one.
        set_mac_ir(s, n, t, c, false);
    }
    for (int n = 1; n <= 3; ++n) {
        const int64_t v = a[n - 1] + int64_t(ir(s, n)) * s->IR0;
        set_mac_ir(s, n, v, c, c.lm);
    }
}

// The products of color_multiply without writing MAC or IR, so the depth cue receives them at full
// width.
void color_mul_inputs(const GTEState* s, int64_t* a) {
    int64_t r, g, b;
    rgbc_bytes(s->RGBC, &r, &g, &b);
    a[0] = r * s->IR1 * 16;
    a[1] = g * s->IR2 * 16;
    a[2] = b * s->IR3 * 16;
}

// Runs after the last flag of a command, so that the summary covers all of them. The AVSZ commands
// do not come here, because their flag constants already hold bit 31.
void finish(GTEState* s) { s->FLAG = flag_with_summary(s->FLAG); }

// Normal to light intensities to colour: each step reads the IR values the step before left
// behind, so the order is fixed.
void ncs_step(GTEState* s, const int16_t* v, const Cmd& c) {
    light_transform(s, v, c);
    light_color(s, c);
    push_rgb_from_mac(s);
}

void nccs_step(GTEState* s, const int16_t* v, const Cmd& c) {
    light_transform(s, v, c);
    light_color(s, c);
    color_multiply(s, c);
    push_rgb_from_mac(s);
}

// Here the light colour is not stored before the depth cue; it goes in as three products, and IR
// then carries the difference to the far colour.
void ncds_step(GTEState* s, const int16_t* v, const Cmd& c) {
    light_transform(s, v, c);
    light_color(s, c);
    int64_t a[3];
    color_mul_inputs(s, a);
    depth_cue_from_mac(s, a[0], a[1], a[2], c);
    push_rgb_from_mac(s);
}

// Writes the whole FLAG word, so nothing may be flagged before it. The 32-bit overflow cases come
// first because they add bit 16 or 15 to the OTZ saturation bit. Example: a ZSF3 of 1365 and three
// depths of 1000 give 4095000, and >> 12 makes OTZ 999.
void avsz_finish(GTEState* s, int64_t m) {
    s->MAC0 = int32_t(m);
    if (m >= 0x80000000LL) {
        s->OTZ = 0xFFFF;
        s->FLAG = 0x80050000u;
    } else if (m < -0x80000000LL) {
        s->OTZ = 0;
        s->FLAG = 0x80048000u;
    } else if (m < 0) {
        s->OTZ = 0;
        s->FLAG = 0x80040000u;
    } else if ((m >> 12) > 0xFFFF) {
        s->OTZ = 0xFFFF;
        s->FLAG = 0x80040000u;
    } else {
        s->OTZ = uint16_t(m >> 12);
        s->FLAG = 0;
    }
}

// Approximates h / sz3 as 16.16. sz3 must not be 0, as the leading-zero count is undefined there;
// the caller's h < 2 * SZ3 test guarantees it.
uint32_t divide(uint32_t h, uint32_t sz3) {
    // Shifts both operands until bit 15 of the divisor is set, which leaves the ratio unchanged.
    const uint32_t s = uint32_t(__builtin_clz(sz3 & 0xFFFF)) - 16;
    const uint32_t n = h << s;
    uint32_t d = (sz3 << s) & 0xFFFF;
    const int32_t u = int32_t(s_gte_div_table.v[((d & 0x7FFF) + 0x40) >> 7]) + 0x101;
    d |= 0x8000;
    // One more Newton step on the table value. For h = sz3 = 256: d = 0x8000, u = 0x200, e becomes
    // -0x10000 and then 0x20000, and q is 0x10000, that is 1.0.
    int32_t e = (int32_t(d) * -u + 0x80) >> 8;
    e = ((e + 0x20000) * u + 0x80) >> 8;
    const uint64_t q = (uint64_t(uint32_t(e)) * n + 0x8000) >> 16;
    // Rounding can carry a ratio just below 2 past the largest quotient, hence the cap.
    return q > 0x1FFFF ? 0x1FFFFu : uint32_t(q);
}

}  // namespace

// ---- perspective step -----------------------------------------------------------------------

namespace {

#define GTE_RTPS_STEP inline __attribute__((always_inline))

// Rotation and translation of the vertex into S (44-bit sums), then MAC1-3 and IR1-3.
GTE_RTPS_STEP void rtps_transform(GTEState* s, const Cmd& c, const int16_t* vertex, int64_t S[3]) {
    const int16_t* m = rt(s);
    int64_t tr[3] = {s->TRX, s->TRY, s->TRZ};
    // The view offset joins the translation ahead of the range tests, so the flags see the moved
    // position.
    if (gte_pose_view_active()) {
        int64_t view[3];
        gte_pose_view(view);
        for (int i = 0; i < 3; ++i) tr[i] += view[i];
    }
    for (int n = 1; n <= 3; ++n) {
        const int16_t* row = m + (n - 1) * 3;
        int64_t a = acc_test(s, n, (tr[n - 1] << 12) + int64_t(row[0]) * vertex[0]);
        a = acc_test(s, n, a + int64_t(row[1]) * vertex[1]);
        // The last term is left untested here, because the pose transform below may still change
        // the sums; the loop after it applies the test once to the final value.
        S[n - 1] = a + int64_t(row[2]) * vertex[2];
    }
    if (gte_pose_rotate_active() || gte_pose_float_mode()) gte_pose_transform(S);
    // The final sum is reduced to 44 bits as well: the depth comes from the reduced value
    // (recorded console cases with TRZ = 0x7FFFFFFF show both wrap directions).
    for (int n = 1; n <= 3; ++n) S[n - 1] = acc_test(s, n, S[n - 1]);

    s->MAC1 = int32_t(S[0] >> c.shift);
    s->MAC2 = int32_t(S[1] >> c.shift);
    s->MAC3 = int32_t(S[2] >> c.shift);
    s->IR1 = sat_ir(s, 1, s->MAC1, c.lm);
    s->IR2 = sat_ir(s, 2, s->MAC2, c.lm);
    {
        // The IR3 flag follows S3 >> 12, not the clamped value.
        const int32_t lo = c.lm ? 0 : -0x8000;
        s->IR3 = int16_t(s->MAC3 < lo ? lo : s->MAC3 > 0x7FFF ? 0x7FFF : s->MAC3);
        const int64_t z12 = S[2] >> 12;
        // With shift 0 and S3 = 0x10000, MAC3 is 65536 and IR3 saturates to 0x7FFF, yet S3 >> 12
        // is 16 and no flag is raised.
        if (z12 < -0x8000 || z12 > 0x7FFF) s->FLAG |= 1u << 22;
    }
}

// SZ3 from the depth sum, pushed through the SZ FIFO; answers the unclamped depth.
GTE_RTPS_STEP int64_t rtps_push_depth(GTEState* s, const int64_t S[3]) {
    // Depth always drops 12 bits, whatever shift the command selects. A depth of 70000 stores
    // 0xFFFF with flag bit 18 and is still returned as 70000 for the precision path.
    const int64_t z = S[2] >> 12;
    uint32_t sz;
    if (z < 0) {
        sz = 0;
        s->FLAG |= 1u << 18;
    } else if (z > 0xFFFF) {
        sz = 0xFFFF;
        s->FLAG |= 1u << 18;
    } else {
        sz = uint32_t(z);
    }
    s->SZ0 = s->SZ1;
    s->SZ1 = s->SZ2;
    s->SZ2 = s->SZ3;
    s->SZ3 = uint16_t(sz);
    return z;
}

// Overflow flags, the screen clamp and the SXY FIFO from the 16.16 position X, Y; the widescreen
// note hears the clamped position.
GTE_RTPS_STEP void rtps_push_screen(GTEState* s, int64_t X, int64_t Y) {
    // Tested on the full 16.16 value, before the fraction is dropped and the screen clamp hides
    // the size of the overflow.
    if (X >= 0x80000000LL) s->FLAG |= 1u << 16;
    else if (X < -0x80000000LL) s->FLAG |= 1u << 15;
    if (Y >= 0x80000000LL) s->FLAG |= 1u << 16;
    else if (Y < -0x80000000LL) s->FLAG |= 1u << 15;
    // The shift rounds towards minus infinity, so -0.5 becomes pixel -1. The clamp then keeps
    // -1024 to 1023.
    int64_t sx = X >> 16, sy = Y >> 16;
    if (sx < -0x400) {
        sx = -0x400;
        s->FLAG |= 1u << 14;
    } else if (sx > 0x3FF) {
        sx = 0x3FF;
        s->FLAG |= 1u << 14;
    }
    if (sy < -0x400) {
        sy = -0x400;
        s->FLAG |= 1u << 13;
    } else if (sy > 0x3FF) {
        sy = 0x3FF;
        s->FLAG |= 1u << 13;
    }
    s->SXY0 = s->SXY1;
    s->SXY1 = s->SXY2;
    // The X half is masked, or the sign bits of a negative X would spill into Y. SXYP mirrors the
    // newest entry.
    s->SXY2 = s->SXYP = (uint32_t(sy) << 16) | (uint32_t(sx) & 0xFFFF);
    if (gte_hooks.ws_note_sxy) gte_hooks.ws_note_sxy(int(sx), int(sy));
}

// Geometry and frame-generation notes of the projected vertex.
GTE_RTPS_STEP void rtps_notes(GTEState* s, const int16_t* vertex, int64_t X, int64_t Y, uint32_t h) {
    const int16_t* m = rt(s);
    gte_geom_note(s->SXY2, X, Y);
    if (gte_fg_notes_on()) {
        int64_t cam[3];
        for (int n = 0; n < 3; ++n) {
            const int16_t* row = m + n * 3;
            // Recomputed from the registers alone: the pose changes are left out, nothing wraps at
            // 44 bits and FLAG stays untouched.
            cam[n] = ((int64_t(n == 0 ? s->TRX : n == 1 ? s->TRY : s->TRZ) << 12) + int64_t(row[0]) * vertex[0] +
                      int64_t(row[1]) * vertex[1] + int64_t(row[2]) * vertex[2]) >> 12;
        }
        gte_fg_note(s->SXY2, gte_caller_ra() & 0x1FFFFFFFu, vertex, cam, h);
    }
}

// The precise position handed to PGXP (unclamped, or the full-precision projection) and the
// projection record, outside the replay sandbox.
GTE_RTPS_STEP void rtps_precision(GTEState* s, const Cmd& c, const int64_t S[3], int64_t X, int64_t Y, int64_t z,
                                  uint32_t h, const GteWsFactor& f, bool pose_proj, uint32_t command) {
    // Limits a 16.16 coordinate to about 4096 pixels either side of zero, so it fits the 32-bit
    // argument.
    auto clampc = [](int64_t v) -> int32_t {
        return int32_t(v < -0x10000000LL ? -0x10000000LL : v > 0x0FFFFFFFLL ? 0x0FFFFFFFLL : v);
    };
    const int32_t xc = clampc(X), yc = clampc(Y);
    if (pose_proj) {
        pgxp_gte_push_sxy(xc, yc, s->SZ3, s->SXY2);
    } else if (pgxp_preserve_projection() && pgxp_active()) {
        int32_t px = 0;
        float rec[4] = {};
        const int r = pgxp_project_precise(S[0], S[1], S[2], c.shift, s->IR1, s->IR2, s->SZ3, h,
                                           s->OFX, s->OFY, f.num, f.den, &px, rec);
        int32_t py;
        // The first float slot carries the bits of an integer Y, so it is copied out bytewise and
        // not converted.
        std::memcpy(&py, &rec[0], sizeof py);
        // A result of 2 is pushed and marked unclamped. A result of 1 counts only if it is
        // accepted against the console's SXY2. Anything else falls back to the position computed
        // here.
        if (r == 2) {
            pgxp_gte_push_sxy(px, py, s->SZ3, s->SXY2);
            pgxp_gte_mark_unclamped(int32_t(z));
        } else if (r == 1 && pgxp_ppp_accept(px, py, s->SXY2)) {
            pgxp_gte_push_sxy(px, py, s->SZ3, s->SXY2);
        } else {
            pgxp_gte_push_sxy(xc, yc, s->SZ3, s->SXY2);
        }
    } else {
        pgxp_gte_push_sxy(xc, yc, s->SZ3, s->SXY2);
    }
    // Only in this format do MAC1 and MAC2 hold whole units that were shifted like z, which the
    // record's formula relies on.
    if (!pose_proj && pgxp_projection_tracking() && c.shift == 12 && !c.lm) {
        const float zf = float(z);
        // Kept multiplied by z: dividing the first two entries by the third gives back the screen
        // position, offset + MAC x h / z.
        const float rec[4] = {
            float(s->OFX) / 65536.0f * zf + float(s->MAC1) * float(h) * float(f.num) / float(f.den),
            float(s->OFY) / 65536.0f * zf + float(s->MAC2) * float(h), zf, float(h) * 0.5f};
        pgxp_gte_set_projection(rec);
    }
    if (gte_pose_projection_enabled()) gte_pose_projection_record(s, S, h, command);
}

// The depth cue of the last vertex: MAC0 and IR0 from DQA, DQB and the divide's quotient.
GTE_RTPS_STEP void rtps_depth_cue(GTEState* s, uint32_t q) {
    // Formed in 64 bits so that the overflow tests see the true value, while MAC0 keeps the low 32
    // bits. A sum of 0x1000000 gives IR0 = 0x1000 without a flag; 0x1001000 gives the same IR0
    // with bit 12 set.
    const int64_t M = int64_t(s->DQA) * q + s->DQB;
    s->MAC0 = int32_t(M);
    if (M >= 0x80000000LL) {
        s->FLAG |= (1u << 16) | (1u << 12);
        s->IR0 = 0x1000;
    } else if (M < -0x80000000LL) {
        s->FLAG |= (1u << 15) | (1u << 12);
        s->IR0 = 0;
    } else if (M < 0) {
        s->FLAG |= 1u << 12;
        s->IR0 = 0;
    } else if ((M >> 12) > 0x1000) {
        s->FLAG |= 1u << 12;
        s->IR0 = 0x1000;
    } else {
        s->IR0 = int16_t(M >> 12);
    }
}

}  // namespace

// Projects one vertex. FLAG is neither cleared nor summarised here, so the three vertices of RTPT
// can add up their flags; the callers do both. The depth has to be pushed first, because the
// divide, the widescreen factor and the precision calls all read the new SZ3.
void gte_rtps_internal(GTEState* s, const int16_t* vertex, bool last, uint32_t command) {
    const Cmd c(command);
    int64_t S[3];
    rtps_transform(s, c, vertex, S);
    const int64_t z = rtps_push_depth(s, S);

    const uint32_t h = gte_h_scaled(s);
    uint32_t q;
    // Keeps the quotient below 2 and sends SZ3 = 0 to the other branch. With h = 200 and SZ3 = 100
    // the quotient is pinned to 0x1FFFF and bit 17 is set.
    if (h < 2u * s->SZ3) {
        q = divide(h, s->SZ3);
    } else {
        q = 0x1FFFF;
        s->FLAG |= 1u << 17;
    }

    int64_t P = int64_t(s->IR1) * q;
    const GteWsFactor f = gte_ws_select_factor(s->SZ3);
    // Only X is scaled, as the widescreen factor changes the width of the picture and not its
    // height.
    if (f.num != f.den) P = P * f.num / f.den;
    if (!gte_sandbox_active()) gte_ws_after_projection(s->SZ3, int16_t(s->H), s->OFX, s->OFY);

    int64_t X, Y;
    const bool pose_proj = gte_pose_projection_enabled() && s->SZ3 != 0;
    // The pose projection replaces both coordinates, so P and its widescreen factor are not used
    // on that branch. A depth of 0 keeps the ordinary path.
    if (pose_proj) {
        gte_pose_project(s, S, s->SZ3, h, command, &X, &Y);
    } else {
        X = P + s->OFX;
        Y = int64_t(s->IR2) * q + s->OFY;
    }
    rtps_push_screen(s, X, Y);
    rtps_notes(s, vertex, X, Y, h);
    if (!gte_sandbox_active()) rtps_precision(s, c, S, X, Y, z, h, f, pose_proj, command);
    if (last) rtps_depth_cue(s, q);
}

// ---- commands on a GTEState -----------------------------------------------------------------

void gte_rtps(GTEState* s, uint32_t command) {
    s->FLAG = 0;
    gte_rtps_internal(s, &s->VX0, true, command);
    finish(s);
}

// Pushes three entries into the screen FIFO and three into the depth FIFO. Only the third vertex
// sets the depth cue, so MAC0 and IR0 belong to VX2.
void gte_rtpt(GTEState* s, uint32_t command) {
    s->FLAG = 0;
    gte_rtps_internal(s, &s->VX0, false, command);
    gte_rtps_internal(s, &s->VX1, false, command);
    gte_rtps_internal(s, &s->VX2, true, command);
    finish(s);
}

void gte_nclip(GTEState* s, uint32_t) {
    const int64_t sx0 = sx16(s->SXY0), sy0 = sx16(s->SXY0 >> 16);
    const int64_t sx1 = sx16(s->SXY1), sy1 = sx16(s->SXY1 >> 16);
    const int64_t sx2 = sx16(s->SXY2), sy2 = sx16(s->SXY2 >> 16);
    // Twice the signed area of the triangle, whose sign tells the winding: (0,0), (10,0), (0,10)
    // gives 100, and swapping two corners gives -100. The 64-bit sum lets the overflow test below
    // see the true value.
    const int64_t n = sx0 * (sy1 - sy2) + sx1 * (sy2 - sy0) + sx2 * (sy0 - sy1);
    s->FLAG = n > 0x7FFFFFFFLL ? (1u << 16) : n < -0x80000000LL ? (1u << 15) : 0u;
    int32_t h = int32_t(n);
    // The note gets the address of the result, and MAC0 takes whatever it leaves there.
    gte_nclip_note(s, &h);
    s->MAC0 = h;
    finish(s);
}

void gte_avsz3(GTEState* s, uint32_t) {
    s->FLAG = 0;
    // Uses the three newest depths, the ones RTPT has just pushed; AVSZ4 adds the oldest, SZ0.
    avsz_finish(s, int64_t(s->ZSF3) * (int64_t(s->SZ1) + s->SZ2 + s->SZ3));
}

void gte_avsz4(GTEState* s, uint32_t) {
    s->FLAG = 0;
    avsz_finish(s, int64_t(s->ZSF4) * (int64_t(s->SZ0) + s->SZ1 + s->SZ2 + s->SZ3));
}

void gte_ncs(GTEState* s, uint32_t command) {
    const Cmd c(command);
    s->FLAG = 0;
    ncs_step(s, &s->VX0, c);
    finish(s);
}

// Each step pushes one colour, so afterwards RGB0 to RGB2 belong to vertices 0 to 2. FLAG is
// cleared once and gathers the flags of all three; NCCT and NCDT work the same way.
void gte_nct(GTEState* s, uint32_t command) {
    const Cmd c(command);
    s->FLAG = 0;
    ncs_step(s, &s->VX0, c);
    ncs_step(s, &s->VX1, c);
    ncs_step(s, &s->VX2, c);
    finish(s);
}

void gte_nccs(GTEState* s, uint32_t command) {
    const Cmd c(command);
    s->FLAG = 0;
    nccs_step(s, &s->VX0, c);
    finish(s);
}

void gte_ncct(GTEState* s, uint32_t command) {
    const Cmd c(command);
    s->FLAG = 0;
    nccs_step(s, &s->VX0, c);
    nccs_step(s, &s->VX1, c);
    nccs_step(s, &s->VX2, c);
    finish(s);
}

void gte_ncds(GTEState* s, uint32_t command) {
    const Cmd c(command);
    s->FLAG = 0;
    ncds_step(s, &s->VX0, c);
    finish(s);
}

void gte_ncdt(GTEState* s, uint32_t command) {
    const Cmd c(command);
    s->FLAG = 0;
    ncds_step(s, &s->VX0, c);
    ncds_step(s, &s->VX1, c);
    ncds_step(s, &s->VX2, c);
    finish(s);
}

// Enters the light chain at its second stage: IR1-3 must already hold the light intensities, since
// no normal is transformed here.
void gte_cc(GTEState* s, uint32_t command) {
    const Cmd c(command);
    s->FLAG = 0;
    light_color(s, c);
    color_multiply(s, c);
    push_rgb_from_mac(s);
    finish(s);
}

void gte_cdp(GTEState* s, uint32_t command) {
    const Cmd c(command);
    s->FLAG = 0;
    light_color(s, c);
    int64_t a[3];
    color_mul_inputs(s, a);
    depth_cue_from_mac(s, a[0], a[1], a[2], c);
    push_rgb_from_mac(s);
    finish(s);
}

void gte_dpcs(GTEState* s, uint32_t command) {
    const Cmd c(command);
    s->FLAG = 0;
    int64_t r, g, b;
    rgbc_bytes(s->RGBC, &r, &g, &b);
    // << 16 puts a colour byte on the accumulator's scale: with shift 12 it becomes byte x 16, and
    // the push drops those 4 bits again, so IR0 = 0 returns the colour unchanged.
    depth_cue_from_mac(s, r << 16, g << 16, b << 16, c);
    push_rgb_from_mac(s);
    finish(s);
}

void gte_dpct(GTEState* s, uint32_t command) {
    const Cmd c(command);
    s->FLAG = 0;
    for (int i = 0; i < 3; ++i) {
        int64_t r, g, b;
        // Always reads RGB0. Each push moves the FIFO on by one, so the three passes take the old
        // RGB0, RGB1 and RGB2 in turn and leave their blended colours in the same order.
        rgbc_bytes(s->RGB0, &r, &g, &b);
        depth_cue_from_mac(s, r << 16, g << 16, b << 16, c);
        push_rgb_from_mac(s);
    }
    finish(s);
}

void gte_dpcl(GTEState* s, uint32_t command) {
    const Cmd c(command);
    s->FLAG = 0;
    int64_t a[3];
    // The products are taken first, because the depth cue overwrites the IR values they are made
    // from.
    color_mul_inputs(s, a);
    depth_cue_from_mac(s, a[0], a[1], a[2], c);
    push_rgb_from_mac(s);
    finish(s);
}

void gte_intpl(GTEState* s, uint32_t command) {
    const Cmd c(command);
    s->FLAG = 0;
    // Blends the IR vector itself towards the far colour; << 12 puts it on the same scale as the
    // far colour inside the depth cue.
    depth_cue_from_mac(s, int64_t(s->IR1) << 12, int64_t(s->IR2) << 12, int64_t(s->IR3) << 12, c);
    push_rgb_from_mac(s);
    finish(s);
}

// PGXP follows the precision of a matrix product through MAC and IR.
static void note_mvmva(const GTEState* s, uint32_t mx, uint32_t vsel, uint32_t cv, int shift, const int16_t* m,
                       const int32_t* v, const int32_t* t) {
    if (!pgxp_active() || gte_sandbox_active()) return;
    PGXPMvmva r{};
    r.matrix = mx, r.vector = vsel, r.translation = cv, r.shift = uint32_t(shift);
    std::memcpy(r.m, m, sizeof r.m);
    // The translation is handed over on the scale of the matrix products, as the accumulator adds
    // it.
    for (int i = 0; i < 3; ++i) r.v[i] = int16_t(v[i]), r.t[i] = int64_t(t[i]) * 4096;
    r.mac[0] = s->MAC1, r.mac[1] = s->MAC2, r.mac[2] = s->MAC3;
    r.ir[0] = uint32_t(int32_t(s->IR1)), r.ir[1] = uint32_t(int32_t(s->IR2)), r.ir[2] = uint32_t(int32_t(s->IR3));
    pgxp_gte_mvmva(&r, s->FLAG);
}

void gte_mvmva(GTEState* s, uint32_t command) {
    const Cmd c(command);
    s->FLAG = 0;
    // Matrix, vector and translation selectors, two bits each.
    const uint32_t mx = (command >> 17) & 3, vsel = (command >> 15) & 3, cv = (command >> 13) & 3;
    int16_t reserved[9];
    const int16_t* m;
    if (mx == 0) m = rt(s);
    else if (mx == 1) m = lm_(s);
    else if (mx == 2) m = lc(s);
    else {
        // Selector 3 names no matrix; its rows are filled from other registers. A red byte of 0x80
        // gives entries of -0x800 and 0x800.
        const int16_t r4 = int16_t((s->RGBC & 0xFF) << 4);
        const int16_t rows[9] = {int16_t(-r4), r4, s->IR0, s->RT13, s->RT13, s->RT13,
                                 s->RT22, s->RT22, s->RT22};
        std::memcpy(reserved, rows, sizeof reserved);
        m = reserved;
    }
    int32_t v[3];
    // IR is copied because the product overwrites it while later rows still need the old values.
    if (vsel == 3) {
        v[0] = s->IR1;
        v[1] = s->IR2;
        v[2] = s->IR3;
    } else {
        // Relies on the three vertices lying one after the other as nine 16-bit fields.
        const int16_t* p = &s->VX0 + vsel * 3;
        v[0] = p[0];
        v[1] = p[1];
        v[2] = p[2];
    }
    // Selector 3 matches no branch below and keeps this zero translation.
    int32_t t[3] = {0, 0, 0};
    if (cv == 0) {
        t[0] = s->TRX;
        t[1] = s->TRY;
        t[2] = s->TRZ;
    } else if (cv == 1) {
        t[0] = s->RBK;
        t[1] = s->GBK;
        t[2] = s->BBK;
    } else if (cv == 2) {
        // The far-colour translation only reaches the flags; the first column is lost.
        const int32_t fc[3] = {s->RFC, s->GFC, s->BFC};
        for (int n = 1; n <= 3; ++n) {
            const int16_t* row = m + (n - 1) * 3;
            const int64_t partial = acc_test(s, n, (int64_t(fc[n - 1]) << 12) + int64_t(row[0]) * v[0]);
            // Called for its flag only; the returned value is dropped, and lm is off here whatever
            // the command says.
            sat_ir(s, n, int32_t(partial >> c.shift), false);
        }
        for (int n = 1; n <= 3; ++n) {
            const int16_t* row = m + (n - 1) * 3;
            const int64_t a = acc_test(s, n, int64_t(row[1]) * v[1] + int64_t(row[2]) * v[2]);
            set_mac_ir(s, n, a, c, c.lm);
        }
        finish(s);
        note_mvmva(s, mx, vsel, cv, c.shift, m, v, t);
        return;
    }
    mat_vec(s, m, t, v, c, c.lm);
    finish(s);
    note_mvmva(s, mx, vsel, cv, c.shift, m, v, t);
}

void gte_op(GTEState* s, uint32_t command) {
    const Cmd c(command);
    s->FLAG = 0;
    // Cross product of the rotation matrix's diagonal with IR. All three results are computed
    // before any is stored, because storing one overwrites an IR the others read.
    const int32_t d1 = s->RT11, d2 = s->RT22, d3 = s->RT33;
    const int64_t a1 = int64_t(s->IR3 * d2) - int64_t(s->IR2 * d3);
    const int64_t a2 = int64_t(s->IR1 * d3) - int64_t(s->IR3 * d1);
    const int64_t a3 = int64_t(s->IR2 * d1) - int64_t(s->IR1 * d2);
    set_mac_ir(s, 1, a1, c, c.lm);
    set_mac_ir(s, 2, a2, c, c.lm);
    set_mac_ir(s, 3, a3, c, c.lm);
    finish(s);
}

void gte_sqr(GTEState* s, uint32_t command) {
    const Cmd c(command);
    s->FLAG = 0;
    // With shift 12, 0x2000 (2.0) gives 0x4000 (4.0). Each pass changes only its own IR, so the
    // loop can work in place.
    for (int n = 1; n <= 3; ++n) set_mac_ir(s, n, int64_t(ir(s, n)) * ir(s, n), c, c.lm);
    finish(s);
}

void gte_gpf(GTEState* s, uint32_t command) {
    const Cmd c(command);
    s->FLAG = 0;
    for (int n = 1; n <= 3; ++n) set_mac_ir(s, n, int64_t(int32_t(s->IR0) * ir(s, n)), c, c.lm);
    push_rgb_from_mac(s);
    finish(s);
}

void gte_gpl(GTEState* s, uint32_t command) {
    const Cmd c(command);
    s->FLAG = 0;
    for (int n = 1; n <= 3; ++n) {
        // The shift applies to the product alone and the old MAC is added as it stands. The sum is
        // formed unsigned, so it wraps where a signed addition would be undefined.
        const int32_t add = int32_t(s->IR0) * ir(s, n) >> c.shift;
        mac(s, n) = int32_t(uint32_t(mac(s, n)) + uint32_t(add));
        ir(s, n) = sat_ir(s, n, mac(s, n), c.lm);
    }
    push_rgb_from_mac(s);
    finish(s);
}

}  // namespace Ambertide::GTE

using namespace Ambertide::GTE;

namespace {

// Brings the register words into the form a read returns: 16-bit values masked or sign-extended,
// and the words that depend on others (15, 28, 29, 31) rebuilt from their sources. Running it
// twice changes nothing more.
void canonicalize(CPUState* cpu) {
    uint32_t* d = cpu->gte_data;
    uint32_t* k = cpu->gte_ctrl;
    for (int i = 16; i <= 19; ++i) d[i] &= 0xFFFF;
    d[7] &= 0xFFFF;
    d[1] = uint32_t(sx16(d[1]));
    d[3] = uint32_t(sx16(d[3]));
    d[5] = uint32_t(sx16(d[5]));
    for (int i = 8; i <= 11; ++i) d[i] = uint32_t(sx16(d[i]));
    d[15] = d[14];
    d[28] = d[29] = pack_colour(int32_t(d[9]), int32_t(d[10]), int32_t(d[11]));
    d[31] = lzcr_of(d[30]);
    // The seven signed registers by their bits, not a test of all 32 (this runs on every write).
    for (uint32_t m = CTRL_SIGNED16; m; m &= m - 1) {
        // m & (m - 1) clears the lowest set bit, so each pass handles one register and the loop
        // ends with the last.
        const int i = __builtin_ctz(m);
        k[i] = uint32_t(sx16(k[i]));
    }
}

// One command from register words to register words: hook, unpack, run, pack, restore. charge is 0
// for calls that must not cost the game any cycles.
void gte_execute_impl(CPUState* cpu, uint32_t command, int charge) {
    const uint32_t op = command & 0x3F;
    const bool projective = op == 0x01 || op == 0x30;
    int hook_result = 0;
    bool known = true;
    uint32_t saved_ctrl[8];
    if (g_psx_projection_command && projective) {
        // The hook may change the control registers, so it runs before the unpack and the command
        // sees its values. The copy covers control words 0 to 7, the rotation and translation; it
        // is read again only if the hook ran and answered non-zero.
        std::memcpy(saved_ctrl, cpu->gte_ctrl, sizeof saved_ctrl);
        hook_result = g_psx_projection_command(cpu, command, charge);
    }
    GTEState s;
    gte_unpack(cpu, &s);
    gte_nclip_clear_zero_safe();
    if (gte_hooks.ws_note_project && !gte_sandbox_active()) {
        // Tells the widescreen code how many vertices the command is about to project.
        if (op == 0x30) gte_hooks.ws_note_project(3);
        else if (op == 0x01) gte_hooks.ws_note_project(1);
    }
    switch (op) {
    case 0x01: gte_rtps(&s, command); break;
    case 0x06: gte_nclip(&s, command); break;
    case 0x0C: gte_op(&s, command); break;
    case 0x10: gte_dpcs(&s, command); break;
    case 0x11: gte_intpl(&s, command); break;
    case 0x12: gte_mvmva(&s, command); break;
    case 0x13: gte_ncds(&s, command); break;
    case 0x14: gte_cdp(&s, command); break;
    case 0x16: gte_ncdt(&s, command); break;
    case 0x1B: gte_nccs(&s, command); break;
    case 0x1C: gte_cc(&s, command); break;
    case 0x1E: gte_ncs(&s, command); break;
    case 0x20: gte_nct(&s, command); break;
    case 0x28: gte_sqr(&s, command); break;
    case 0x29: gte_dpcl(&s, command); break;
    case 0x2A: gte_dpct(&s, command); break;
    case 0x2D: gte_avsz3(&s, command); break;
    case 0x2E: gte_avsz4(&s, command); break;
    case 0x30: gte_rtpt(&s, command); break;
    case 0x3D: gte_gpf(&s, command); break;
    case 0x3E: gte_gpl(&s, command); break;
    case 0x3F: gte_ncct(&s, command); break;
    default:
        // The console runs a number outside the table as nothing: every register keeps what was
        // written (its recorded results say so), and the game goes on. Said once per session.
        if (g_gte_counts.undefined_commands++ == 0)
            std::fprintf(stderr, "ambertide: GTE command 0x%02X (word 0x%08X) is not one of the console's; "
                                 "it changes nothing, as on the console\n",
                         op, command);
        known = false;
        break;
    }
    if (known) pgxp_gte_op_end(op);  // no register changed, so every precise value still holds
    gte_pack(&s, cpu);
    // Must follow the pack, which would otherwise put the hook's temporary values back. The flags
    // lie outside the eight restored words and keep the command's result.
    if (hook_result) std::memcpy(cpu->gte_ctrl, saved_ctrl, sizeof saved_ctrl);
    if (charge) psx_gte_set(cpu, psx_gte_cmd_latency(command));
}

}  // namespace

extern "C" {

const uint8_t* gte_div_table(void) { return s_gte_div_table.v; }

// Applies the read-back form to the one word asked for and changes nothing, so it is right even
// for words that were not canonicalised. Numbers from 32 up read as 0.
uint32_t gte_read_data(CPUState* cpu, uint32_t n) {
    if (n >= 32) return 0;
    const uint32_t* d = cpu->gte_data;
    switch (n) {
    case 1: case 3: case 5: case 8: case 9: case 10: case 11: return uint32_t(sx16(d[n]));
    case 7: case 16: case 17: case 18: case 19: return d[n] & 0xFFFF;
    case 15: return d[14];
    case 28: case 29: return pack_colour(sx16(d[9]), sx16(d[10]), sx16(d[11]));
    case 31: return lzcr_of(d[30]);
    default: return d[n];
    }
}

uint32_t gte_read_ctrl(CPUState* cpu, uint32_t n) {
    if (n >= 32) return 0;
    const uint32_t v = cpu->gte_ctrl[n];
    return (CTRL_SIGNED16 >> n & 1) ? uint32_t(sx16(v)) : v;
}

void gte_write_data(CPUState* cpu, uint32_t n, uint32_t v) {
    if (n >= 32) return;
    gte_nclip_clear_zero_safe();
    // Done before the write, so the words derived from other registers are up to date when this
    // one changes.
    canonicalize(cpu);
    uint32_t* d = cpu->gte_data;
    switch (n) {
    case 1: case 3: case 5: case 8: d[n] = uint32_t(sx16(v)); break;
    case 9: case 10: case 11:
        d[n] = uint32_t(sx16(v));
        // Registers 28 and 29 are a packed view of IR1-3 and must follow every write to one of
        // them.
        d[28] = d[29] = pack_colour(sx16(d[9]), sx16(d[10]), sx16(d[11]));
        break;
    case 7: case 16: case 17: case 18: case 19: d[n] = v & 0xFFFF; break;
    // Replaces the newest screen entry and its mirror without moving the FIFO; a write to 15
    // pushes instead.
    case 14: d[14] = d[15] = v; break;
    case 15:
        d[12] = d[13];
        d[13] = d[14];
        d[14] = d[15] = v;
        break;
    case 28:
        // Spreads three 5-bit fields over IR1-3: 0x1F becomes 0xF80.
        d[9] = (v & 0x1F) << 7;
        d[10] = ((v >> 5) & 0x1F) << 7;
        d[11] = ((v >> 10) & 0x1F) << 7;
        d[28] = d[29] = v & 0x7FFF;
        break;
    // The written value is ignored; the word is rebuilt from IR, as is register 31 from register
    // 30 below.
    case 29: d[28] = d[29] = pack_colour(sx16(d[9]), sx16(d[10]), sx16(d[11])); break;
    case 30: d[30] = v; d[31] = lzcr_of(v); break;
    case 31: d[31] = lzcr_of(d[30]); break;
    default: d[n] = v; break;
    }
    // Only the screen registers 12 to 15 carry precise positions, which a plain write makes out of
    // date.
    if (n >= 12 && n <= 15 && !gte_sandbox_active()) pgxp_gte_reg_written(n, v);
}

void gte_write_ctrl(CPUState* cpu, uint32_t n, uint32_t v) {
    if (n >= 32) return;
    gte_nclip_clear_zero_safe();
    canonicalize(cpu);
    if (n == 31) {
        // Bits 12 to 30 can be written. Bit 31 is worked out from them through the error mask, and
        // the low 12 bits always end up 0.
        cpu->gte_ctrl[31] = (v & 0x7FFFF000u) | ((v & FLAG_ERROR_MASK) ? 0x80000000u : 0u);
    } else if (CTRL_SIGNED16 >> n & 1) {
        cpu->gte_ctrl[n] = uint32_t(sx16(v));
    } else {
        cpu->gte_ctrl[n] = v;
    }
}

// Both entries run the same command; only this one charges its latency to the CPU's timing.
void gte_execute(CPUState* cpu, uint32_t command) { gte_execute_impl(cpu, command, 1); }
void psx_hle_gte_execute(CPUState* cpu, uint32_t command) { gte_execute_impl(cpu, command, 0); }

// For register words that were set in bulk and not through the write functions. The precise values
// belong to the old contents, so they are invalidated too.
void gte_canonicalize_cpu_state(CPUState* cpu) {
    canonicalize(cpu);
    gte_precision_timeline_invalidate();
}

void gte_precision_store_word(uint32_t address, uint32_t n) {
    // Only the screen registers have a precise value that can follow the word into memory, and a
    // sandboxed run must leave that record alone.
    if (n >= 12 && n <= 15 && !gte_sandbox_active()) pgxp_store_gte_reg(address, n);
}

// This counter and the three after it are fixed at 0.
uint32_t gte_get_exec_count(void) { return 0; }
uint32_t gte_rtp_ring_total(void) { return 0; }
uint32_t gte_latch_total(void) { return 0; }
uint32_t gte_intpl_ring_total(void) { return 0; }

// Leaves an empty string in the buffer, if there is room for the terminator, and reports a length
// of 0.
static int empty_json(char* buffer, uint32_t size) {
    if (buffer && size) buffer[0] = '\0';
    return 0;
}
int gte_rtp_ring_dump_json(char* b, uint32_t n) { return empty_json(b, n); }
int gte_latch_dump_json(char* b, uint32_t n) { return empty_json(b, n); }
int gte_intpl_ring_dump_json(char* b, uint32_t n) { return empty_json(b, n); }
int gte_fstat_dump_json(char* b, uint32_t n) { return empty_json(b, n); }

}  // extern "C"
