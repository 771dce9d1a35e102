// Least form of the mod runtime's session entry points; the mod runtime replaces it.
#include "host/leastform_entry_mod_runtime.h"

namespace AmbertideV4 {
bool mod_runtime_initialize(const std::string&, const std::string&, uint32_t, const std::string&,
                            std::string& error) {
    error.clear();
    return true;
}
bool mod_runtime_commit(const std::string&, std::string& error, bool) {
    error.clear();
    return true;
}
}  // namespace AmbertideV4

bool netplay_commit_mods(const std::string&, std::string& error) {
    error.clear();
    return true;
}
