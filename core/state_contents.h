// Records that own host objects (strings, containers, owned blocks), listed by their contents:
// the modules above the machine whose records are not plain data include this where they list
// them, and the reset tests compare two snapshots through it.
#pragma once
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/state_record.h"
#include "platform/lazy_memory.h"

// The contents of a record that owns host objects, in a form two records compare equal in
// exactly when they hold the same values: plain data as its bytes, strings and sequences with
// their lengths, maps sorted by entry (a hash map's order depends on its history). A record type
// of several members gives its own psx_contents listing them (psx_contents_of below).
template <typename T>
inline std::enable_if_t<std::is_trivially_copyable_v<T>> psx_contents(std::string& out, const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
inline void psx_contents(std::string& out, const std::string& v) {
    psx_contents(out, v.size());
    out += v;
}
inline void psx_contents(std::string& out, const std::filesystem::path& v) { psx_contents(out, v.native()); }
template <typename T>
inline void psx_contents(std::string& out, const std::atomic<T>& v) {
    psx_contents(out, v.load(std::memory_order_relaxed));
}
template <typename A, typename B>
inline void psx_contents(std::string& out, const std::pair<A, B>& v);
template <typename T>
inline void psx_contents(std::string& out, const std::optional<T>& v);
template <typename T, typename D>
inline void psx_contents(std::string& out, const std::unique_ptr<T, D>& v);
template <typename T, typename A>
inline void psx_contents(std::string& out, const std::vector<T, A>& v);
template <typename K, typename V, typename C, typename A>
inline void psx_contents(std::string& out, const std::map<K, V, C, A>& v);
template <typename K, typename V, typename H, typename E, typename A>
inline void psx_contents(std::string& out, const std::unordered_map<K, V, H, E, A>& v);

template <typename T, size_t N>
inline void psx_contents(std::string& out, const PsxLazyArray<T, N>& ring);

template <typename... T>
inline void psx_contents_of(std::string& out, const T&... members) {
    (psx_contents(out, members), ...);
}
template <typename A, typename B>
inline void psx_contents(std::string& out, const std::pair<A, B>& v) {
    psx_contents_of(out, v.first, v.second);
}
template <typename T>
inline void psx_contents(std::string& out, const std::optional<T>& v) {
    psx_contents(out, v.has_value());
    if (v) psx_contents(out, *v);
}
template <typename T, typename D>
inline void psx_contents(std::string& out, const std::unique_ptr<T, D>& v) {
    psx_contents(out, v != nullptr);
    if (v) psx_contents(out, *v);
}
template <typename T, typename A>
inline void psx_contents(std::string& out, const std::vector<T, A>& v) {
    psx_contents(out, v.size());
    for (const T& e : v) psx_contents(out, e);
}
template <typename M>
inline void psx_contents_sorted(std::string& out, const M& m) {
    std::vector<std::string> entries;
    for (const auto& e : m) psx_contents(entries.emplace_back(), e);
    std::sort(entries.begin(), entries.end());
    psx_contents(out, entries);
}
template <typename K, typename V, typename C, typename A>
inline void psx_contents(std::string& out, const std::map<K, V, C, A>& v) {
    psx_contents_sorted(out, v);
}
template <typename K, typename V, typename H, typename E, typename A>
inline void psx_contents(std::string& out, const std::unordered_map<K, V, H, E, A>& v) {
    psx_contents_sorted(out, v);
}

// A ring allocated on its first record reads empty until then and again after a clear: its
// contents are the records written since the last clear, whether or not its block exists.
template <typename T, size_t N>
inline void psx_contents(std::string& out, const PsxLazyArray<T, N>& ring) {
    const size_t n = ring.data() ? ring.written() : 0;
    psx_contents(out, n);
    if (n) out.append(reinterpret_cast<const char*>(ring.data()), n * sizeof(T));
}

template <typename T>
void psx_record_contents(const void* record, void* out) {
    psx_contents(*static_cast<std::string*>(out), *static_cast<const T*>(record));
}

// One entry for a record that owns host objects: compared by its contents (psx_contents).
#define PSX_STATE_OBJECT(name, rec, kind)                                                        \
    {name, static_cast<void*>(&(rec)), sizeof(rec), kind,                                        \
     &psx_record_contents<std::remove_cv_t<std::remove_reference_t<decltype(rec)>>>}
