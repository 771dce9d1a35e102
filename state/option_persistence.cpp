// In-game options persistence, least form (see the header).
#include "state/option_persistence.h"

namespace {
struct OptionPersistenceState {
    int armed = 0;
};
OptionPersistenceState s;
}  // namespace

void game_options_configure(const char*, const char* const*, const uint32_t*, const int32_t*,
                            const int32_t*, const int32_t*, int count) {
    s = {count};
}
int game_options_armed_count(void) { return s.armed; }
void game_options_save_now(void) {}
