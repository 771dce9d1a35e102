/* GTE (coprocessor 2): the register file kept in CPUState, the register moves, the command entry
 * and the enhancement settings that shape the perspective transformation. Called by the
 * interpreter, generated code (through the callback table) and high-level BIOS code, all on the
 * emulation thread; only the post-effect projection read runs on the render thread. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Register moves and the command entry (MFC2/CFC2/MTC2/CTC2/LWC2, COP2 commands). */
uint32_t gte_read_data(CPUState* cpu, uint32_t n);
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t n);
void gte_write_data(CPUState* cpu, uint32_t n, uint32_t value);
void gte_write_ctrl(CPUState* cpu, uint32_t n, uint32_t value);
void gte_execute(CPUState* cpu, uint32_t command);
void psx_hle_gte_execute(CPUState* cpu, uint32_t command);
void gte_canonicalize_cpu_state(CPUState* cpu);
void gte_precision_store_word(uint32_t address, uint32_t n);

/* Installed by the mod render-pass interface; null by default. */
typedef int (*PsxProjectionCommandFn)(CPUState* cpu, uint32_t command, int charge);
// The render pass's projection hook (null: none), asked for each projective command.
void gte_set_projection_command(PsxProjectionCommandFn fn);
PsxProjectionCommandFn gte_projection_command(void);  // the hook in place (tests)

/* Diagnostics the debug server asks for; this build has nothing to report. */
uint32_t gte_get_exec_count(void);
uint32_t gte_rtp_ring_total(void);
uint32_t gte_latch_total(void);
uint32_t gte_intpl_ring_total(void);
int gte_rtp_ring_dump_json(char* buffer, uint32_t size);
int gte_latch_dump_json(char* buffer, uint32_t size);
int gte_intpl_ring_dump_json(char* buffer, uint32_t size);
int gte_fstat_dump_json(char* buffer, uint32_t size);

/* Reciprocal table of the perspective divide. */
const uint8_t* gte_div_table(void);

/* Projection controls: field of view, widescreen factor, dome expansion. */
void gte_set_fov_scale(int32_t num, int32_t den);
void gte_set_display_aspect(int32_t num, int32_t den);
int32_t gte_ws_set_suppress(int32_t on);
void gte_ws_set_far_threshold(int32_t v);
int32_t gte_ws_get_far_threshold(void);
void gte_ws_get_sz_stats(int32_t* min, int32_t* max, int32_t* n, int32_t* far_count);
void gte_ws_set_dome_expand(int32_t on, int32_t num, int32_t den);
void gte_ws_configure_dome_sites(const uint32_t* sites, int32_t count);
void gte_dome_probe(int32_t on, int32_t threshold);
int32_t gte_dome_probe_dump(uint32_t* sites, uint32_t* counts, uint32_t* max_sz, int32_t capacity);

typedef struct GteDomeProbeEntry {
    uint32_t site;
    uint32_t count;  /* 0 = free entry */
    uint32_t max_sz;
} GteDomeProbeEntry;

typedef struct GtePostfxProjection {
    int32_t h, ofx, ofy;
} GtePostfxProjection;

uint32_t gte_postfx_projection_enable(int32_t on);
int gte_postfx_projection_read(GtePostfxProjection* out);

/* Render pose and view for extra views rendered by re-running the game's drawing code. */
typedef struct GteRenderPose {
    int32_t enabled;
    int32_t rotation[9];
    int32_t view[3];
    uint32_t projection_enabled;
    uint32_t h_reference;
    int32_t focal_x, focal_y;
    int32_t offset_x, offset_y;
    uint32_t use_float;
    double float_rotation[9];
    double float_translation[3];
} GteRenderPose;

typedef struct GteRenderView {
    int32_t x, y, z;
} GteRenderView;

void gte_render_pose_set(const GteRenderPose* pose);
void gte_render_pose_get(GteRenderPose* out);
void gte_render_view_set(const GteRenderView* view);
void gte_render_view_get(GteRenderView* out);

/* NCLIP sign notes and statistics. */
typedef struct GteNclipStat {
    uint32_t key;  /* 0 = free */
    uint32_t calls;
    uint32_t count_a;
    uint32_t count_b;
    uint32_t last_frame;
} GteNclipStat;

int gte_nclip_exact_sign(int32_t value, uint32_t site);
int gte_nclip_zero_positive(int32_t value, uint32_t site);
int gte_nclip_native_wide_sign(int32_t value, int* out);
int gte_nclip_native_wide_previous_sign(int32_t value, int* out);
void gte_nclip_exact_set_enabled(int32_t on);
int32_t gte_nclip_exact_enabled(void);
void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements);
int32_t gte_nclip_site_stats(GteNclipStat* items, int32_t capacity);
int32_t gte_nclip_func_stats(GteNclipStat* items, int32_t capacity);
void gte_nclip_stats_reset(void);
uint32_t gte_nclip_site_dropped(void);

/* The GTE's records: settings (kept by a machine reset), the run's scratch (render pose, NCLIP
 * notes), statistics, and the hook wiring from the layers above. */
const struct PsxStateRecord* gte_state_records(size_t* count);

/* Returns every enhancement setting of the GTE to its start-up value, and the runtime state with it
 * (tests). */
void gte_reset_settings(void);
/* Clears what a run leaves behind (render pose and view, NCLIP notes, statistics and probe data)
 * and keeps the settings: field of view, widescreen and dome factors, NCLIP exactness (machine
 * reset). */
void gte_reset_runtime(void);

#ifdef __cplusplus
}

namespace Ambertide::GTE {

/* The decoded register file a command runs on; unpacked from and packed back into CPUState. */
struct GTEState {
    int16_t VX0, VY0, VZ0, VX1, VY1, VZ1, VX2, VY2, VZ2;
    uint32_t SXY0, SXY1, SXY2, SXYP;
    uint16_t SZ0, SZ1, SZ2, SZ3;
    uint32_t RGBC, RGB0, RGB1, RGB2, RES1;
    int16_t RT11, RT12, RT13, RT21, RT22, RT23, RT31, RT32, RT33;
    int32_t TRX, TRY, TRZ;
    int16_t L11, L12, L13, L21, L22, L23, L31, L32, L33;
    int32_t RBK, GBK, BBK;
    int16_t LR1, LR2, LR3, LG1, LG2, LG3, LB1, LB2, LB3;
    int32_t RFC, GFC, BFC, OFX, OFY;
    uint16_t H;
    int16_t DQA;
    int32_t DQB;
    int16_t ZSF3, ZSF4;
    int16_t IR0, IR1, IR2, IR3;
    int32_t MAC0, MAC1, MAC2, MAC3;
    uint16_t OTZ;
    uint32_t LZCS, LZCR;
    uint32_t FLAG;
};

void gte_unpack(const CPUState* cpu, GTEState* s);
void gte_pack(const GTEState* s, CPUState* cpu);

void gte_rtps(GTEState* s, uint32_t command);
void gte_rtpt(GTEState* s, uint32_t command);
void gte_nclip(GTEState* s, uint32_t command);
void gte_avsz3(GTEState* s, uint32_t command);
void gte_avsz4(GTEState* s, uint32_t command);
void gte_ncs(GTEState* s, uint32_t command);
void gte_nct(GTEState* s, uint32_t command);
void gte_nccs(GTEState* s, uint32_t command);
void gte_ncct(GTEState* s, uint32_t command);
void gte_ncds(GTEState* s, uint32_t command);
void gte_ncdt(GTEState* s, uint32_t command);
void gte_cc(GTEState* s, uint32_t command);
void gte_cdp(GTEState* s, uint32_t command);
void gte_dpcs(GTEState* s, uint32_t command);
void gte_dpct(GTEState* s, uint32_t command);
void gte_dpcl(GTEState* s, uint32_t command);
void gte_intpl(GTEState* s, uint32_t command);
void gte_mvmva(GTEState* s, uint32_t command);
void gte_op(GTEState* s, uint32_t command);
void gte_sqr(GTEState* s, uint32_t command);
void gte_gpf(GTEState* s, uint32_t command);
void gte_gpl(GTEState* s, uint32_t command);

void gte_mtc2(GTEState* s, uint32_t n, uint32_t value);
uint32_t gte_mfc2(const GTEState* s, uint32_t n);
void gte_ctc2(GTEState* s, uint32_t n, uint32_t value);
uint32_t gte_cfc2(const GTEState* s, uint32_t n);

/* One perspective step on the coordinates at vertex (x, y, z); last selects the depth cue. */
void gte_rtps_internal(GTEState* s, const int16_t* vertex, bool last, uint32_t command);
/* The frame-generation note of a projected vertex (screen word, caller, object vertex, camera-space
 * position, projection distance) as each perspective step makes it while notes are on; the GPU's
 * readers are tested with notes made directly. */
void gte_fg_note(uint32_t sxy, uint32_t caller, const int16_t* vertex, const int64_t cam[3], uint32_t h);

}  // namespace Ambertide::GTE

/* Effective projection distance after the field-of-view scale. */
uint32_t gte_h_scaled(const Ambertide::GTE::GTEState* state);
#endif
