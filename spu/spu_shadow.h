// Enhanced-audio shadow mix: from the per-voice taps the SPU records for every mixed chunk, a
// floating-point mix with cubic interpolation and no 16-bit clamping between stages. A verifier
// compares its loudness envelope with the console-exact mix over windows of about 1.5 s; only
// while the verdict is "proven" does the shadow replace the exact frames, and never while CD or
// XA audio plays. The host installs it into spu_hooks at start-up; it runs on the emulation
// thread inside the SPU's catch-up.
#pragma once
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { SHADOW_HISTORY = 1024, SHADOW_DECIMATION = 64, SHADOW_LAGS = 29, SHADOW_LAG_STEP = 2, SHADOW_HEAD = 56 };

typedef struct SpuShadowInfo {
    int32_t state;  // 0 off; after a reset the enabled flag; 1 once a block was mixed in shadow
    int32_t proven;
    uint64_t reverts;
    float correlation;
    float level_ratio;
    float gain;
    char reason[160];  // why the shadow is not used
} SpuShadowInfo;

typedef struct ShadowVerifier {
    float followers[4];  // |canonical l|, |canonical r|, |shadow l|, |shadow r|
    float canonical[SHADOW_HISTORY][2];
    float shadow[SHADOW_HISTORY][2];
    uint32_t index, decimation;
    uint32_t strikes;
    float gain;
    uint8_t calibrated;
    float cal_samples[3];
    uint32_t cal_count;  // calibration samples taken
    uint32_t good_windows, required_windows;
    int proven;
    uint64_t reverts;
    float last_correlation, last_ratio;
    char reason[160];
} ShadowVerifier;

// The `[audio] spu_hq` setting; the enabled state is resolved again at the next query.
void spu_shadow_set_enabled(int on);
// PSX_AUDIO_SHADOW when set (on for a first character of 1, o, t or y in either case), else the
// setting; resolved once.
int spu_shadow_enabled(void);
void spu_shadow_reset(void);
// A freshly mixed chunk of canonical stereo frames; replaced by the shadow while it is proven.
void spu_shadow_process(int16_t* frames, int count);
void spu_shadow_get_info(SpuShadowInfo* out);
// The bypass and mix (scratch), the verifier (scratch), the setting and its decision (settings),
// the status (diagnostic).
const PsxStateRecord* spu_shadow_state_records(size_t* count);

void shadow_verifier_init(ShadowVerifier* v);
// One frame (full scale 1.0): 0 no window judged, 1 a good window closed, 2 a bad one.
int shadow_verifier_judge(ShadowVerifier* v, float canonical_l, float canonical_r, float shadow_l, float shadow_r);

#ifdef __cplusplus
}
#endif
