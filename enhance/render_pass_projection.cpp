// Projection capture and replay. Records are keyed by a 64-bit hash of call site, command and
// input vertices, so a game's command is found again without knowing where it keeps its
// transforms; pairing takes the nearest unused candidate of the previous frame.
#include "enhance/render_pass_projection.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "cop/gte.h"
#include "core/cpu_state.h"
#include "core/psx_cycles.h"

namespace {

// Records the transform behind each perspective command of a guest frame and swaps in blended ones
// when a render pass issues the same commands again. A capture runs from
// psx_projection_capture_begin to psx_projection_capture_end, with psx_projection_command
// appending records in between; the end pairs them with the previous frame and indexes them. A
// replay then looks each command up in that index and rewrites the GTE registers. One history at a
// time holds the hook, through s_active, and its index and used flags serve the previous buffer
// while pairing and the current one while replaying.
struct Projection {
    uint64_t key;
    uint32_t vw[6];  // VXY0, VZ0, VXY1, VZ1, VXY2, VZ2 (Z as its low 16 bits); the last four 0 for RTPS
    uint32_t site, command;
    PsxMotionMatrix matrix, target;
    uint8_t has_target;
};

constexpr uint32_t kMaxCapacity = 262144;
constexpr double kMaxAngle = 1.2;  // radians a blended transform may turn

bool same_input(const Projection& a, const Projection& b) {
    return a.site == b.site && a.command == b.command && !memcmp(a.vw, b.vw, sizeof a.vw);
}
bool same_matrix(const PsxMotionMatrix& a, const PsxMotionMatrix& b) {
    return !memcmp(a.m, b.m, sizeof a.m) && !memcmp(a.t, b.t, sizeof a.t);
}

}  // namespace

struct ProjectionHistory {
    ProjectionHistory* next = nullptr;
    uint32_t capacity = 0;
    std::vector<Projection> cur, prev;
    std::unordered_map<uint64_t, std::vector<uint32_t>> index;
    std::vector<uint8_t> used;
    PsxProjectionStats st{};
    // prev_valid is set by capture_end for the buffer it has just filled, which the swap in the
    // next capture_begin turns into prev.
    uint8_t capturing = 0, replaying = 0, prev_valid = 0;
    double phase = 1.0;
};

namespace {

// The list lets a session reset reach every live history; s_active is the single one that the hook
// feeds.
ProjectionHistory* s_histories = nullptr;
ProjectionHistory* s_active = nullptr;

void activate(ProjectionHistory* h) {
    s_active = h;
    gte_set_projection_command(h ? psx_projection_command : nullptr);
}
// Ending one history must not take the hook away from another that has become active since.
void deactivate_if(ProjectionHistory* h) {
    if (s_active == h) activate(nullptr);
}
bool pass_active() { return psx_cycles_render_pass_active() != 0; }

// FNV-1a constants, but mixing whole words rather than bytes. Different inputs may share a key, so
// lookups confirm a hit with same_input.
uint64_t projection_key(const Projection& p, bool rtpt) {
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(p.site);
    mix(p.command);
    mix(p.vw[0]);
    mix(p.vw[1]);
    if (rtpt)
        for (int i = 2; i < 6; i++) mix(p.vw[i]);
    return h;
}

Projection from_registers(const CPUState* cpu, uint32_t command) {
    Projection p{};
    const bool rtpt = (command & 63) == 48;
    const int n = rtpt ? 3 : 1;
    for (int v = 0; v < n; v++) {
        p.vw[2 * v] = cpu->gte_data[2 * v];
        p.vw[2 * v + 1] = cpu->gte_data[2 * v + 1] & 0xFFFFu;
    }
    // Dropping the top three bits makes the mirrors of an address equal: 0x80012340 and 0x00012340
    // both become 0x00012340.
    p.site = cpu->gpr[31] & 0x1FFFFFFFu;
    p.command = command;
    const uint32_t* k = cpu->gte_ctrl;
    const uint32_t pairs[5] = {k[0], k[1], k[2], k[3], k[4]};
    // Two elements share a register, the even one in the low half: element 3 is the high half of
    // k[1], element 8 the low half of k[4].
    for (int i = 0; i < 9; i++) p.matrix.m[i] = (int16_t)(pairs[i / 2] >> (16 * (i & 1)));
    for (int i = 0; i < 3; i++) p.matrix.t[i] = (int32_t)k[5 + i];
    p.key = projection_key(p, rtpt);
    return p;
}

void to_registers(CPUState* cpu, const PsxMotionMatrix& m) {
    uint32_t* k = cpu->gte_ctrl;
    // The low element passes through uint16_t first; a negative one would otherwise spread its
    // sign bits over its neighbour.
    for (int r = 0; r < 4; r++) k[r] = (uint16_t)m.m[2 * r] | (uint32_t)(uint16_t)m.m[2 * r + 1] << 16;
    k[4] = (uint32_t)(int32_t)m.m[8];  // RT33 sign-extended
    for (int i = 0; i < 3; i++) k[5 + i] = (uint32_t)m.t[i];
}

void build_index(ProjectionHistory* h, const std::vector<Projection>& buf) {
    h->index.clear();
    // Positions go in ascending order, so commands with equal keys are tried in the order they
    // were captured.
    for (uint32_t i = 0; i < buf.size(); i++) h->index[buf[i].key].push_back(i);
}

void pair_with_previous(ProjectionHistory* h, int32_t gap, double limit) {
    build_index(h, h->prev);
    h->used.assign(h->prev.size(), 0);
    // The allowance grows with the gap and applies to each axis separately: gap 2 with limit 100
    // accepts a shift of up to 200 along x, y and z.
    const double bound = (double)gap * limit;
    for (Projection& r : h->cur) {
        const auto it = h->index.find(r.key);
        int64_t best = -1;
        double best_d = 0;
        if (it != h->index.end())
            for (uint32_t pos : it->second) {
                const Projection& c = h->prev[pos];
                if (h->used[pos] || !same_input(c, r)) continue;
                double d = 0;
                for (int i = 0; i < 3; i++) d += ((double)r.matrix.t[i] - c.matrix.t[i]) * ((double)r.matrix.t[i] - c.matrix.t[i]);
                for (int i = 0; i < 9; i++) {
                    // Scales rotation differences down so they can be added to translation ones: a
                    // difference of 4096, which is 1.0 in GTE format, weighs as much as 256 units
                    // of movement.
                    const double e = ((double)r.matrix.m[i] - c.matrix.m[i]) * 0.0625;
                    d += e * e;
                }
                if (best < 0 || d < best_d) best = pos, best_d = d;
            }
        if (best < 0) {
            h->st.unmatched++;
            continue;
        }
        // The candidate is used up even if the checks below reject the pair, so no later record
        // can take it.
        h->used[(size_t)best] = 1;
        r.target = h->prev[(size_t)best].matrix;
        bool ok = true;
        for (int i = 0; i < 3; i++) ok = ok && std::abs((double)r.target.t[i] - r.matrix.t[i]) <= bound;
        // A trial blend at the midpoint, whose result is dropped; it just tells whether the two
        // transforms can be blended within kMaxAngle.
        PsxMotionMatrix probe;
        if (ok) ok = psx_motion_blend_matrix(&r.target, &r.matrix, 0.5, kMaxAngle, &probe);
        if (!ok) {
            r.has_target = 0;
            h->st.rejected++;
            continue;
        }
        r.has_target = 1;
        h->st.paired++;
        if (!same_matrix(r.target, r.matrix)) h->st.moving++;
    }
}

// Leaves the list link and the capacity alone, so the history can capture again at once.
void forget(ProjectionHistory* h) {
    h->cur.clear();
    h->prev.clear();
    h->index.clear();
    h->used.clear();
    h->st = PsxProjectionStats{};
    h->capturing = h->replaying = h->prev_valid = 0;
}

}  // namespace

ProjectionHistory* psx_projection_create(uint32_t capacity) {
    if (capacity == 0 || capacity > kMaxCapacity) return nullptr;
    try {
        ProjectionHistory* h = new ProjectionHistory;
        h->capacity = capacity;
        // Both buffers are reserved in full, and the hook stops appending at capacity, so a
        // capture does not reallocate.
        h->cur.reserve(capacity);
        h->prev.reserve(capacity);
        h->next = s_histories;
        s_histories = h;
        return h;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void psx_projection_destroy(ProjectionHistory* h) {
    if (!h) return;
    // Gives up the hook first, so that s_active cannot keep pointing at the deleted history.
    psx_projection_invalidate(h);
    for (ProjectionHistory** p = &s_histories; *p; p = &(*p)->next)
        if (*p == h) {
            *p = h->next;
            break;
        }
    delete h;
}

void psx_projection_invalidate(ProjectionHistory* h) {
    if (!h) return;
    deactivate_if(h);
    forget(h);
}

void psx_projection_reset_session(void) {
    for (ProjectionHistory* h = s_histories; h; h = h->next) forget(h);
    activate(nullptr);
}

void psx_projection_capture_begin(ProjectionHistory* h) {
    if (!h || pass_active()) return;
    // Last frame's records become prev without copying, and the older buffer is emptied for reuse.
    std::swap(h->cur, h->prev);
    h->cur.clear();
    activate(h);
    h->capturing = 1;
    h->replaying = 0;
    h->st = PsxProjectionStats{};
}

void psx_projection_capture_end(ProjectionHistory* h, int32_t gap, double limit) {
    if (!h) return;
    h->capturing = 0;
    deactivate_if(h);
    h->st.captured = (uint32_t)h->cur.size();
    h->index.clear();
    // Without a usable previous frame or with a gap outside 1 to 8 nothing is paired, but a
    // complete, non-empty capture still becomes the base for the next one.
    if (!h->prev_valid || gap < 1 || gap > 8) {
        h->st.unmatched = h->st.captured;
        h->prev_valid = h->st.overflowed == 0 && !h->cur.empty();
    } else if (h->st.overflowed) {
        h->st.unmatched = h->st.captured;
        h->prev_valid = 0;
    } else {
        pair_with_previous(h, gap, limit);
        h->prev_valid = !h->cur.empty();
    }
    build_index(h, h->cur);  // replay looks commands up in the current buffer
}

void psx_projection_replay_begin(ProjectionHistory* h, uint32_t phase_16) {
    if (!h || !pass_active()) return;
    h->capturing = 0;
    h->replaying = 1;
    // Clearing the flags at each start lets several passes replay the same captured frame.
    h->used.assign(h->cur.size(), 0);
    h->st.applied = 0;
    activate(h);
    // The phase is 16.16 fixed point: 32768 gives 0.5, and anything above 65536 counts as 1.0.
    h->phase = std::min(phase_16, 65536u) / 65536.0;
}

void psx_projection_replay_end(ProjectionHistory* h) {
    if (!h) return;
    h->replaying = 0;
    deactivate_if(h);
}

void psx_projection_stats(const ProjectionHistory* h, PsxProjectionStats* out) {
    if (!out) return;
    *out = h ? h->st : PsxProjectionStats{};
}

// Returns 0 with the registers untouched while capturing, and also when a replayed command finds
// no match or has nothing to blend.
int psx_projection_command(CPUState* cpu, uint32_t command, int) {
    ProjectionHistory* h = s_active;
    const uint32_t op = command & 63;
    if (!h || (op != 1 && op != 48)) return 0;
    if (h->replaying && !pass_active()) {
        // Replay ends by itself at the first command after its pass.
        h->replaying = 0;
        activate(nullptr);
        return 0;
    }
    const Projection p = from_registers(cpu, command);
    if (h->capturing && !pass_active()) {
        if (h->cur.size() >= h->capacity) h->st.overflowed++;
        else h->cur.push_back(p);
        return 0;
    }
    if (!(h->replaying && pass_active())) return 0;
    const auto it = h->index.find(p.key);
    if (it == h->index.end()) return 0;
    for (uint32_t pos : it->second) {
        if (pos >= h->cur.size() || pos >= h->used.size() || h->used[pos]) continue;
        const Projection& r = h->cur[pos];
        // The transform must match as well as the vertices; the same input drawn under another
        // matrix is a different command.
        if (!same_input(r, p) || !same_matrix(r.matrix, p.matrix)) continue;
        // Marked even if nothing gets replaced below, so a second identical command moves on to
        // the next record.
        h->used[pos] = 1;
        if (!r.has_target || same_matrix(r.target, r.matrix)) return 0;
        PsxMotionMatrix out;
        psx_motion_blend_matrix(&r.target, &r.matrix, h->phase, kMaxAngle, &out);  // unblendable: its own matrix
        to_registers(cpu, out);
        h->st.applied++;
        return 1;
    }
    return 0;
}
