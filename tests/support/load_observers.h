// Hooks that count who saw a guest load: the lockstep replay (answering kReplayAnswer), the
// memoised-call recording and the RAM read watch. For tests that check a load took the observed
// way instead of reading RAM itself.
#pragma once
#include <cstdint>
#include <ostream>

#include "core/memory_hooks.h"

namespace load_observers {

constexpr uint32_t kReplayAnswer = 0xC3C3C3C3u;

struct Counts {
    int replay = 0, shard = 0, watch = 0;
    bool operator==(const Counts&) const = default;
    friend std::ostream& operator<<(std::ostream& o, const Counts& c) {
        return o << "{replay " << c.replay << ", shard " << c.shard << ", watch " << c.watch << "}";
    }
};
inline Counts g_counts;

// Installs the three counting hooks (the other entries keep their defaults) and clears the counts.
inline void install() {
    MemoryHooks hooks{};
    hooks.lockstep_read = [](uint32_t, int, uint32_t) {
        ++g_counts.replay;
        return kReplayAnswer;
    };
    hooks.shard_note_read = [](uint32_t, int) { ++g_counts.shard; };
    hooks.ram_read_watch = [](uint32_t, uint32_t) { ++g_counts.watch; };
    memory_set_hooks(&hooks);
    g_counts = {};
}

}  // namespace load_observers
