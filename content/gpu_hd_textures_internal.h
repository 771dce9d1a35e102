// The HD texture session's file-level state, shared by its three source files (session life,
// draw lookups, VRAM tracking). Not for use outside content/gpu_hd_textures*.cpp.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "content/gpu_hd_textures.h"
#include "content/hd_texture_pack.h"
#include "content/named_texture_pack.h"

namespace hdtex {

struct Composition {
    std::vector<uint64_t> key;
    std::vector<uint8_t> pixels;  // RGBA8, rows packed
    uint32_t width = 0, height = 0;
    uint64_t identity = 0, last_use = 0, mask = 0;
};

// What keeps a handed-out image's pixels alive.
struct Holder {
    HdTexturePixels hash_pair{};
    NamedTexturePixels named{};
    std::shared_ptr<Composition> composition;
};

struct GpuHdTextureSession {
    std::string folder;
    HdTexturePack* hash_pair_pack = nullptr;
    NamedTexturePack* named_pack = nullptr;
    bool replacing = false, dumping = false, dump_failed = false, copy_pending = false;
    std::vector<std::shared_ptr<Composition>> compositions;
    uint64_t composition_bytes = 0, use_clock = 0;
    std::string error_text;
    // Pointers handed out by the diagnostics stay valid: entries are only ever appended.
    std::deque<std::string> diagnostic_texts;
    std::vector<uint64_t> restage_list;  // x | y << 16 | w << 32 | h << 48, oldest first
    GpuHdTextureDiag counters{};
};

struct HdState {
    GpuHdTextureSession* session = nullptr;
    uint16_t* native_vram = nullptr;
    bool dumps_suppressed = false;
    bool synchronous = false;
    uint64_t composition_serial = 0;
    uint64_t generation = 1;
    GpuHdRendererHooks renderer{};
};
extern HdState g_hd;

void put_text(char* buffer, uint64_t size, const std::string& text);
void renderer_sync(const char* reason);
void renderer_clear();
void renderer_mode(int on);
void destroy_session(GpuHdTextureSession* s);

}  // namespace hdtex
