// BIOS backend registry and dispatch (see psx_bios_backend.h). The registry only grows; module
// backends stay loaded for the life of the process.
#include "exec/psx_bios_backend.h"

#include <cstring>

#include "exec/bios_hle.h"
#include "exec/interp_bios_backend.h"

const PsxKnownBiosImage psx_known_bios_images[4] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, 0x80000u},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, 0x80000u},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, 0x80000u},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, 0x80000u},
};

// The link-time table: the interpreter backend is this build's only built-in backend.
const PsxBiosBackend* const psx_bios_builtin_registry[] = {&psx_interp_bios_backend};
const uint32_t psx_bios_builtin_registry_count = 1;

const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_MAX];
uint32_t psx_bios_registry_count = 0;
const PsxBiosBackend* psx_bios_active = nullptr;
void (*g_psx_dispatch_call_hook)(CPUState*, uint32_t, uint32_t) = nullptr;

namespace {

bool s_registry_seeded = false;
const PsxBiosBackend* const* s_builtin = psx_bios_builtin_registry;
uint32_t s_builtin_count = psx_bios_builtin_registry_count;

void seed() {
    if (s_registry_seeded) return;
    s_registry_seeded = true;
    uint32_t n = s_builtin_count < PSX_BIOS_REGISTRY_MAX ? s_builtin_count : PSX_BIOS_REGISTRY_MAX;
    for (uint32_t i = 0; i < n; ++i)
        if (s_builtin[i]) psx_bios_registry[psx_bios_registry_count++] = s_builtin[i];
}

struct Seeder {
    Seeder() { seed(); }
} s_seeder;

}  // namespace

void psx_dispatch(CPUState* cpu, uint32_t pc) {
    if (psx_bios_active && psx_bios_active->dispatch) psx_bios_active->dispatch(cpu, pc);
}

void psx_dispatch_call(CPUState* cpu, uint32_t target, uint32_t ra) {
    if (g_psx_dispatch_call_hook) {
        g_psx_dispatch_call_hook(cpu, target, ra);
        return;
    }
    if (psx_bios_active && psx_bios_active->dispatch_call) psx_bios_active->dispatch_call(cpu, target, ra);
}

int psx_bios_is_entry(uint32_t pc) {
    return psx_bios_active && psx_bios_active->is_entry ? psx_bios_active->is_entry(pc) : 0;
}

int psx_bios_register(const PsxBiosBackend* b) {
    seed();
    if (!b || !b->image) return 0;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (psx_bios_registry[i] == b) return 1;
    if (psx_bios_registry_count >= PSX_BIOS_REGISTRY_MAX) return 0;
    psx_bios_registry[psx_bios_registry_count++] = b;
    return 1;
}

uint32_t psx_bios_registry_seeded_count(void) {
    seed();
    return psx_bios_registry_count;
}

const PsxBiosBackend* psx_bios_find(const char* image_id) {
    seed();
    if (!image_id) return nullptr;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const char* id = psx_bios_registry[i]->image->image_id;
        if (id && std::strcmp(id, image_id) == 0) return psx_bios_registry[i];
    }
    return nullptr;
}

const PsxBiosBackend* psx_bios_bundled(void) {
    seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (psx_bios_registry[i]->image->bundled) return psx_bios_registry[i];
    return nullptr;
}

int psx_bios_has_selectable(void) {
    seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (!psx_bios_registry[i]->image->bundled) return 1;
    return 0;
}

int psx_bios_activate(const PsxBiosBackend* b) {
    seed();
    if (!b || !b->image) return 0;
    psx_bios_active = b;
    g_bios_image.psx_bios_image = *b->image;
    g_bios_image.psx_bios_kernel_bodies = b->kernel_bodies;
    g_bios_image.psx_bios_kernel_body_count = b->kernel_body_count;
    g_bios_image.psx_bios_kernel_patch_ranges = b->kernel_patch_ranges;
    g_bios_image.psx_bios_kernel_patch_range_count = b->kernel_patch_range_count;
    psx_bios_hle_configure(0, 0);
    return 1;
}

const PsxKnownBiosImage* psx_bios_known_image(uint32_t crc32, uint32_t size) {
    if (size != 0x80000u) return nullptr;
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        if (k.crc32 == crc32) return &k;
    return nullptr;
}

int psx_game_address_in_text(uint32_t) { return 0; }
int psx_game_text_native_ok(uint32_t) { return 0; }
int psx_game_text_native_ok_full(uint32_t, uint32_t) { return 0; }
int psx_game_source_page_crc32(uint32_t* out1, uint32_t* out2, uint32_t* out3) {
    if (out1) *out1 = 0;
    if (out2) *out2 = 0;
    if (out3) *out3 = 0;
    return 0;
}

void psx_bios_registry_reset_for_tests(const PsxBiosBackend* const* builtin, uint32_t count) {
    std::memset(psx_bios_registry, 0, sizeof psx_bios_registry);
    psx_bios_registry_count = 0;
    psx_bios_active = nullptr;
    s_registry_seeded = false;
    s_builtin = builtin ? builtin : psx_bios_builtin_registry;
    s_builtin_count = builtin ? count : psx_bios_builtin_registry_count;
}
