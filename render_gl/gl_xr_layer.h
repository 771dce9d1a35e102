// The head-mounted display layer as the renderer sees it: a table of calls (status, enable, frame
// begin / quad / end, surfaces, input, hands) and the records they exchange. This build has no
// headset binding, so the table in use is the least form: enabling is refused with the stage
// "not_compiled", no session ever runs and the frame calls return 0. A layer (or a test acting as
// one) replaces the table with gl_xr_set_layer; any entry it leaves null keeps the least form's.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A mod's image placed in the headset's space; eye is the slot (0 or 1).
typedef struct PsxOpenXrSurface {
    uint32_t size;       // 64
    uint32_t eye;        // slot 0 or 1
    uint32_t width, height;
    uint32_t placement;  // bit 0: turned to face the viewer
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

// One eye's pose for the frame: position (metres), orientation quaternion, field-of-view angles
// (radians; left and down negative).
typedef struct GlXrEyeView {
    float position[3];
    float orientation[4];  // x, y, z, w
    float fov_left, fov_right, fov_up, fov_down;
} GlXrEyeView;

// The part of the layer's status the renderer reads.
typedef struct GlXrStatus {
    uint32_t compiled;    // 0: every native-surface request is refused
    uint32_t enabled, initialized, running, tracking;
    uint32_t frame_open;  // a layer frame is open: enable and native-surface requests are refused
    const char* stage;    // null before the first enable
    int64_t swapchain_format;  // GL internal format of the swapchain images
    GlXrEyeView eye[2];
} GlXrStatus;

// Copy callbacks the renderer hands to end: 1 on success. tex is a swapchain image of w x h.
typedef int (*GlXrCopyEyeFn)(int eye, unsigned tex, int w, int h);
typedef int (*GlXrCopyNativeFn)(unsigned tex, int w, int h);

typedef struct GlXrLayer {
    void (*stats)(GlXrStatus* out);
    int (*enable)(int on);
    uint64_t (*recenter)(void);
    int (*quad)(double distance, double width, double height);
    int (*surface)(const PsxOpenXrSurface* s);
    int (*surface_get)(unsigned slot, PsxOpenXrSurface* out);
    // A frame of width x height; units per metre for the native surface, 0 for stereo frames.
    int (*begin)(int width, int height, double units);
    int (*view)(int eye, GlXrEyeView* out);
    int (*input)(PsxOpenXrInput* rec);
    int (*hands)(PsxOpenXrHands* rec);
    // Ends the open frame; with submit it calls the one copy callback given for each image.
    int (*end)(int submit, GlXrCopyEyeFn copy_eye, GlXrCopyNativeFn copy_native);
    void (*pair_metadata)(uint64_t cycle_stamp);
    void (*native_metadata)(uint64_t frame);
    int (*session_active)(void);
} GlXrLayer;

// Null restores the least form. The table is copied.
void gl_xr_set_layer(const GlXrLayer* layer);
const GlXrLayer* gl_xr_layer(void);
// The layer's status now (zeroed fields where the layer says nothing).
GlXrStatus gl_xr_status_now(void);
// "off" before any enable, else the layer's stage ("not_compiled" for the least form).
const char* gl_xr_status(void);
// The record checks every layer applies to a surface before it keeps it.
int gl_xr_surface_valid(const PsxOpenXrSurface* s);

#ifdef __cplusplus
static_assert(sizeof(PsxOpenXrSurface) == 64, "surface record layout");
static_assert(sizeof(PsxOpenXrInput) == 96, "input record layout");
static_assert(sizeof(PsxOpenXrHands) == 240, "hands record layout");
}
#endif
