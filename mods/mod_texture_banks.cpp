// Texture banks (see the header).
#include "mods/mod_texture_banks.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/memory.h"
#include "core/memory_arenas.h"
#include "core/psx_cycles.h"
#include "mods/mod_plugins.h"

namespace {

// Holds textures copied from plug-ins in a table of numbered banks and answers the renderer's
// questions about them. A plug-in defines banks and takes packet memory; later a packet's address
// decides whether spare bits in its words are read as a bank number, and the renderer then fetches
// that bank's texels. A lookup that finds the bank empty calls the resolver, which may define it
// on the spot. All of this runs over one shared state object, whose resolving flag stops nested
// resolver calls and refuses forgets and resets meanwhile.
constexpr uint32_t kBanks = 65536;
constexpr uint64_t kBudget = 256ull << 20;
constexpr uint32_t kArenas = 16;
// Nine packet words make 36 bytes; the trailer's marker word and nine floats make 40.
constexpr uint32_t kPacketBytes = 36, kTrailerBytes = 40;
constexpr uint32_t kTrailerMarker = 0x48545031u;

struct Bank {
    std::unique_ptr<uint16_t[]> texels;
    uint32_t width = 0, height = 0;
};

struct Arena {
    uint32_t start, length;
};

struct State {
    // Allocated at the first bank a mod defines: a session without texture mods keeps the 1 MiB
    // of empty banks out of its resident memory.
    std::unique_ptr<Bank[]> banks;
    uint64_t bank_bytes = 0;
    void (*resolve_bank)(uint32_t) = nullptr;
    bool resolving = false;
    bool bank_batching = false;
    Arena arenas[kArenas] = {};
    // Entries below this count are complete: a new arena is filled in first and the count stored
    // with release, so a reader that loads it with acquire never sees a half-written entry.
    std::atomic<uint32_t> arena_count{0};
    void (*forget)(uint32_t, uint32_t) = nullptr;
};

State& s() {
    static State* state = new State;  // lives for the process: the renderer may ask at exit
    return *state;
}

// The renderer is told first, even when no table was ever allocated. Callers keep first + count
// within kBanks, so the loop neither wraps nor leaves the table.
void free_banks(uint32_t first, uint32_t count) {
    State& st = s();
    if (st.forget) st.forget(first, count);
    if (!st.banks) return;
    for (uint32_t b = first; b < first + count; b++) {
        Bank& bank = st.banks[b];
        if (!bank.texels) continue;
        // The size must come off the total before the reset below clears width and height.
        st.bank_bytes -= uint64_t(bank.width) * bank.height * 2;
        bank = Bank{};
    }
}

float word_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

}  // namespace

extern "C" {

int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height, const uint16_t* texels) {
    // Only the low 16 bits count: 65536 becomes 0 and is refused.
    bank &= 0xFFFFu;
    if (!bank || !texels || width < 1 || width > 1024 || height < 1 || height > 512) return 0;
    State& st = s();
    if (!st.banks && !(st.banks = std::unique_ptr<Bank[]>(new (std::nothrow) Bank[kBanks]))) return 0;
    Bank& b = st.banks[bank];
    const size_t bytes = size_t(width) * height * 2;
    // A defined bank is never overwritten, so pointers already handed out keep their contents; to
    // change a bank, forget it first.
    if (b.texels) return b.width == width && b.height == height && std::memcmp(b.texels.get(), texels, bytes) == 0;
    // A full 1024 x 512 bank takes 1 MiB, so 256 of those fill the budget.
    if (st.bank_bytes + bytes > kBudget) return 0;
    std::unique_ptr<uint16_t[]> copy(new (std::nothrow) uint16_t[size_t(width) * height]);
    if (!copy) return 0;
    std::memcpy(copy.get(), texels, bytes);
    b.width = width, b.height = height;
    b.texels = std::move(copy);
    st.bank_bytes += bytes;
    return 1;
}

// The returned texels stay owned by the table and are valid until the bank is forgotten or the
// session reset. An empty bank gives null with a size of 0 x 0.
const uint16_t* mod_texture_bank_pixels(uint32_t bank, int* width, int* height) {
    if (!width || !height || !bank || bank >= kBanks) return nullptr;
    State& st = s();
    // Failure is not remembered: a bank the resolver leaves empty is asked for again at the next
    // lookup.
    if ((!st.banks || !st.banks[bank].texels) && st.resolve_bank && !st.resolving) {
        st.resolving = true;
        st.resolve_bank(bank);
        st.resolving = false;
    }
    // Tested again because the resolver may have just allocated the table.
    if (!st.banks) {
        *width = 0, *height = 0;
        return nullptr;
    }
    const Bank& b = st.banks[bank];
    *width = int(b.width), *height = int(b.height);
    return b.texels.get();
}

int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count) {
    first &= 0xFFFFu;
    State& st = s();
    // The sum is taken in 64 bits so that a huge count cannot wrap. First 65535 with count 1 gives
    // 65536 and passes; count 2 is refused.
    if (!first || !count || uint64_t(first) + count > kBanks || st.resolving) return 0;
    free_banks(first, count);
    return 1;
}

void psx_mod_set_texture_bank_resolver(void (*resolver)(uint32_t)) { s().resolve_bank = resolver; }
void psx_mod_set_texture_bank_batching(int enabled) { s().bank_batching = enabled != 0; }
void mod_texture_banks_set_renderer_forget(void (*forget)(uint32_t, uint32_t)) { s().forget = forget; }

int mod_texture_banks_reset_session(void) {
    State& st = s();
    if (st.resolving || psx_cycles_render_pass_active()) return 0;
    // Covers banks 1 to 65535. The table itself stays allocated, and the renderer's forget
    // callback is kept.
    free_banks(1, kBanks - 1);
    st.arena_count.store(0, std::memory_order_release);
    st.resolve_bank = nullptr;
    st.bank_batching = false;
    return 1;
}

int mod_texture_banks_begin_session(int clear) { return clear ? mod_texture_banks_reset_session() : 1; }

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment) {
    State& st = s();
    const uint32_t n = st.arena_count.load(std::memory_order_acquire);
    if (psx_mod_host_output_scope() || n >= kArenas || length < kTrailerBytes) return 0;
    const uint32_t address = psx_mod_gpu_dma_memory_alloc(length, alignment);
    if (!address) return 0;
    // Dropping the top three address bits lets 0x80012340 and 0x00012340 match the same arena.
    st.arenas[n] = {address & 0x1FFFFFFFu, length};
    st.arena_count.store(n + 1, std::memory_order_release);
    return address;
}

uint32_t mod_texture_packet_bank(uint32_t packet_address, const uint32_t* words, int word_count) {
    State& st = s();
    const uint32_t n = st.arena_count.load(std::memory_order_acquire);
    // Opcodes 0x34 to 0x37 pass: 0x34808080 >> 26 is 13.
    if (!n || word_count != 9 || !words || (words[0] >> 26) != 13) return 0;
    const uint32_t p = packet_address & 0x1FFFFFFFu;
    for (uint32_t i = 0; i < n; i++) {
        const Arena& a = st.arenas[i];
        // The whole packet must lie inside the arena; checking the length first keeps the
        // subtraction from wrapping. The top byte of word 6 is the high half of the bank and that
        // of word 3 the low half: 0x00808080 and 0x01808080 give bank 1.
        if (p >= a.start && a.length >= kPacketBytes && p - a.start <= a.length - kPacketBytes)
            return (words[6] >> 24) << 8 | words[3] >> 24;
    }
    return 0;
}

int mod_texture_packet_precision(uint32_t packet_address, float weights[3], float positions[6]) {
    State& st = s();
    const uint32_t n = st.arena_count.load(std::memory_order_acquire);
    const uint32_t p = packet_address & 0x1FFFFFFFu;
    const Arena* arena = nullptr;
    for (uint32_t i = 0; i < n && !arena; i++) {
        const Arena& a = st.arenas[i];
        // The arena needs at least 80 bytes, and packet plus trailer, 76 bytes from p, must end
        // inside it.
        if (a.length >= kPacketBytes + kTrailerBytes + 4 && p >= a.start &&
            p - a.start <= a.length - (kPacketBytes + kTrailerBytes))
            arena = &a;
    }
    if (!arena || !weights || !positions) return 0;
    const uint32_t base = p | 0x80000000u;
    if (psx_peek_word_untraced(base + kPacketBytes) != kTrailerMarker) return 0;
    float v[9];
    for (int i = 0; i < 9; i++) {
        v[i] = word_float(psx_peek_word_untraced(base + kPacketBytes + 4 + 4 * i));
        if (!std::isfinite(v[i])) return 0;
        // Values 0 to 2 are weights and 3 to 8 positions. One bad value rejects the whole trailer,
        // and the outputs are written only after all nine pass.
        if (i < 3 ? !(v[i] > 0.0f && v[i] <= 1.0f) : !(v[i] >= -2048.0f && v[i] <= 2048.0f)) return 0;
    }
    std::memcpy(weights, v, 3 * sizeof(float));
    std::memcpy(positions, v + 3, 6 * sizeof(float));
    return 1;
}

int mod_texture_bank_batchable(int bank_selected, int mask_check, uint32_t blend_mode) {
    return s().bank_batching && bank_selected && !mask_check && (blend_mode == 0 || blend_mode == 1 || blend_mode == 3);
}

uint64_t mod_texture_bank_bytes(void) { return s().bank_bytes; }

}  // extern "C"
