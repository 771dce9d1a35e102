// A module's mutable state as the machine lists it: each record is one object the module owns,
// with its kind. Guest records hold what the console itself holds and travel in save states;
// the other kinds are the runtime's own and never decide what the guest sees.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
#include <cstring>
#include <new>
#include <vector>
#include <type_traits>

#include "platform/lazy_memory.h"
#endif

// What a reset does to each kind, and so what a reset after any run must leave: GUEST, SCRATCH,
// CACHE and DIAGNOSTIC records come back as a fresh process has them (power-on values, empty
// buffers and caches, counters at 0); SETTINGS records keep what start-up, the player or a debug
// client chose (so they equal a fresh process's given the same choices); SESSION records keep the
// host session itself and are the one kind a fresh process may differ in.
typedef enum PsxStateKind {
    PSX_STATE_GUEST = 0,      // console state: registers, memories, pending events
    PSX_STATE_SETTINGS = 1,   // chosen at start-up; a machine reset keeps them
    PSX_STATE_SCRATCH = 2,    // working buffers rebuilt from guest state
    PSX_STATE_CACHE = 3,      // derived lookups, dropped and rebuilt freely
    PSX_STATE_DIAGNOSTIC = 4, // counters, rings and captures for reports
    PSX_STATE_SESSION = 5,    // host side only: the window, devices, threads and files the session
                              // holds, and what the player has seen (counts over the process's life)
} PsxStateKind;

typedef struct PsxStateRecord {
    const char* name;
    void* record;
    size_t size;
    PsxStateKind kind;
    // Null for plain data, whose bytes are its state. A record that owns host objects (strings,
    // containers) holds addresses of storage that moves: its state is its contents, which this
    // appends to `out` (a std::string).
    void (*contents)(const void* record, void* out);
} PsxStateRecord;

#ifdef __cplusplus
// A fresh record in place: every byte zero (padding included, so two resets compare equal byte
// for byte), then the default member initialisers.
template <typename T>
inline void psx_record_reset(T& record) {
    static_assert(std::is_class_v<T>, "a state record is a struct");
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "a state record is plain data: it is copied byte for byte");
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    ::new (static_cast<void*>(&record)) T();
}

// The same for records that hold megabytes of storage: only pages a run ever wrote are cleared,
// so a fresh process does not fault in statics that are zero already; then the defaults, by
// default-initialisation (value-initialisation would write every byte again).
template <typename T>
inline void psx_record_reset_untouched(T& record) {
    static_assert(std::is_class_v<T>, "a state record is a struct");
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "a state record is plain data: it is copied byte for byte");
    psx_zero_touched(static_cast<void*>(&record), sizeof record);
    ::new (static_cast<void*>(&record)) T;
}

// A module's own records followed by those of a part its reset covers too (its records function),
// for a records function to keep in a function-local static.
template <size_t N>
inline std::vector<PsxStateRecord> psx_records_join(const PsxStateRecord (&own)[N],
                                                    const PsxStateRecord* (*more)(size_t* count)) {
    std::vector<PsxStateRecord> all(own, own + N);
    size_t n = 0;
    const PsxStateRecord* rest = more(&n);
    all.insert(all.end(), rest, rest + n);
    return all;
}

// One record entry: {"name", &record, sizeof record, kind}.
#define PSX_STATE_RECORD(name, rec, kind) {name, static_cast<void*>(&(rec)), sizeof(rec), kind, nullptr}
#endif
