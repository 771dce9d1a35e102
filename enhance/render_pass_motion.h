// Motion sets for mod plug-ins: each guest frame a plug-in tracks guest values it knows (a
// transform, a vector, angles, a word), the set pairs them with the previous frame's, and before
// an extra render pass writes blended values back or hands one out. Emulation thread, no locks;
// nothing in the program itself calls these.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

// A guest transform as games keep it: 4.12 rotation rows, then a translation at byte 20.
struct PsxMotionMatrix {
    int16_t m[9];
    uint8_t pad[2];  // not read
    int32_t t[3];
};
static_assert(sizeof(PsxMotionMatrix) == 32 && __builtin_offsetof(PsxMotionMatrix, t) == 20, "guest transform");

enum : uint8_t {
    kMotionTransform = 1,     // rotation and translation, both blended
    kMotionTranslation = 2,   // transform whose translation alone is blended
    kMotionVector32 = 3,
    kMotionVector16 = 4,
    kMotionAngles = 5,        // 3 x 12-bit angles, the shorter way
    kMotionWord = 6,
    kMotionRotation = 7,      // 9 halfwords
};

struct PsxMotionEntry {
    uint32_t address, identity, sequence;
    uint8_t kind;
    int32_t e[9];
    int32_t t[3];
};
struct PsxMotionPair {
    uint32_t older, newer;
};
struct PsxMotionLimits {
    double max_move;   // per guest frame, guest units; <= 0: none
    double max_angle;  // radians; <= 0: the default (pi)
};
struct PsxMotionStats {
    uint32_t entries, pairs, rejected, unmatched, gap;
};
struct PsxMotionSet;

// The guest memory the sets read and write: the plug-in path of the mod runtime when it is
// filled in, else the full address decode (the least form).
struct PsxMotionMemory {
    uint32_t (*read_half)(uint32_t addr);
    uint32_t (*read_word)(uint32_t addr);
    void (*write_half)(uint32_t addr, uint32_t value);
    void (*write_word)(uint32_t addr, uint32_t value);
};

// C linkage: plug-ins find these by name.
extern "C" {
PsxMotionSet* psx_motion_set_create(uint32_t capacity);
void psx_motion_set_destroy(PsxMotionSet* set);
void psx_motion_invalidate(PsxMotionSet* set);
void psx_motion_begin(PsxMotionSet* set, uint32_t frame);
bool psx_motion_track(PsxMotionSet* set, uint8_t kind, uint32_t address, uint32_t identity);
uint32_t psx_motion_prepare(PsxMotionSet* set, const PsxMotionLimits* limits, PsxMotionStats* stats);
void psx_motion_apply(PsxMotionSet* set, double phase);
// out: a PsxMotionMatrix for kinds 1, 2 and 7, one int32 for kind 6, three int32 otherwise.
int psx_motion_blend_at(PsxMotionSet* set, uint8_t kind, uint32_t address, double phase, void* out);
bool psx_motion_blend_matrix(const PsxMotionMatrix* from, const PsxMotionMatrix* to, double phase, double max_angle,
                             PsxMotionMatrix* out);
void psx_motion_read_matrix(uint32_t address, PsxMotionMatrix* out);
void psx_motion_write_matrix(uint32_t address, const PsxMotionMatrix* m, bool write_rotation);
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c);
}  // extern "C"

// The memory wiring's record, in the machine's list (enhance_state.h).
const PsxStateRecord* render_pass_motion_state_records(size_t* count);
