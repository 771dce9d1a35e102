// The head-mounted display layer as the renderer sees it: a table of calls (status, enable, frame
// begin / quad / end, surfaces, input, hands) and the records they exchange. This build has no
// headset binding, so the table in use is the least form, which forwards to the facade
// (enhance/psx_openxr.h): enabling is refused with the stage "not_compiled", no session ever runs
// and the frame calls return 0. A layer (or a test acting as
// one) replaces the table with gl_xr_set_layer; any entry it leaves null keeps the least form's.
#pragma once
#include <stdint.h>

#include "enhance/psx_openxr.h"

#ifdef __cplusplus
extern "C" {
#endif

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
}
#endif
