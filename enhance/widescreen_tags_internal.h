// The tag and role tables themselves, for enhance/'s own files: the tagging operations write them
// and the draw-time lookups probe them once per command, so they are read in place, not through
// calls. Emulation thread only; everything outside enhance/ goes through widescreen_tags.h.
#pragma once
#include "enhance/widescreen_tags.h"

#ifdef __cplusplus
extern "C" {
#endif

// Each table is probed from a home slot by key; the background tables' use flag and the frame of
// the last background tag let the backdrop phase skip its work when no mod tags backgrounds.
typedef struct WidescreenTagTables {
    WidescreenTagEntry tags[4096];
    PacketTag hud_anchor_tags[4096];
    PacketTag background_tags[4096];
    RadialMaskTag radial_screen_mask_tags[4096];
    RectRepeatTag repeat_rect_tags[256];
    PrimitiveRole primitive_roles[4096];
    int background_tags_used;
    uint32_t background_tag_frame;
} WidescreenTagTables;
extern WidescreenTagTables g_ws_tag_tables;

#ifdef __cplusplus
}
#endif
