// BIOS backend registry and dispatch (see psx_bios_backend.h). The registry only grows; module
// backends stay loaded for the life of the process.
#include "exec/psx_bios_backend.h"

#include <cstring>

#include "exec/bios_hle.h"
#include "exec/interp_bios_backend.h"
#include "exec/psx_bios_backend_internal.h"

// psx_bios_known_image returns pointers into this table, so its rows must stay in place.
const PsxKnownBiosImage psx_known_bios_images[4] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, 0x80000u},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, 0x80000u},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, 0x80000u},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, 0x80000u},
};

// The link-time table: the interpreter backend is this build's only built-in backend.
const PsxBiosBackend* const psx_bios_builtin_registry[] = {&psx_interp_bios_backend};
const uint32_t psx_bios_builtin_registry_count = 1;

// Starts empty and unseeded, but already pointing at the built-in table that seed() copies from.
BiosRegistryState g_bios_registry = {{}, 0, 0, psx_bios_builtin_registry, psx_bios_builtin_registry_count};
BiosBackendState g_bios_backend;

namespace {

// Copies the built-in table once and does nothing on later calls. Null entries are skipped and the
// copy stops at the registry's capacity, so the count can end below builtin_count.
void seed() {
    BiosRegistryState& r = g_bios_registry;
    if (r.s_registry_seeded) return;
    r.s_registry_seeded = 1;
    uint32_t n = r.builtin_count < PSX_BIOS_REGISTRY_MAX ? r.builtin_count : PSX_BIOS_REGISTRY_MAX;
    for (uint32_t i = 0; i < n; ++i)
        if (r.builtin[i]) r.psx_bios_registry[r.psx_bios_registry_count++] = r.builtin[i];
}

// Seeds during static initialisation. It is defined after g_bios_registry, which is therefore
// initialised first. Static constructors in other source files may run earlier still, so the
// registry functions also call seed() themselves.
struct Seeder {
    Seeder() { seed(); }
} s_seeder;

}  // namespace

// Without an active backend, or with one lacking this callback, the call does nothing and the CPU
// state is left alone.
void psx_dispatch(CPUState* cpu, uint32_t pc) {
    if (g_bios_backend.psx_bios_active && g_bios_backend.psx_bios_active->dispatch) g_bios_backend.psx_bios_active->dispatch(cpu, pc);
}

void psx_dispatch_call(CPUState* cpu, uint32_t target, uint32_t ra) {
    // The hook replaces the backend entirely: once it has run, the active backend does not see the
    // call.
    if (g_bios_backend.g_psx_dispatch_call_hook) {
        g_bios_backend.g_psx_dispatch_call_hook(cpu, target, ra);
        return;
    }
    if (g_bios_backend.psx_bios_active && g_bios_backend.psx_bios_active->dispatch_call) g_bios_backend.psx_bios_active->dispatch_call(cpu, target, ra);
}

int psx_bios_is_entry(uint32_t pc) {
    return g_bios_backend.psx_bios_active && g_bios_backend.psx_bios_active->is_entry ? g_bios_backend.psx_bios_active->is_entry(pc) : 0;
}

// Seeding first keeps the built-in backends ahead of registered ones, which matters to the
// searches that return the first match. The pointer itself is stored, so the backend must outlive
// the registry. Registering the same pointer twice succeeds without a second entry; a null
// backend, one without an image, or a full registry gives 0.
int psx_bios_register(const PsxBiosBackend* b) {
    seed();
    if (!b || !b->image) return 0;
    for (uint32_t i = 0; i < g_bios_registry.psx_bios_registry_count; ++i)
        if (g_bios_registry.psx_bios_registry[i] == b) return 1;
    if (g_bios_registry.psx_bios_registry_count >= PSX_BIOS_REGISTRY_MAX) return 0;
    g_bios_registry.psx_bios_registry[g_bios_registry.psx_bios_registry_count++] = b;
    return 1;
}

// Unlike psx_bios_registry_count, this seeds first, so the built-in backends are included even
// when it is the first call made.
uint32_t psx_bios_registry_seeded_count(void) {
    seed();
    return g_bios_registry.psx_bios_registry_count;
}

// Compares the text of the ids, not their pointers. Backends without an id are passed over, and
// the earliest registered match wins.
const PsxBiosBackend* psx_bios_find(const char* image_id) {
    seed();
    if (!image_id) return nullptr;
    for (uint32_t i = 0; i < g_bios_registry.psx_bios_registry_count; ++i) {
        const char* id = g_bios_registry.psx_bios_registry[i]->image->image_id;
        if (id && std::strcmp(id, image_id) == 0) return g_bios_registry.psx_bios_registry[i];
    }
    return nullptr;
}

const PsxBiosBackend* psx_bios_bundled(void) {
    seed();
    for (uint32_t i = 0; i < g_bios_registry.psx_bios_registry_count; ++i)
        if (g_bios_registry.psx_bios_registry[i]->image->bundled) return g_bios_registry.psx_bios_registry[i];
    return nullptr;
}

// Selectable means not bundled; a registry holding only bundled images gives 0.
int psx_bios_has_selectable(void) {
    seed();
    for (uint32_t i = 0; i < g_bios_registry.psx_bios_registry_count; ++i)
        if (!g_bios_registry.psx_bios_registry[i]->image->bundled) return 1;
    return 0;
}

// The backend need not be registered. A null backend or one without an image returns 0 and leaves
// the current one active; otherwise the active pointer is switched before the image and its kernel
// tables are installed.
int psx_bios_activate(const PsxBiosBackend* b) {
    seed();
    if (!b || !b->image) return 0;
    g_bios_backend.psx_bios_active = b;
    bios_image_install(b->image, b->kernel_bodies, b->kernel_body_count, b->kernel_patch_ranges,
                       b->kernel_patch_range_count);
    psx_bios_hle_configure(0, 0);
    return 1;
}

const PsxKnownBiosImage* psx_bios_known_image(uint32_t crc32, uint32_t size) {
    // Every row has this size of 512 KiB, so the loop compares only the CRC. A row with another
    // size would need a size test in the loop as well.
    if (size != 0x80000u) return nullptr;
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        if (k.crc32 == crc32) return &k;
    return nullptr;
}

// These game-text queries answer 0 for every address.
int psx_game_address_in_text(uint32_t) { return 0; }
int psx_game_text_native_ok(uint32_t) { return 0; }
int psx_game_text_native_ok_full(uint32_t, uint32_t) { return 0; }
// Each output may be null; those given are set to 0, so a caller that ignores the result reads no
// stale value.
int psx_game_source_page_crc32(uint32_t* out1, uint32_t* out2, uint32_t* out3) {
    if (out1) *out1 = 0;
    if (out2) *out2 = 0;
    if (out3) *out3 = 0;
    return 0;
}

// The table is chosen after the reset so that the reset cannot overwrite it. With a null builtin,
// count is ignored and the link-time table returns. The active backend is dropped because it may
// not belong to the new registry, while the dispatch hook stays.
void psx_bios_registry_reset_for_tests(const PsxBiosBackend* const* builtin, uint32_t count) {
    psx_record_reset(g_bios_registry);
    g_bios_registry.builtin = builtin ? builtin : psx_bios_builtin_registry;
    g_bios_registry.builtin_count = builtin ? count : psx_bios_builtin_registry_count;
    g_bios_backend.psx_bios_active = nullptr;
}

// Touches the active backend and the hook only; the registry keeps its entries.
void psx_bios_backend_reset(void) { psx_record_reset(g_bios_backend); }

const PsxStateRecord* psx_bios_backend_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        // Which backend runs is start-up's choice, made again after every reset; a save state
        // names the BIOS image, never this pointer.
        PSX_STATE_RECORD("bios_backend", g_bios_backend, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("bios_backend.registry", g_bios_registry, PSX_STATE_SETTINGS),
    };
    // A null count is accepted here, and the table is still returned.
    if (count) *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// The readers of psx_bios_backend.h and the test hook's setter.
uint32_t psx_bios_registry_count(void) { return g_bios_registry.psx_bios_registry_count; }
// No bounds check: i must be below psx_bios_registry_count().
const PsxBiosBackend* psx_bios_registry_at(uint32_t i) { return g_bios_registry.psx_bios_registry[i]; }
const PsxBiosBackend* psx_bios_active_backend(void) { return g_bios_backend.psx_bios_active; }
PsxDispatchCallHook psx_bios_dispatch_call_hook(void) { return g_bios_backend.g_psx_dispatch_call_hook; }
// Passing null removes the hook and sends calls to the active backend again.
void psx_bios_set_dispatch_call_hook(PsxDispatchCallHook hook) { g_bios_backend.g_psx_dispatch_call_hook = hook; }
