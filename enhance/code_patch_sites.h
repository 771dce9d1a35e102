// Code patch sites of game.toml: draw-distance clamp sites (an ALU instruction whose distance
// register a mod may limit) and immediate-operand sites (an instruction whose 16-bit immediate a
// mod's per-group selector replaces). Like the cull record tables, each table is checked against
// guest memory before its first use and refused whole, with a message, when a word differs.
// Emulation thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxDrawDistanceClampSite {
    uint32_t address, expected, reg;
    int32_t max;
} PsxDrawDistanceClampSite;

typedef struct PsxImmediateSite {
    uint32_t address, expected, group, count;
    uint16_t values[16];
} PsxImmediateSite;

enum { kPsxClampSitesMax = 256, kPsxImmediateSitesMax = 4096, kPsxImmediateGroups = 64 };

int psx_draw_distance_set_clamp_sites(const PsxDrawDistanceClampSite* sites, int count);
int psx_draw_distance_clamp_site_count(void);
const PsxDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word);
int psx_mod_set_draw_distance_clamp(int on);
int psx_mod_draw_distance_clamp_enabled(void);

int psx_mod_immediate_live(void);
int psx_mod_immediate_set_sites(const PsxImmediateSite* sites, int count);
int psx_mod_immediate_site_count(void);
int psx_mod_immediate_select(uint32_t group);
int psx_mod_immediate_selector(uint32_t group);
int psx_mod_set_immediate_selector(uint32_t group, int selector);
uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word);
void psx_mod_immediate_reset(void);
int psx_mod_immediate_begin_session(int online);
void psx_mod_immediate_begin_activation(void);
void psx_mod_immediate_end_activation(void);
int psx_mod_immediate_session_valid(void);

// Machine reset: the tables are checked against guest memory again and an activation in progress
// ends; the tables and the mods' choices (session start) stay.
void code_patch_sites_reset(void);
const PsxStateRecord* code_patch_sites_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
