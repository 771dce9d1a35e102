// Mod snapshot chunk (see mod_snapshot.h). Chunk layout, little-endian: magic "MSNP", version 1,
// record count (1 to 64), reserved 0, then records in strictly ascending id order, each {layout
// version, id length (1 to 96), payload size, id bytes, payload}, with no gap and nothing after
// the last; 16 bytes to 16 MiB in all. Whether an entry takes part is decided at every call by
// its package's presence in the committed plan, so one registry serves every session.
#include "mods/mod_snapshot.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mods/mod_rules.h"
#include "mods/mod_runtime.h"
#include "state/boot_state.h"

namespace {

// As put32 writes it, low byte first, the value becomes the bytes 4D 53 4E 50, which read "MSNP"
// in the file.
constexpr uint32_t kMagic = 0x504E534Du;
constexpr uint32_t kVersion = 1;
constexpr uint32_t kMaxChunk = 16u * 1024u * 1024u;
// The entry limit covers providers and guards together, and parse holds the record count to the
// same figure. The limit of 8 bounds the cookie match to 2^8 = 256 hashes.
constexpr size_t kMaxEntries = 64, kMaxLegacyGuards = 8, kMaxObservers = 64;

// Providers are registered with a nonzero layout version; 0 occurs only on a guard that has no
// validate callback, and parse accepts no record for such an entry.
struct Entry {
    std::string id;
    uint32_t layout_version = 0;
    DarEruSnapshotProvider provider{};  // a guard uses ready and validate only
    bool guard = false;
};
struct Observer {
    std::string id;
    void (*fn)(const uint8_t*, size_t);
};
struct Registry {
    std::vector<Entry> entries;  // ascending id
    // Counts only guards with a layout version. It must equal the number of mask bits cookie_for
    // uses up, or the cookie match would try too few masks.
    size_t legacy_guards = 0;
    std::vector<Observer> observers;
};
Registry s_registry;

bool active(const Entry& e) { return mod_runtime_snapshot_package_active(e.id.c_str()) != 0; }

// Keeps the registry's id order. The pointers lead into the entries vector, so they must not be
// held across a registration, which can move the elements.
std::vector<const Entry*> active_providers() {
    std::vector<const Entry*> out;
    for (const Entry& e : s_registry.entries)
        if (!e.guard && active(e)) out.push_back(&e);
    return out;
}

// Providers and guards share one id space: a second entry with the same id is refused, whichever
// kind it is.
bool insert_sorted(Entry e) {
    if (!AmbertideV4::valid_id(e.id) || s_registry.entries.size() >= kMaxEntries) return false;
    auto it = s_registry.entries.begin();
    while (it != s_registry.entries.end() && it->id < e.id) ++it;
    if (it != s_registry.entries.end() && it->id == e.id) return false;
    s_registry.entries.insert(it, std::move(e));
    return true;
}

// Built from single bytes, so neither the alignment of p nor the host's byte order matters.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

const Entry* find(const std::string& id) {
    for (const Entry& e : s_registry.entries)
        if (e.id == id) return &e;
    return nullptr;
}

// Owns nothing: payload points into the parsed chunk and entry into the registry, so both must
// stay unchanged while records are in use.
struct Record {
    const Entry* entry;
    const uint8_t* payload;
    uint32_t size;
};

// The records of a well-formed chunk for the registry as it is now; false for any violation.
bool parse(const uint8_t* chunk, uint32_t size, std::vector<Record>& out) {
    out.clear();
    const size_t providers = active_providers().size();
    if (!chunk || size < 16 || size > kMaxChunk) return false;
    const uint32_t count = get32(chunk + 8);
    // Guard records may push the count above the number of active providers, but a smaller count
    // must lack one of them.
    if (get32(chunk) != kMagic || get32(chunk + 4) != kVersion || get32(chunk + 12) != 0 || count < 1 ||
        count > kMaxEntries || count < providers)
        return false;
    // From here at never exceeds size, and each bound is tested as size - at < n, which cannot
    // wrap. With size 40 and at 30, 10 bytes remain and a 12-byte record head is refused.
    size_t at = 16, seen_providers = 0;
    std::string previous;
    for (uint32_t i = 0; i < count; i++) {
        if (size - at < 12) return false;
        const uint32_t version = get32(chunk + at), id_len = get32(chunk + at + 4), payload = get32(chunk + at + 8);
        at += 12;
        if (id_len < 1 || id_len > 96 || size - at < id_len) return false;
        const std::string id(reinterpret_cast<const char*>(chunk + at), id_len);
        at += id_len;
        const Entry* e = find(id);
        if (!e || e->layout_version == 0 || e->layout_version != version) return false;
        // Strict order also rules out a repeated id, so seen_providers counts distinct providers.
        if (i > 0 && !(previous < id)) return false;
        // A guard's record is accepted whether or not its package is active; a provider's needs an
        // active package.
        if (!e->guard && !active(*e)) return false;
        if (size - at < payload) return false;
        out.push_back({e, chunk + at, payload});
        at += payload;
        seen_providers += e->guard ? 0 : 1;
        previous = id;
    }
    // Since the providers seen are distinct and active, equal counts mean that each active
    // provider has exactly one record.
    return seen_providers == providers && at == size;
}

// FNV-1a over the id, a zero byte and the layout version of each included entry, in id order. Bit
// n of the mask belongs to the n-th guard with a layout version; with mask 2 the first is left out
// and the second is hashed as if it were a provider.
uint32_t cookie_for(uint32_t mask) {
    uint32_t h = 0x811C9DC5u;
    bool any = false;
    uint32_t legacy = 0;
    auto take = [&](uint8_t b) { h = (h ^ b) * 16777619u; };
    for (const Entry& e : s_registry.entries) {
        bool include;
        if (!e.guard) include = active(e);
        else if (e.layout_version == 0) include = false;
        else include = (mask >> legacy++) & 1;
        if (!include) continue;
        any = true;
        for (char c : e.id) take(uint8_t(c));
        // Ends the id, so that its last characters cannot run into the version bytes.
        take(0);
        for (int i = 0; i < 4; i++) take(uint8_t(e.layout_version >> (8 * i)));
    }
    // 0 is kept for "nothing included", so a hash that happens to be 0 is turned into 1.
    if (!any) return 0;
    return h ? h : 1;
}

int hook_capture(uint8_t** chunk, size_t* size) {
    uint32_t n = 0;
    const int ok = psx_mod_snapshot_capture(chunk, &n);
    *size = n;
    return ok;
}
int hook_validate(const uint8_t* chunk, size_t size) {
    // The limit is tested before the cast: a 64-bit size of 4 GiB + 16 would otherwise be cut to
    // 16.
    return size <= kMaxChunk && psx_mod_snapshot_validate(chunk, uint32_t(size));
}
int hook_read(const uint8_t* chunk, size_t size) {
    // psx_mod_snapshot_read reports nothing, so the chunk is checked first and a 0 here means that
    // no provider was given any bytes.
    if (!hook_validate(chunk, size)) return 0;
    psx_mod_snapshot_read(chunk, uint32_t(size));
    return 1;
}

}  // namespace

extern "C" {

int psx_mod_register_snapshot_provider(const char* id, const DarEruSnapshotProvider* provider) {
    // ready is the one callback that may be missing; psx_mod_snapshot_ready skips an entry without
    // it.
    if (!id || !provider || !provider->layout_version || !provider->size || !provider->write || !provider->validate ||
        !provider->read)
        return 0;
    Entry e;
    e.id = id;
    e.layout_version = provider->layout_version;
    e.provider = *provider;
    return insert_sorted(std::move(e)) ? 1 : 0;
}

int psx_mod_register_snapshot_guard(const char* id, int (*ready)(void), uint32_t layout_version,
                                    int (*validate)(const uint8_t*, uint32_t)) {
    if (!id || (layout_version != 0) != (validate != nullptr)) return 0;
    if (layout_version && s_registry.legacy_guards >= kMaxLegacyGuards) return 0;
    Entry e;
    e.id = id;
    e.layout_version = layout_version;
    e.provider.ready = ready;
    e.provider.validate = validate;
    e.guard = true;
    if (!insert_sorted(std::move(e))) return 0;
    // Raised only after the insertion succeeded, so a refused duplicate does not use up a place.
    if (layout_version) ++s_registry.legacy_guards;
    return 1;
}

int psx_mod_register_snapshot_loaded_observer(const char* id, void (*fn)(const uint8_t*, size_t)) {
    if (!id || !AmbertideV4::valid_id(id) || !fn || s_registry.observers.size() >= kMaxObservers) return 0;
    for (const Observer& o : s_registry.observers)
        if (o.id == id) return 0;
    s_registry.observers.push_back({id, fn});
    return 1;
}

int psx_mod_snapshot_ready(void) {
    for (const Entry& e : s_registry.entries)
        if (e.provider.ready && active(e) && !e.provider.ready()) return 0;
    return 1;
}

// Works in passes: ask the sizes, allocate once, write, then check that nothing shifted meanwhile.
// The outputs stay null and 0 until the last check has passed.
int psx_mod_snapshot_capture(uint8_t** chunk, uint32_t* size) {
    if (!chunk || !size) return 0;
    *chunk = nullptr;
    *size = 0;
    if (s_registry.entries.empty()) return 1;
    if (!psx_mod_snapshot_ready()) return 0;
    const std::vector<const Entry*> listed = active_providers();
    if (listed.empty()) return 1;
    std::vector<uint32_t> sizes;
    // 64 bits wide, so a huge reported size cannot wrap before the limit is tested. One provider
    // with a 5-byte id and 100 bytes of payload gives 16 + 12 + 5 + 100 = 133.
    uint64_t total = 16;
    for (const Entry* e : listed) {
        sizes.push_back(e->provider.size());
        total += 12 + e->id.size() + sizes.back();
        if (total > kMaxChunk) return 0;
    }
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(size_t(total)));
    if (!buf) return 0;
    auto fail = [&] {
        std::free(buf);
        return 0;
    };
    put32(buf, kMagic);
    put32(buf + 4, kVersion);
    put32(buf + 8, uint32_t(listed.size()));
    put32(buf + 12, 0);
    size_t at = 16;
    for (size_t i = 0; i < listed.size(); i++) {
        const Entry* e = listed[i];
        // Asked again just before the write, because the buffer has room only for the size first
        // reported.
        if (e->provider.size() != sizes[i]) return fail();
        put32(buf + at, e->layout_version);
        put32(buf + at + 4, uint32_t(e->id.size()));
        put32(buf + at + 8, sizes[i]);
        at += 12;
        std::memcpy(buf + at, e->id.data(), e->id.size());
        at += e->id.size();
        if (!e->provider.write(buf + at, sizes[i])) return fail();
        at += sizes[i];
    }
    // A write callback may have changed the plan or the readiness. Comparing the pointer lists
    // shows a provider that came or went.
    if (at != total || active_providers() != listed || !psx_mod_snapshot_ready()) return fail();
    // Repeated after the last write, since a later provider's callback can change the size of an
    // earlier one.
    for (size_t i = 0; i < listed.size(); i++)
        if (listed[i]->provider.size() != sizes[i]) return fail();
    if (!psx_mod_snapshot_validate(buf, uint32_t(total))) return fail();
    *chunk = buf;
    *size = uint32_t(total);
    return 1;
}

// Each record must pass its callback, guard records included. No provider's read is called here,
// so a refusal leaves their state as it was.
int psx_mod_snapshot_validate(const uint8_t* chunk, uint32_t size) {
    std::vector<Record> records;
    if (!parse(chunk, size, records)) return 0;
    for (const Record& r : records)
        if (!r.entry->provider.validate || !r.entry->provider.validate(r.payload, r.size)) return 0;
    return 1;
}

// Checks the structure again but does not call the validate callbacks; a caller must have done
// that first, as hook_read does.
void psx_mod_snapshot_read(const uint8_t* chunk, uint32_t size) {
    std::vector<Record> records;
    if (!parse(chunk, size, records)) return;
    for (const Record& r : records)
        if (!r.entry->guard) r.entry->provider.read(r.payload, r.size);
}

// Mask 0 leaves the guards out, which fits capture, as it writes provider records only.
uint32_t psx_mod_snapshot_layout_cookie(void) { return cookie_for(0); }

// Tries every choice of versioned guards, because an older state may hold records of some and not
// others. Two such guards give masks 0 to 3.
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie) {
    const uint32_t masks = 1u << s_registry.legacy_guards;
    for (uint32_t m = 0; m < masks; m++)
        if (cookie_for(m) == cookie) return 1;
    return 0;
}

void psx_mod_snapshot_notify_loaded(const uint8_t* image, size_t size) {
    std::vector<void (*)(const uint8_t*, size_t)> called;
    for (const Observer& o : s_registry.observers) {
        if (!mod_runtime_snapshot_package_active(o.id.c_str())) continue;
        bool again = false;
        // One function may be registered under several ids; it runs once per load, for the first
        // of them whose package is active.
        for (auto fn : called) again |= fn == o.fn;
        if (again) continue;
        called.push_back(o.fn);
        o.fn(image, size);
    }
}

void mod_snapshot_attach(void) {
    // Static, so the address handed over stays valid after this call returns.
    static const BootStateModHooks hooks = {psx_mod_snapshot_ready,          hook_capture,
                                            hook_validate,                   hook_read,
                                            psx_mod_snapshot_layout_cookie,  psx_mod_snapshot_layout_cookie_matches,
                                            psx_mod_snapshot_notify_loaded};
    boot_state_set_mod_hooks(&hooks);
}

void mod_snapshot_clear_for_tests(void) { s_registry = Registry{}; }

}  // extern "C"
