// Head-mounted display facade: the one interface the renderer, the debug server and the frame
// loop use to talk to a headset output. This build has no headset binding, so the facade answers
// as an output that can never start (enabling is refused with the stage "not_compiled", no
// session is ever active, the frame calls do nothing), while it still checks and answers the
// records callers hand it. Flat module, no locks; callers use it from the render or main thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A mod's image placed in the headset's space; eye is the slot (0 or 1).
typedef struct PsxOpenXrSurface {
    uint32_t size;  // 64
    uint32_t eye;
    uint32_t width, height;  // 1..1024
    uint32_t placement;      // 0 or 1 (1: turned to face the viewer)
    float position_m[3];
    float orientation_xyzw[4];
    float width_m, height_m;
    const uint8_t* pixels;  // width x height RGBA
} PsxOpenXrSurface;

typedef struct PsxOpenXrInput {
    uint32_t size;  // 96
    uint32_t focused;
    uint32_t active[2];
    uint32_t synthetic;
    float stick[2][2];
    uint64_t sequence;
    float trigger[2], squeeze[2];
    uint32_t trigger_active[2], squeeze_active[2], buttons[2], buttons_active[2];
} PsxOpenXrInput;

typedef struct PsxOpenXrHandPose {
    uint32_t active, flags;
    float position_m[3];
    float orientation_xyzw[4];
} PsxOpenXrHandPose;

typedef struct PsxOpenXrHands {
    uint32_t size;  // 240
    uint32_t focused, synthetic, origin_valid;
    uint64_t sequence, predicted_time;
    uint32_t age_ms;  // 0xFFFFFFFF: no sample
    double origin_position_m[3];
    double origin_orientation_xyzw[4];
    PsxOpenXrHandPose pose[2][2];
} PsxOpenXrHands;

typedef struct PsxOpenXrStats {
    uint32_t compiled, enabled, initialized, running, state, tracking, frame_open;
    int32_t result, last_failure_result;
    const char* last_failure;  // null prints as empty
    uint64_t view_flags;
    const char* stage;  // null prints as "off"
    uint64_t waits, submitted, empty, failures, predicted_time, session_generation, submitted_session_generation;
    float ipd_m, origin_up_dot;
    uint32_t origin_inversion_streak, origin_ambiguous;
    double units_per_meter;
    uint64_t gl_version, min_gl_version, max_gl_version;
    int64_t swapchain_format;
    char runtime[592];
    uint32_t submitted_layer;
    uint64_t quad_submitted;
    double quad_distance_m, quad_width_m, quad_height_m;
    uint32_t submitted_source;
    uint64_t native_submitted, submitted_native_frame, losses;
    uint32_t submitted_surfaces;
    uint64_t surface_uploads, surface_failures;
} PsxOpenXrStats;

// Returns 1 for on = 0, else 0 (refused); either way the status is zeroed with stage "not_compiled".
int psx_openxr_enable(int on);
void psx_openxr_shutdown(void);
int psx_openxr_session_active(int ignored);
void psx_openxr_stats(PsxOpenXrStats* out);
uint64_t psx_openxr_recenter(void);
int psx_openxr_input(PsxOpenXrInput* rec);
void psx_openxr_input_snapshot(PsxOpenXrInput* out);
int psx_openxr_hands(PsxOpenXrHands* rec);
int psx_openxr_surface_valid(const PsxOpenXrSurface* s);
int psx_openxr_surface(const PsxOpenXrSurface* s);
int psx_openxr_surface_get(uint32_t eye, PsxOpenXrSurface* out);
int psx_openxr_view(int eye);
int psx_openxr_begin(void);
int psx_openxr_quad(void);
int psx_openxr_end(void);
void psx_openxr_pair_metadata(void);
void psx_openxr_native_metadata(void);
int psx_openxr_interp_gate(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// Everything back to its start state (all zero, stage "off"); the renderer's layer seam calls it
// when a layer is installed or removed.
void psx_openxr_reset_state(void);
// Test seam: the status fields a running output would set (frame_open, tracking), so the surface
// rules can be exercised; nothing in the product calls it.
void psx_openxr_test_set_frame(uint32_t frame_open, uint32_t tracking);

#ifdef __cplusplus
static_assert(sizeof(PsxOpenXrSurface) == 64, "surface record layout");
static_assert(sizeof(PsxOpenXrInput) == 96, "input record layout");
static_assert(sizeof(PsxOpenXrHands) == 240, "hands record layout");
static_assert(sizeof(PsxOpenXrStats) == 864, "status record layout");
}
#endif
