// Field-of-view scale of the session (see fov_scale.h). The value only ever reaches the GTE
// through the host frame, so a change made before the first frame needs no push of its own.
#include "host/video/fov_scale.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cop/gte.h"
#include "host/video/video_resolution.h"
#include "core/state_record.h"
#include "host/video/video_state.h"

// 1.0 is the console's own field of view.
static double s_fov_scale = 1.0;

void video_fov_take_game(double scale) {
    if (scale > 0.0 && scale <= 8.0) s_fov_scale = scale;
}

void video_fov_take_setting(double scale) {
    if (std::isfinite(scale) && scale > 0.0 && scale <= 8.0) {
        s_fov_scale = scale;
        return;
    }
    std::fprintf(stderr, "ambertide: settings.toml [video] fov_scale %g ignored (must be > 0 and <= 8)\n", scale);
}

void video_fov_apply_env(void) {
    const char* v = std::getenv("PSX_GTE_FOV_SCALE");
    if (!v || !*v) return;
    double scale = 0.0;
    if (psx_projection_scale_parse(v, &scale)) s_fov_scale = scale;
    else std::fprintf(stderr, "ambertide: PSX_GTE_FOV_SCALE=\"%s\" ignored (must be a number > 0 and <= 8)\n", v);
}

void video_fov_push_to_gte(void) {
    if (s_fov_scale > 0.0 && s_fov_scale != 1.0) {
        const int den = static_cast<int>(s_fov_scale * 1000.0 + 0.5);
        gte_set_fov_scale(1000, den < 1 ? 1 : den);
    } else {
        gte_set_fov_scale(1, 1);
    }
}

void video_fov_reset(void) { s_fov_scale = 1.0; }

const PsxStateRecord* video_fov_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("video_fov.scale", s_fov_scale, PSX_STATE_SETTINGS)};
    *count = 1;
    return kRecords;
}
