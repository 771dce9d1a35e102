// HD movie source of the OpenGL presentation (see the header).
#include "host/video/fmv_hd_source.h"

#include "cdrom/cdrom.h"
#include "content/gpu_fmv_hd.h"
#include "cop/mdec.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "render_gl/gl_present.h"
#include "core/state_record.h"
#include "host/video/video_state.h"

namespace {

// Answers the renderer's request for an HD frame by adding the guest clock, stream position and
// decode count to the picture and asking the HD movie module. The epoch grows with each loaded
// save state, so equal positions before and after a load differ in the query.
uint64_t s_epoch = 0;

int lookup(const uint32_t* bgra, int width, int height, int crop_w, GlFmvHdFrame* out) {
    const GpuFmvHdQuery q{psx_get_cycle_count(),
                          psx_video_timing_frame_count(),
                          s_epoch,
                          cdrom_get_stream_generation(),
                          cdrom_get_stream_start_lba(),
                          cdrom_get_delivered_lba(),
                          mdec_get_decode_count(),
                          0};
    GpuFmvHdFrame f;
    // On a miss, out stays untouched and only the 0 counts.
    if (!gpu_fmv_hd_lookup(bgra, width, height, crop_w, &q, &f)) return 0;
    *out = GlFmvHdFrame{f.pixels, static_cast<int>(f.width), static_cast<int>(f.height), f.serial};
    return 1;
}

}  // namespace

void video_fmv_hd_source_attach(void) {
    // Static, because the renderer receives its address.
    static const GlFmvHdSource source = {lookup, gpu_fmv_hd_reset_tracking};
    gl_renderer_set_fmv_hd_source(&source);
}

void video_fmv_hd_source_note_state_loaded(void) { ++s_epoch; }

void video_fmv_hd_source_shutdown(void) {
    // Detached first, so no present can look up a frame in a module already shut down.
    gl_renderer_set_fmv_hd_source(nullptr);
    gpu_fmv_hd_shutdown();
}

void video_fmv_hd_source_state_reset(void) { s_epoch = 0; }

const PsxStateRecord* video_fmv_hd_source_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("fmv_hd_source.epoch", s_epoch, PSX_STATE_SCRATCH)};
    *count = 1;
    return kRecords;
}
