// Motion sets. Two captures alternate per begin; pairing walks both sorted captures with one
// cursor (O(n log n) for the sorts, linear for the walk). Rotations blend as quaternions so a
// turning object stays rigid; a reflected matrix only blends with another reflected one.
#include "enhance/render_pass_motion.h"
#include "enhance/render_pass_motion_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/memory.h"
#include "enhance/fg_schedule.h"

// The code captures tracked guest values once per frame, pairs each with its reading in the
// previous capture, and writes values blended between the two back to guest memory. The calls run
// in order: psx_motion_begin opens a capture, psx_motion_track fills it, psx_motion_prepare sorts
// and pairs, and then psx_motion_apply or psx_motion_blend_at may be used for as many phases as
// needed. Blends come from the captures and not from memory, so one phase does not affect the
// next. Guest reads and writes go through the accessors in this table.
PsxMotionMemory g_psx_motion_memory = {psx_guest_read_half, psx_guest_read_word, psx_host_write_half,
                                       psx_host_write_word};

const PsxStateRecord* render_pass_motion_state_records(size_t* count) {
    // The accessors chosen at start-up (tests substitute theirs): a reset keeps them.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("render_pass_motion.memory", g_psx_motion_memory, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// buf[current] is the newer capture and the other one the older. Both vectors keep their full
// capacity as size, so count tells how many entries are valid. Pairs hold indices into the two
// sorted buffers and are dropped by the next begin.
struct PsxMotionSet {
    uint32_t capacity = 0;
    std::vector<PsxMotionEntry> buf[2];
    uint32_t count[2] = {}, frame[2] = {}, open[2] = {}, sorted[2] = {};
    uint32_t current = 0, prev_open = 0;
    std::vector<PsxMotionPair> pairs;
    // gap is the frame distance between the paired captures, or 0 when prepare did not pair them.
    uint32_t npairs = 0, gap = 0;
};

namespace {

constexpr double kPi = 3.14159265358979323846;

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3, so a value and its negative round
// alike.
int32_t round_away(double v) { return (int32_t)std::round(v); }
// Sign-extends the 16-bit reading: 0xF000 becomes -4096.
int32_t half(uint32_t addr) { return (int16_t)(g_psx_motion_memory.read_half(addr) & 0xFFFFu); }

// Sequence is the last key, so repeated readings of one slot end up in tracking order although
// std::sort is not stable. sort_buffer relies on that to keep the latest.
bool entry_less(const PsxMotionEntry& a, const PsxMotionEntry& b) {
    if (a.address != b.address) return a.address < b.address;
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.sequence < b.sequence;
}
// Identity is left out on purpose of the slot; psx_motion_prepare compares it separately.
bool same_slot(const PsxMotionEntry& a, const PsxMotionEntry& b) { return a.address == b.address && a.kind == b.kind; }

// Sorted by address, kind and sequence; of a value tracked twice its latest reading stays.
void sort_buffer(PsxMotionSet* s, int b) {
    // The older capture was usually sorted while it was the current one, and is then left alone.
    if (s->sorted[b]) return;
    PsxMotionEntry* e = s->buf[b].data();
    std::sort(e, e + s->count[b], entry_less);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s->count[b]; i++) {
        // Drops an entry when the next one has the same slot: of sequences 4 and 9 for one address
        // and kind, 9 stays.
        if (i + 1 < s->count[b] && same_slot(e[i], e[i + 1])) continue;
        e[kept++] = e[i];
    }
    s->count[b] = kept;
    s->sorted[b] = 1;
}

// Tests the rows of a matrix where 4096 stands for 1.0. Row lengths may be off by 4 percent
// (163.84), so 4200 passes and 4300 does not; the dot product of two rows may reach 4 percent of
// 4096 squared (671088.64).
bool orthonormal(const int32_t* m) {
    for (int r = 0; r < 3; r++) {
        const double len = std::sqrt((double)m[3 * r] * m[3 * r] + (double)m[3 * r + 1] * m[3 * r + 1] +
                                     (double)m[3 * r + 2] * m[3 * r + 2]);
        if (std::fabs(len - 4096.0) > 163.84) return false;
    }
    for (int a = 0; a < 3; a++)
        for (int b = a + 1; b < 3; b++) {
            const double d = (double)m[3 * a] * m[3 * b] + (double)m[3 * a + 1] * m[3 * b + 1] + (double)m[3 * a + 2] * m[3 * b + 2];
            if (std::fabs(d) > 671088.64) return false;
        }
    return true;
}

double det(const double* m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// Unit quaternion (w, x, y, z) of a rotation matrix by the largest-diagonal method.
void to_quat(const double* m, double q[4]) {
    const double tr = m[0] + m[4] + m[8];
    // Each branch divides by a root that stays well above zero for a rotation. A half turn about x
    // has the diagonal 1, -1, -1 and a trace of -1, so it takes the second branch: s is 4 and the
    // quaternion is (0, 1, 0, 0).
    if (tr > 0) {
        const double s = std::sqrt(tr + 1.0) * 2;
        q[0] = 0.25 * s, q[1] = (m[7] - m[5]) / s, q[2] = (m[2] - m[6]) / s, q[3] = (m[3] - m[1]) / s;
    } else if (m[0] >= m[4] && m[0] >= m[8]) {
        const double s = std::sqrt(1.0 + m[0] - m[4] - m[8]) * 2;
        q[0] = (m[7] - m[5]) / s, q[1] = 0.25 * s, q[2] = (m[1] + m[3]) / s, q[3] = (m[2] + m[6]) / s;
    } else if (m[4] >= m[8]) {
        const double s = std::sqrt(1.0 + m[4] - m[0] - m[8]) * 2;
        q[0] = (m[2] - m[6]) / s, q[1] = (m[1] + m[3]) / s, q[2] = 0.25 * s, q[3] = (m[5] + m[7]) / s;
    } else {
        const double s = std::sqrt(1.0 + m[8] - m[0] - m[4]) * 2;
        q[0] = (m[3] - m[1]) / s, q[1] = (m[2] + m[6]) / s, q[2] = (m[5] + m[7]) / s, q[3] = 0.25 * s;
    }
    // Inputs are orthonormal only within a tolerance, so the result is scaled to unit length
    // before its dot products are used as cosines.
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int i = 0; i < 4; i++) q[i] /= n;
}

// The two rotations as proper rotations (reflections have their third row negated), and whether
// exactly one of them had to be.
void proper(const int32_t* r0, const int32_t* r1, double a[9], double b[9], bool* neg0, bool* neg1) {
    for (int i = 0; i < 9; i++) a[i] = r0[i] / 4096.0, b[i] = r1[i] / 4096.0;
    *neg0 = det(a) < 0, *neg1 = det(b) < 0;
    // Negating one row flips the sign of the determinant. The same row is used for both matrices,
    // and blend_rotation negates it again at the end.
    for (int i = 6; i < 9; i++) {
        if (*neg0) a[i] = -a[i];
        if (*neg1) b[i] = -b[i];
    }
}

// Angle between two orthonormal 4.12 rotations, or a negative value when they cannot be compared
// (one reflected, the other not).
double rotation_angle(const int32_t* r0, const int32_t* r1) {
    double a[9], b[9], q0[4], q1[4];
    bool n0, n1;
    proper(r0, r1, a, b, &n0, &n1);
    if (n0 != n1) return -1.0;
    to_quat(a, q0);
    to_quat(b, q1);
    // A quaternion and its negative are the same rotation, so the absolute value picks the shorter
    // turn.
    const double d = std::fabs(q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3]);
    // The dot product is the cosine of half the angle: a quarter turn gives 0.7071, and twice its
    // arc cosine is 1.5708. The cap at 1.0 keeps rounding error from making acos return NaN.
    return 2 * std::acos(std::min(d, 1.0));
}

// Blended rotation of r0 and r1 at f; false (out = r1) when it cannot be blended.
bool blend_rotation(const int32_t* r0, const int32_t* r1, double f, double limit, int32_t* out) {
    // A limit of 0 or less means half a turn, which no shortest turn exceeds.
    if (limit <= 0) limit = kPi;
    // Filled with the newer rotation up front, so each false return below leaves a usable result.
    for (int i = 0; i < 9; i++) out[i] = r1[i];
    if (orthonormal(r0) && orthonormal(r1)) {
        double a[9], b[9], q0[4], q1[4];
        bool n0, n1;
        proper(r0, r1, a, b, &n0, &n1);
        if (n0 != n1) return false;
        to_quat(a, q0);
        to_quat(b, q1);
        double dot = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
        // Turns the second quaternion to the near side, so the blend takes the shorter way round.
        if (dot < 0) {
            for (double& v : q1) v = -v;
            dot = -dot;
        }
        const double al = std::acos(std::min(dot, 1.0));
        if (2 * al > limit) return false;
        double wa = 1 - f, wb = f;
        // Spherical weights keep the turn even. For a quarter turn at f 0.5, al is 0.7854 and both
        // weights are 0.5412. Near zero the sines would divide to 0/0, so the linear weights stay.
        if (al > 1e-6) wa = std::sin((1 - f) * al) / std::sin(al), wb = std::sin(f * al) / std::sin(al);
        const double q[4] = {wa * q0[0] + wb * q1[0], wa * q0[1] + wb * q1[1], wa * q0[2] + wb * q1[2], wa * q0[3] + wb * q1[3]};
        const double w = q[0], x = q[1], y = q[2], z = q[3];
        const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
                             2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                             2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)};
        for (int i = 0; i < 9; i++) {
            const double v = m[i] * 4096.0;
            out[i] = v > 32767.0 ? 32767 : round_away(std::max(v, -32768.0));
        }
        // Both matrices were reflected if this is set, so undoing the negation gives back a
        // reflected result.
        if (n0)
            for (int i = 6; i < 9; i++) out[i] = -out[i];
        return true;
    }
    // Matrices that are not pure rotations, such as scaled ones, blend element by element, unless
    // an element moves by more than 4096, which is 1.0. The angle limit plays no part here.
    for (int i = 0; i < 9; i++)
        if (std::abs(r1[i] - r0[i]) > 4096) return false;
    for (int i = 0; i < 9; i++) out[i] = round_away(r0[i] + (double)(r1[i] - r0[i]) * f);
    return true;
}

// Shortest signed step between two angles of 4096 units per turn. From 4090 to 10 it is 16, from
// 10 to 4090 it is -16, and exactly half a turn stays +2048.
int32_t wrap12(int32_t newer, int32_t older) {
    const int32_t d = (newer - older) & 4095;
    return d > 2048 ? d - 4096 : d;
}

double dist3(const int32_t* a, const int32_t* b) {
    // The cast comes before the subtraction, so distant 32-bit coordinates cannot overflow.
    const double x = (double)a[0] - b[0], y = (double)a[1] - b[1], z = (double)a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

// Decides whether two readings of one slot are close enough to blend. D already includes the frame
// gap, while A is the limit for the whole step whatever the gap.
bool accept(const PsxMotionEntry& o, const PsxMotionEntry& n, double D, double A, bool angle_given) {
    auto rot_ok = [&] {
        if (orthonormal(o.e) && orthonormal(n.e)) {
            const double ang = rotation_angle(o.e, n.e);
            // One matrix is reflected and the other not. The pair is kept only when the caller
            // gave a limit of at least a full turn, and blend_rotation then yields the newer
            // rotation.
            if (ang < 0) return angle_given && A >= 2 * kPi;
            return ang <= A;
        }
        // The same bound as the element-wise path of blend_rotation, so a jump refused there is
        // not paired here.
        for (int i = 0; i < 9; i++)
            if (std::abs(n.e[i] - o.e[i]) > 4096) return false;
        return true;
    };
    switch (n.kind) {
    case kMotionTransform: return dist3(o.t, n.t) <= D && rot_ok();
    case kMotionRotation: return rot_ok();
    case kMotionTranslation: return dist3(o.t, n.t) <= D;
    case kMotionVector32:
    case kMotionVector16: return dist3(o.e, n.e) <= D;
    case kMotionAngles:
        // Without a given limit, Euler angles are accepted whatever their step.
        if (!angle_given) return true;
        // Converts radians to angle units: a limit of a quarter turn, 1.5708, allows steps up to
        // 1024.
        for (int i = 0; i < 3; i++)
            if (std::abs(wrap12(n.e[i], o.e[i])) > A * 4096 / (2 * kPi)) return false;
        return true;
    case kMotionWord: return std::fabs((double)n.e[0] - o.e[0]) <= D;
    }
    return false;
}

// The pair blended at f into e and t (the entry layout).
void blend_pair(const PsxMotionEntry& o, const PsxMotionEntry& n, double f, int32_t* e, int32_t* t) {
    // Starts from the newer reading, so whatever a kind does not blend keeps its newer value.
    memcpy(e, n.e, sizeof n.e);
    memcpy(t, n.t, sizeof n.t);
    auto lerp = [f](int32_t a, int32_t b) { return round_away(a + (double)(b - a) * f); };
    switch (n.kind) {
    case kMotionTransform:
    case kMotionRotation:
        // The full-turn limit never refuses, and the return value can be ignored because the
        // output holds the newer rotation when no blend is possible. A transform's translation is
        // still blended then.
        blend_rotation(o.e, n.e, f, 2 * kPi, e);
        if (n.kind == kMotionTransform)
            for (int i = 0; i < 3; i++) t[i] = lerp(o.t[i], n.t[i]);
        break;
    case kMotionTranslation:
        for (int i = 0; i < 3; i++) t[i] = lerp(o.t[i], n.t[i]);
        break;
    case kMotionAngles:
        // The sum is not wrapped here: from 4090 to 10 at 0.5 it is 4098. write_back masks that to
        // 2, while psx_motion_blend_at returns 4098.
        for (int i = 0; i < 3; i++) e[i] = round_away(o.e[i] + wrap12(n.e[i], o.e[i]) * f);
        break;
    case kMotionVector32:
    case kMotionVector16:
        for (int i = 0; i < 3; i++) e[i] = lerp(o.e[i], n.e[i]);
        break;
    case kMotionWord: e[0] = lerp(o.e[0], n.e[0]); break;
    }
}

void write_back(uint8_t kind, uint32_t addr, const int32_t* e, const int32_t* t) {
    const PsxMotionMemory& m = g_psx_motion_memory;
    switch (kind) {
    case kMotionTransform:
        for (int i = 0; i < 9; i++) m.write_half(addr + 2 * i, (uint32_t)e[i] & 0xFFFFu);
        // A transform is a rotation plus a translation, so it goes on to write the three words at
        // offset 20, after nine halves that end at 18 and two bytes of padding.
        [[fallthrough]];
    case kMotionTranslation:
        for (int i = 0; i < 3; i++) m.write_word(addr + 20 + 4 * i, (uint32_t)t[i]);
        break;
    case kMotionVector32:
        for (int i = 0; i < 3; i++) m.write_word(addr + 4 * i, (uint32_t)e[i]);
        break;
    case kMotionWord: m.write_word(addr, (uint32_t)e[0]); break;
    case kMotionVector16:
        for (int i = 0; i < 3; i++) m.write_half(addr + 2 * i, (uint32_t)e[i] & 0xFFFFu);
        break;
    case kMotionAngles:
        for (int i = 0; i < 3; i++) m.write_half(addr + 2 * i, (uint32_t)e[i] & 0xFFFu);
        break;
    case kMotionRotation:
        for (int i = 0; i < 9; i++) m.write_half(addr + 2 * i, (uint32_t)e[i] & 0xFFFFu);
        break;
    }
}

// The caller's buffer must fit the kind: a PsxMotionMatrix for the three matrix kinds, one int32_t
// for a word and three for the others. Copying with memcpy puts no alignment demand on it.
void to_out(uint8_t kind, const int32_t* e, const int32_t* t, void* out) {
    if (kind == kMotionTransform || kind == kMotionTranslation || kind == kMotionRotation) {
        PsxMotionMatrix m{};
        for (int i = 0; i < 9; i++) m.m[i] = (int16_t)e[i];
        memcpy(m.t, t, sizeof m.t);
        memcpy(out, &m, sizeof m);
    } else {
        memcpy(out, e, (kind == kMotionWord ? 1 : 3) * sizeof(int32_t));
    }
}

}  // namespace

// Sizes all buffers at once, so tracking and pairing do not allocate. As many pairs as entries are
// enough, since each newer entry joins at most one pair. A capacity of 0 gives null.
PsxMotionSet* psx_motion_set_create(uint32_t capacity) {
    if (!capacity) return nullptr;
    try {
        PsxMotionSet* s = new PsxMotionSet;
        s->capacity = capacity;
        s->buf[0].resize(capacity);
        s->buf[1].resize(capacity);
        s->pairs.resize(capacity);
        return s;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void psx_motion_set_destroy(PsxMotionSet* set) { delete set; }

// Closes both captures: tracking fails until the next begin, and the capture opened then finds no
// older one to pair with. The buffers are kept.
void psx_motion_invalidate(PsxMotionSet* s) {
    if (!s) return;
    s->count[0] = s->count[1] = s->open[0] = s->open[1] = 0;
    s->prev_open = s->npairs = s->gap = 0;
}

void psx_motion_begin(PsxMotionSet* s, uint32_t frame) {
    if (!s) return;
    const uint32_t left = s->current;
    s->current ^= 1;
    // Remembers whether the capture being left was ever opened; after creation or an invalidate it
    // was not, and prepare then pairs nothing.
    s->prev_open = s->open[left];
    s->count[s->current] = 0;
    s->frame[s->current] = frame;
    s->open[s->current] = 1;
    s->sorted[s->current] = 0;
    // Old pairs index buffers that are about to be refilled, so apply does nothing until prepare
    // has run again.
    s->npairs = s->gap = 0;
}

// Reads the value from guest memory at once, so it must be called while the memory holds the true
// value and not a blended one. Returns false for an unknown kind, a closed capture or a full one.
bool psx_motion_track(PsxMotionSet* s, uint8_t kind, uint32_t addr, uint32_t identity) {
    if (!s || kind < 1 || kind > 7) return false;
    const uint32_t b = s->current;
    if (!s->open[b] || s->count[b] >= s->capacity) return false;
    PsxMotionEntry e{};
    e.address = addr;
    e.identity = identity;
    e.sequence = s->count[b];
    e.kind = kind;
    const PsxMotionMemory& m = g_psx_motion_memory;
    switch (kind) {
    case kMotionTransform:
    case kMotionTranslation:
    case kMotionRotation:
        // A plain translation also reads the nine rotation halves, so that psx_motion_blend_at can
        // return a whole matrix; write_back leaves those halves alone.
        for (int i = 0; i < 9; i++) e.e[i] = half(addr + 2 * i);
        if (kind != kMotionRotation)
            for (int i = 0; i < 3; i++) e.t[i] = (int32_t)m.read_word(addr + 20 + 4 * i);
        break;
    case kMotionVector32:
        for (int i = 0; i < 3; i++) e.e[i] = (int32_t)m.read_word(addr + 4 * i);
        break;
    case kMotionVector16:
    case kMotionAngles:
        for (int i = 0; i < 3; i++) e.e[i] = half(addr + 2 * i);
        break;
    case kMotionWord: e.e[0] = (int32_t)m.read_word(addr); break;
    }
    s->buf[b][s->count[b]++] = e;
    s->sorted[b] = 0;
    return true;
}

// Returns the number of pairs. Without a usable older capture, all entries count as unmatched and
// the gap stays 0.
uint32_t psx_motion_prepare(PsxMotionSet* s, const PsxMotionLimits* lim, PsxMotionStats* stats) {
    if (stats) *stats = PsxMotionStats{};
    if (!s || !s->open[s->current]) return 0;
    const uint32_t cb = s->current, ob = cb ^ 1;
    sort_buffer(s, (int)cb);
    s->npairs = s->gap = 0;
    uint32_t rejected = 0, unmatched = 0;
    // Unsigned subtraction survives a wrap of the frame counter: 2 after 0xFFFFFFFF gives 3. A
    // frame number that went back gives a huge value and fails the range test below.
    const uint32_t g = s->frame[cb] - s->frame[ob];
    if (s->prev_open && s->open[ob] && g >= 1 && g <= 8) {
        s->gap = g;
        sort_buffer(s, (int)ob);
        const bool move_given = lim && lim->max_move > 0, angle_given = lim && lim->max_angle > 0;
        // The allowed move grows with the gap: 100 per frame over 3 frames allows 300. With no
        // limit given, any distance passes.
        const double D = move_given ? g * lim->max_move : INFINITY, A = angle_given ? lim->max_angle : kPi;
        const PsxMotionEntry *ne = s->buf[cb].data(), *oe = s->buf[ob].data();
        uint32_t c = 0;
        for (uint32_t i = 0; i < s->count[cb]; i++) {
            // The cursor only moves forward, which needs both captures in the same order. It may
            // stay on a matched entry, because slots are unique after sorting and the next newer
            // entry moves it on.
            while (c < s->count[ob] && (oe[c].address < ne[i].address ||
                                        (oe[c].address == ne[i].address && oe[c].kind < ne[i].kind)))
                c++;
            // A different identity at the same address means another object now uses the memory,
            // so the two are not blended.
            if (c >= s->count[ob] || !same_slot(oe[c], ne[i]) || oe[c].identity != ne[i].identity) {
                unmatched++;
                continue;
            }
            if (accept(oe[c], ne[i], D, A, angle_given)) s->pairs[s->npairs++] = PsxMotionPair{c, i};
            else rejected++;
        }
    } else {
        unmatched = s->count[cb];
    }
    if (stats) *stats = PsxMotionStats{s->count[cb], s->npairs, rejected, unmatched, s->gap};
    return s->npairs;
}

// Phase 0 gives the older values and 1 the newer. Guest memory keeps the blended values
// afterwards; nothing here puts the originals back.
void psx_motion_apply(PsxMotionSet* s, double phase) {
    if (!s || !s->npairs) return;
    const uint32_t cb = s->current, ob = cb ^ 1;
    for (uint32_t i = 0; i < s->npairs; i++) {
        const PsxMotionEntry &o = s->buf[ob][s->pairs[i].older], &n = s->buf[cb][s->pairs[i].newer];
        int32_t e[9], t[3];
        blend_pair(o, n, phase, e, t);
        write_back(n.kind, n.address, e, t);
    }
}

// Returns 1 for a blended value, 0 for the newest reading alone and -1 when the slot was not
// tracked.
int psx_motion_blend_at(PsxMotionSet* s, uint8_t kind, uint32_t addr, double phase, void* out) {
    if (!s || !out || !s->open[s->current]) return -1;
    const uint32_t cb = s->current;
    const PsxMotionEntry* e = s->buf[cb].data();
    if (!s->sorted[cb]) {
        // Before prepare there are no duplicates removed and no order to search by, so the scan
        // runs backwards to find the latest reading first.
        for (uint32_t i = s->count[cb]; i-- > 0;)
            if (e[i].address == addr && e[i].kind == kind) {
                to_out(kind, e[i].e, e[i].t, out);
                return 0;
            }
        return -1;
    }
    PsxMotionEntry key{};
    key.address = addr;
    key.kind = kind;
    // Leaves sequence out of the comparison, since the key has none and each slot occurs once
    // after sorting.
    const PsxMotionEntry* it = std::lower_bound(e, e + s->count[cb], key, [](const PsxMotionEntry& a, const PsxMotionEntry& b) {
        return a.address != b.address ? a.address < b.address : a.kind < b.kind;
    });
    if (it == e + s->count[cb] || !same_slot(*it, key)) return -1;
    const uint32_t idx = (uint32_t)(it - e);
    for (uint32_t i = 0; i < s->npairs; i++)
        if (s->pairs[i].newer == idx) {
            int32_t be[9], bt[3];
            blend_pair(s->buf[cb ^ 1][s->pairs[i].older], *it, phase, be, bt);
            to_out(kind, be, bt, out);
            return 1;
        }
    to_out(kind, it->e, it->t, out);
    return 0;
}

// When the rotation cannot be blended, the result is all of *to, translation included, and the
// return is false. The result is built in a local copy, so out may point to either input.
bool psx_motion_blend_matrix(const PsxMotionMatrix* from, const PsxMotionMatrix* to, double phase, double max_angle,
                             PsxMotionMatrix* out) {
    int32_t r0[9], r1[9], r[9];
    for (int i = 0; i < 9; i++) r0[i] = from->m[i], r1[i] = to->m[i];
    const bool blended = blend_rotation(r0, r1, phase, max_angle, r);
    PsxMotionMatrix m = *to;
    for (int i = 0; i < 9; i++) m.m[i] = (int16_t)r[i];
    for (int i = 0; blended && i < 3; i++) m.t[i] = round_away(from->t[i] + (double)(to->t[i] - from->t[i]) * phase);
    *out = m;
    return blended;
}

void psx_motion_read_matrix(uint32_t addr, PsxMotionMatrix* out) {
    if (!out) return;
    PsxMotionMatrix m{};
    for (int i = 0; i < 9; i++) m.m[i] = (int16_t)half(addr + 2 * i);
    for (int i = 0; i < 3; i++) m.t[i] = (int32_t)g_psx_motion_memory.read_word(addr + 20 + 4 * i);
    *out = m;
}

// With write_rotation false only the three translation words at offset 20 are written.
void psx_motion_write_matrix(uint32_t addr, const PsxMotionMatrix* m, bool write_rotation) {
    if (!m) return;
    for (int i = 0; write_rotation && i < 9; i++) g_psx_motion_memory.write_half(addr + 2 * i, (uint16_t)m->m[i]);
    for (int i = 0; i < 3; i++) g_psx_motion_memory.write_word(addr + 20 + 4 * i, (uint32_t)m->t[i]);
}

// Folds three caller-chosen words into one value. The same words must be used in both captures,
// because prepare pairs only equal identities.
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t w[3] = {a, b, c};
    return fg_hash(kFgHashBasis, w, 3);
}
