// Head-mounted display facade (see the header): state in file-level variables, all zero at start.
#include "enhance/psx_openxr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

PsxOpenXrStats s_stats;
PsxOpenXrInput s_input;
PsxOpenXrHands s_hands;
// Lives outside s_hands so that clearing the record does not lose the count; each reset gets a new
// number.
uint64_t s_hands_sequence;
PsxOpenXrSurface s_surfaces[2];
uint8_t* s_surface_pixels[2];
size_t s_surface_capacity[2];
// Bit e is set once slot e holds a complete picture, and it decides whether s_surfaces[e] may be
// read.
uint32_t s_surface_mask;
// A value above 0 blocks both storing and reading surfaces.
double s_quad_distance;

void hand_reset() {
    std::memset(&s_hands, 0, sizeof s_hands);
    s_hands.size = sizeof(PsxOpenXrHands);
    s_hands.age_ms = 0xFFFFFFFFu;
    s_hands.sequence = ++s_hands_sequence;
}

}  // namespace

extern "C" {

// Even a refused request drops stored surfaces and input. The stage is written last because
// clearing the status would erase it.
int psx_openxr_enable(int on) {
    psx_openxr_shutdown();
    std::memset(&s_stats, 0, sizeof s_stats);
    s_stats.stage = "not_compiled";
    return on == 0 ? 1 : 0;
}

void psx_openxr_shutdown(void) {
    for (int e = 0; e < 2; e++) {
        std::free(s_surface_pixels[e]);
        s_surface_pixels[e] = nullptr;
        s_surface_capacity[e] = 0;
    }
    // s_surfaces still holds the freed pixel addresses, so the mask has to be cleared along with
    // the buffers.
    s_surface_mask = 0;
    s_stats.enabled = 0;
    s_quad_distance = 0;
    std::memset(&s_input, 0, sizeof s_input);
    hand_reset();
}

int psx_openxr_session_active(int) {
    return s_stats.compiled && s_stats.enabled && s_stats.initialized && s_stats.running ? 1 : 0;
}

void psx_openxr_stats(PsxOpenXrStats* out) {
    if (out) std::memcpy(out, &s_stats, sizeof s_stats);
}

uint64_t psx_openxr_recenter(void) {
    hand_reset();
    return s_hands_sequence;
}

int psx_openxr_input(PsxOpenXrInput* rec) {
    if (!rec || rec->size != sizeof(PsxOpenXrInput)) return 0;
    // Read before the clear so that numbering continues. The caller's values are not kept: the
    // record comes back blank except for size and sequence.
    const uint64_t seq = s_input.sequence + 1;
    std::memset(&s_input, 0, sizeof s_input);
    s_input.size = sizeof(PsxOpenXrInput);
    s_input.sequence = seq;
    hand_reset();
    *rec = s_input;
    return 1;
}

void psx_openxr_input_snapshot(PsxOpenXrInput* out) {
    if (out) *out = s_input;
}

int psx_openxr_hands(PsxOpenXrHands* rec) {
    if (!rec || rec->size != sizeof(PsxOpenXrHands)) return 0;
    *rec = s_hands;
    // s_hands is all zero until the first reset, so size and age are filled in on the copy.
    rec->size = sizeof(PsxOpenXrHands);
    rec->age_ms = 0xFFFFFFFFu;
    return 1;
}

int psx_openxr_surface_valid(const PsxOpenXrSurface* s) {
    // The eye check also protects the two-element arrays that this value indexes later.
    if (!s || s->size != sizeof(PsxOpenXrSurface) || s->eye > 1 || !s->pixels) return 0;
    if (s->width < 1 || s->width > 1024 || s->height < 1 || s->height > 1024 || s->placement > 1) return 0;
    const float all[] = {s->position_m[0],        s->position_m[1],        s->position_m[2],
                         s->orientation_xyzw[0], s->orientation_xyzw[1], s->orientation_xyzw[2],
                         s->orientation_xyzw[3], s->width_m,             s->height_m};
    // NaN would slip through the greater-than tests that follow.
    for (float v : all)
        if (!std::isfinite(v)) return 0;
    for (float p : s->position_m)
        if (std::fabs(p) > 100.0f) return 0;
    double q2 = 0;
    for (float q : s->orientation_xyzw) q2 += double(q) * q;
    // Compares the squared length, so quaternions of length about 0.995 to 1.005 pass.
    if (std::fabs(q2 - 1.0) > 0.01) return 0;
    return s->width_m >= 0.001f && s->width_m <= 2.0f && s->height_m >= 0.001f && s->height_m <= 2.0f;
}

int psx_openxr_surface(const PsxOpenXrSurface* s) {
    if (!psx_openxr_surface_valid(s)) return 0;
    if (!s_stats.frame_open || !s_stats.tracking || s_quad_distance > 0) return 0;
    const uint32_t e = s->eye;
    const size_t need = size_t(s->width) * s->height * 4;
    // Buffers only grow; a smaller picture reuses the block. The size limits cap one at 1024 x
    // 1024 x 4 bytes, or 4 MiB.
    if (s_surface_capacity[e] < need) {
        void* grown = std::realloc(s_surface_pixels[e], need);
        // A failed realloc leaves the old block intact, so the previous picture, its capacity and
        // its mask bit all stay valid.
        if (!grown) {
            s_stats.surface_failures++;
            return 0;
        }
        s_surface_pixels[e] = static_cast<uint8_t*>(grown);
        s_surface_capacity[e] = need;
    }
    std::memcpy(s_surface_pixels[e], s->pixels, need);
    s_surfaces[e] = *s;
    // Points the stored record at the module's copy, so the caller may release its own pixels
    // after return.
    s_surfaces[e].pixels = s_surface_pixels[e];
    s_stats.surface_uploads++;
    s_surface_mask |= 1u << e;
    return 1;
}

// The returned pixels still belong to this module: a later upload for the same eye may overwrite
// or move them, and shutdown frees them.
int psx_openxr_surface_get(uint32_t eye, PsxOpenXrSurface* out) {
    if (!out || eye > 1 || !(s_surface_mask & (1u << eye)) || !s_stats.frame_open || s_quad_distance > 0) return 0;
    *out = s_surfaces[eye];
    return 1;
}

int psx_openxr_view(int) { return 0; }
int psx_openxr_begin(void) { return 0; }
int psx_openxr_quad(void) { return 0; }
int psx_openxr_end(void) { return 0; }
void psx_openxr_pair_metadata(void) {}
void psx_openxr_native_metadata(void) {}

int psx_openxr_interp_gate(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a && b && c && d ? 1 : 0; }

void psx_openxr_reset_state(void) {
    psx_openxr_shutdown();
    std::memset(&s_stats, 0, sizeof s_stats);
    std::memset(s_surfaces, 0, sizeof s_surfaces);
    // Zeroed after shutdown, which itself advances the count, so the final reset leaves the
    // sequence at 1.
    s_hands_sequence = 0;
    hand_reset();
}

// Storing a surface needs both values non-zero; reading one back needs only frame_open.
void psx_openxr_test_set_frame(uint32_t frame_open, uint32_t tracking) {
    s_stats.frame_open = frame_open;
    s_stats.tracking = tracking;
}

}  // extern "C"
