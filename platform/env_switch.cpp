// Environment switch cache. A mutex guards the map because switches are first read from the
// main thread and from worker threads alike; after the first read a lookup is a map find.
#include "platform/env_switch.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct Entry {
    bool set = false;
    std::string value;
};

std::mutex s_env_mutex;
// Entries are never erased while the process runs (only by the test reset), so the c_str()
// pointers handed out stay valid; unique_ptr keeps them stable across map rebalancing.
std::map<std::string, std::unique_ptr<Entry>>& env_cache() {
    static std::map<std::string, std::unique_ptr<Entry>> cache;
    return cache;
}

const Entry& env_lookup(const char* name) {
    std::lock_guard<std::mutex> lock(s_env_mutex);
    auto& cache = env_cache();
    auto it = cache.find(name);
    if (it != cache.end()) return *it->second;
    auto e = std::make_unique<Entry>();
    if (const char* v = std::getenv(name)) {
        e->set = true;
        e->value = v;
    }
    return *cache.emplace(name, std::move(e)).first->second;
}

}  // namespace

const char* psx_env_raw(const char* name) {
    const Entry& e = env_lookup(name);
    return e.set ? e.value.c_str() : nullptr;
}

int psx_env_present(const char* name) { return env_lookup(name).set ? 1 : 0; }

int psx_env_on(const char* name) {
    const Entry& e = env_lookup(name);
    return e.set && !e.value.empty() && e.value[0] != '0';
}

int psx_env_first_is_1(const char* name) {
    const Entry& e = env_lookup(name);
    return e.set && !e.value.empty() && e.value[0] == '1';
}

int psx_env_on_unless_0(const char* name) {
    const Entry& e = env_lookup(name);
    return !(e.set && !e.value.empty() && e.value[0] == '0');
}

int psx_env_equals(const char* name, const char* value) {
    const Entry& e = env_lookup(name);
    return e.set && e.value == value;
}

void psx_env_reset_cache(void) {
    std::lock_guard<std::mutex> lock(s_env_mutex);
    env_cache().clear();
}
