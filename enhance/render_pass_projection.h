// Projection histories for mod plug-ins: while a real guest frame runs, every perspective
// transform command (RTPS, RTPT) is recorded with the rotation, translation and vertices it
// used; at the frame's end each is paired with the same command of the previous frame; during a
// render pass the command is recognised again and its transform replaced by the blend at the
// pass's phase. The GTE reaches it through gte_set_projection_command; emulation thread only.
#pragma once
#include <stdint.h>

#include "enhance/render_pass_motion.h"

struct CPUState;
struct ProjectionHistory;

struct PsxProjectionStats {
    uint32_t captured, paired, moving, unmatched, rejected, overflowed, applied;
};

// C linkage: plug-ins find these by name.
extern "C" {
ProjectionHistory* psx_projection_create(uint32_t capacity);
void psx_projection_destroy(ProjectionHistory* h);
void psx_projection_invalidate(ProjectionHistory* h);
// After a state load and when plug-ins are activated: every history forgets, the hook goes.
void psx_projection_reset_session(void);
void psx_projection_capture_begin(ProjectionHistory* h);
void psx_projection_capture_end(ProjectionHistory* h, int32_t gap, double max_translation);
void psx_projection_replay_begin(ProjectionHistory* h, uint32_t phase_16);
void psx_projection_replay_end(ProjectionHistory* h);
void psx_projection_stats(const ProjectionHistory* h, PsxProjectionStats* out);
// The GTE hook: 1 when it replaced the rotation and translation for this command.
int psx_projection_command(CPUState* cpu, uint32_t command, int charge);
}  // extern "C"
