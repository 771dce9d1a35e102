// The interpreter's hook table and its gates (see interp_hooks.h). The table is filled at
// start-up, not guest state, so no machine reset clears it.
#include "exec/interp_hooks.h"

#include "exec/dirty_ram_interp.h"

InterpHookSettings g_interp_hook_settings;


namespace {
}

void interp_set_hooks(const InterpHooks* hooks) {
    g_interp_hook_settings.g_interp_hooks = hooks ? *hooks : InterpHooks{};
    InterpHooks& h = g_interp_hook_settings.g_interp_hooks;
    if (!h.pgxp_alu && !h.pgxp_load && !h.pgxp_store && !h.pgxp_muldiv && !h.pgxp_cop2) {
        h.pgxp_alu = g_interp_hook_settings.s_pgxp_slots.pgxp_alu;
        h.pgxp_load = g_interp_hook_settings.s_pgxp_slots.pgxp_load;
        h.pgxp_store = g_interp_hook_settings.s_pgxp_slots.pgxp_store;
        h.pgxp_muldiv = g_interp_hook_settings.s_pgxp_slots.pgxp_muldiv;
        h.pgxp_cop2 = g_interp_hook_settings.s_pgxp_slots.pgxp_cop2;
    }
    g_interp_hook_settings.g_interp_pgxp_live = (h.pgxp_alu || h.pgxp_load || h.pgxp_store || h.pgxp_muldiv || h.pgxp_cop2) ? 1 : 0;
    // The run loop re-reads its hook switch after a settle.
    dirty_ram_note_settle();
}

void interp_set_sites_live(int live) {
    g_interp_hook_settings.g_interp_sites_live = live ? 1 : 0;
    dirty_ram_note_settle();
}

void interp_set_pgxp_hooks(const InterpHooks* slots) {
    g_interp_hook_settings.s_pgxp_slots = slots ? *slots : InterpHooks{};
    InterpHooks h = g_interp_hook_settings.g_interp_hooks;
    h.pgxp_alu = g_interp_hook_settings.s_pgxp_slots.pgxp_alu;
    h.pgxp_load = g_interp_hook_settings.s_pgxp_slots.pgxp_load;
    h.pgxp_store = g_interp_hook_settings.s_pgxp_slots.pgxp_store;
    h.pgxp_muldiv = g_interp_hook_settings.s_pgxp_slots.pgxp_muldiv;
    h.pgxp_cop2 = g_interp_hook_settings.s_pgxp_slots.pgxp_cop2;
    interp_set_hooks(&h);
}
