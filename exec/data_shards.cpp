// Memoised guest calls (see data_shards.h). The stack pointer is part of a record's key: a
// function that writes through sp-relative addresses leaves its outputs somewhere else when
// called from another frame, so a replay with another sp would write the wrong bytes.
#include "exec/data_shards.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/crc32.h"
#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/memory_hooks.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "exec/exec_hooks.h"
#include "exec/irq_delivery.h"

namespace fs = std::filesystem;

namespace {

// Size of the flat index space: 0x800000 indexes of main RAM followed by the 0x400-byte
// scratchpad. In 4096-byte pages that is 2048 full pages plus page 2048, which holds only 1024
// bytes; hence the 2049-entry page arrays and the special length used for page 2048.
constexpr uint32_t kFlat = 0x800400u;
// Limit on newly set flags in one recording, 4,194,304. A byte first read and then written sets
// two flags and so counts twice.
constexpr uint32_t kBudget = 0x400000u;
constexpr uint32_t kMagic = 0x31534450u;  // "PDS1"

// A stretch of consecutive flat indexes; its bytes lie in the matching byte vector, packed run
// after run with no gaps.
struct Run {
    uint32_t at, len;
};
// One memoised call; a bucket lists them newest first.
struct DataShard {
    // The key, the stack pointer and the four argument registers must equal the caller's before
    // the input bytes are even compared.
    uint32_t key = 0, sp = 0;
    uint32_t args[4] = {};
    uint32_t read_crc = 0;
    std::vector<Run> read_runs, write_runs;
    std::vector<uint8_t> read_bytes, write_bytes;
    // Slots 0 to 14 hold registers 1 to 15, then come registers 24 and 25, hi and lo. Other
    // registers are not kept, so a replay leaves them as the caller had them.
    uint32_t regs[19] = {};
    uint64_t cycles = 0;
    uint32_t replays = 0;
    DataShard* next = nullptr;
};

// The byte maps of the flat index space, allocated at the first recording (24 MiB).
struct FlagMaps {
    // rflag marks bytes read before the call wrote them, wflag marks bytes written. An entry of
    // first has meaning only where rflag is set, which is why clearing can leave it alone.
    uint8_t rflag[kFlat], wflag[kFlat], first[kFlat];
};

// The folder records live in and the switch, from start-up and the debug client.
struct MemoSettings {
    int enabled = 0;
    char folder[1024] = {};
};

// The recording in progress: the pages its flags touched and what identifies the call.
struct MemoRecording {
    FlagMaps* maps = nullptr;
    uint32_t pages[2049] = {};
    uint32_t page_count = 0;
    uint8_t page_seen[2049] = {};
    uint32_t touched = 0;
    // A poisoned recording stays armed until its matching return. That keeps nested entries from
    // starting a recording of their own, and the return then discards it.
    int armed = 0, poisoned = 0;
    CPUState* cpu = nullptr;
    uint32_t key = 0, sp = 0, ra = 0, args[4] = {};
    uint64_t start_cycle = 0;
};

// Records in memory, by bucket, and the keys whose files were read; dropped and read again freely.
struct MemoCache {
    DataShard* buckets[64] = {};
    // A key listed here has had its files looked for, whether or not there were any.
    uint32_t loaded_keys[256] = {};
    uint32_t loaded_count = 0;
    uint32_t shards = 0;
};

struct MemoCounts {
    uint64_t enters = 0, replays = 0, armed_n = 0, made = 0, poisoned_n = 0, verify_fail = 0, bytes_replayed = 0, cyc_credited = 0;
    uint32_t last_key = 0, last_poison_key = 0;
    // One counter for each poison reason. A recording counts under its first reason alone, so
    // together they add up to poisoned_n.
    uint32_t p_mmio = 0, p_dma = 0, p_thread = 0, p_budget = 0, p_stale = 0;
};

MemoSettings s_set;
MemoRecording s;
MemoCache s_cache;
MemoCounts s_counts;

// Reads the backing storage directly instead of through the guest accessors, so looking at a byte
// is not itself noted as an access. Index 0x800010 is scratchpad byte 0x10.
uint8_t flat_byte(uint32_t idx) {
    return idx < 0x800000u ? psx_ram_storage()[idx & psx_ram_mask()] : memory_get_scratchpad_ptr()[idx - 0x800000u];
}

// Marks the recording as unusable. Later calls return at once, so the first reason stands and the
// totals move once per recording.
void poison(uint32_t* reason) {
    if (!s.armed || s.poisoned) return;
    s.poisoned = 1;
    ++s_counts.poisoned_n;
    ++*reason;
    s_counts.last_poison_key = s.key;
}

// Clears just the pages the last recording flagged rather than the whole 24 MiB. With no pages
// listed the loop does not run, so calling it straight after the maps are allocated is fine.
void clear_touched() {
    for (uint32_t k = 0; k < s.page_count; ++k) {
        const uint32_t pg = s.pages[k];
        const uint32_t base = pg * 4096u, n = pg == 2048 ? 1024u : 4096u;
        std::memset(s.maps->rflag + base, 0, n);
        std::memset(s.maps->wflag + base, 0, n);
        s.page_seen[pg] = 0;
    }
    s.page_count = 0;
    s.touched = 0;
}

// Flat index of a guest address, or -1 to ignore it, or -2 to poison (I/O and the rest).
int64_t flat_of(uint32_t addr) {
    // Dropping the top three bits makes the cached and uncached views of an address equal:
    // 0x80012345 and 0xA0012345 both give index 0x12345. The RAM mask then folds mirrors together,
    // and 0x1F800010 becomes 0x800010.
    const uint32_t p = addr & 0x1FFFFFFFu;
    if (!(p & 0x1F800000u)) return p & psx_ram_mask();
    if (p >= 0x1F800000u && p < 0x1F800400u) return 0x800000 + int64_t(p - 0x1F800000u);
    // Addresses from here up, the BIOS ROM among them, are ignored: they become neither inputs nor
    // outputs and do not spoil the recording.
    if (p >= 0x1FC00000u) return -1;
    return -2;
}

// Classifies each byte separately, so an access that straddles a page or a region is handled
// correctly. Only a byte's first read and first write have an effect.
void note(uint32_t addr, uint32_t size, bool write) {
    if (!s.armed || s.poisoned) return;
    FlagMaps& m = *s.maps;
    for (uint32_t i = 0; i < size; ++i) {
        const int64_t f = flat_of(addr + i);
        if (f == -1) continue;
        if (f == -2) return poison(&s_counts.p_mmio);
        const uint32_t idx = uint32_t(f);
        bool fresh = false;
        if (write) {
            // Once a byte is written, later reads of it see the call's own output, so they must
            // not be taken as inputs.
            if (!m.wflag[idx]) m.wflag[idx] = 1, fresh = true;
        } else if (!m.wflag[idx] && !m.rflag[idx]) {
            m.rflag[idx] = 1;
            // The value is saved at the first read because the call may overwrite the byte later;
            // replays are matched against this earlier value.
            m.first[idx] = flat_byte(idx);
            fresh = true;
        }
        if (!fresh) continue;
        const uint32_t pg = idx >> 12;
        if (!s.page_seen[pg]) s.page_seen[pg] = 1, s.pages[s.page_count++] = pg;
        if (++s.touched > kBudget) return poison(&s_counts.p_budget);
    }
}

// Turns flags into runs. The page list must be sorted first, since a run grows only when the next
// index follows directly: flags at 0xFFE, 0xFFF, 0x1000 and 0x2000 give {0xFFE, 3} and {0x2000,
// 1}, joined across the page edge.
void runs_of(const uint8_t* flags, std::vector<Run>* runs) {
    runs->clear();
    for (uint32_t k = 0; k < s.page_count; ++k) {
        const uint32_t pg = s.pages[k];
        const uint32_t base = pg * 4096u, end = base + (pg == 2048 ? 1024u : 4096u);
        for (uint32_t i = base; i < end; ++i) {
            if (!flags[i]) continue;
            if (!runs->empty() && runs->back().at + runs->back().len == i) ++runs->back().len;
            else runs->push_back({i, 1});
        }
    }
}

// Compares the recorded inputs with guest memory as it is now. A record without read runs matches
// on its registers and key alone.
bool runs_match(const DataShard& r) {
    size_t off = 0;
    for (const Run& run : r.read_runs)
        for (uint32_t i = 0; i < run.len; ++i, ++off)
            if (flat_byte(run.at + i) != r.read_bytes[off]) return false;
    return true;
}

void put_u32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Writes the record little-endian: eight header words, arguments, registers, stack pointer, then
// read runs, read bytes, write runs and write bytes. read_shard takes the fields in exactly this
// order, so both must change together, along with the magic. Without a folder, or when the file
// cannot be opened, the record lives in memory only.
void persist(const DataShard& r) {
    if (!s_set.folder[0]) return;
    std::vector<uint8_t> b;
    put_u32(b, kMagic);
    put_u32(b, r.key);
    put_u32(b, uint32_t(r.cycles)), put_u32(b, uint32_t(r.cycles >> 32));
    put_u32(b, uint32_t(r.read_runs.size())), put_u32(b, uint32_t(r.write_runs.size()));
    put_u32(b, uint32_t(r.read_bytes.size())), put_u32(b, uint32_t(r.write_bytes.size()));
    for (uint32_t a : r.args) put_u32(b, a);
    for (uint32_t v : r.regs) put_u32(b, v);
    put_u32(b, r.sp);
    for (const Run& run : r.read_runs) put_u32(b, run.at), put_u32(b, run.len);
    b.insert(b.end(), r.read_bytes.begin(), r.read_bytes.end());
    for (const Run& run : r.write_runs) put_u32(b, run.at), put_u32(b, run.len);
    b.insert(b.end(), r.write_bytes.begin(), r.write_bytes.end());
    char name[64];
    // The key comes first as eight hex digits and an underscore, because load_key picks out files
    // by that nine-character prefix.
    std::snprintf(name, sizeof name, "/%08X_%08X.dss", r.key, r.read_crc);
    const std::string path = std::string(s_set.folder) + name;
    FILE* f = std::fopen(path.c_str(), "wbe");
    if (!f) return;
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// A file is taken only when every count and run fits the file and the flat index space.
bool read_shard(const std::string& path, uint32_t key, DataShard* out) {
    FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return false;
    std::vector<uint8_t> b;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && b.size() <= 64u * 1024 * 1024) b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
    size_t pos = 0;
    auto u32 = [&](uint32_t* v) {
        // pos never passes the end of the data, so this subtraction cannot wrap.
        if (b.size() - pos < 4) return false;
        *v = uint32_t(b[pos]) | uint32_t(b[pos + 1]) << 8 | uint32_t(b[pos + 2]) << 16 | uint32_t(b[pos + 3]) << 24;
        pos += 4;
        return true;
    };
    uint32_t magic, k, clo, chi, nr, nw, lr, lw;
    if (!u32(&magic) || !u32(&k) || !u32(&clo) || !u32(&chi) || !u32(&nr) || !u32(&nw) || !u32(&lr) || !u32(&lw)) return false;
    if (magic != kMagic || k != key) return false;
    DataShard r;
    r.key = k;
    r.cycles = uint64_t(chi) << 32 | clo;
    for (uint32_t& a : r.args)
        if (!u32(&a)) return false;
    for (uint32_t& v : r.regs)
        if (!u32(&v)) return false;
    if (!u32(&r.sp)) return false;
    auto runs = [&](uint32_t count, uint32_t bytes, std::vector<Run>* out_runs) {
        // Each run takes eight bytes, so a count larger than the remaining data could hold is
        // refused before the loop starts.
        if (count > (b.size() - pos) / 8) return false;
        uint64_t total = 0;
        for (uint32_t i = 0; i < count; ++i) {
            Run run;
            // Comparing the length with kFlat - at avoids an overflowing sum: a run at 0x8003F0
            // may be at most 0x10 long.
            if (!u32(&run.at) || !u32(&run.len) || run.len == 0 || run.at >= kFlat || run.len > kFlat - run.at) return false;
            total += run.len;
            out_runs->push_back(run);
        }
        // The run lengths must add up to the byte count exactly, since replay and runs_match step
        // through the bytes by the runs without checking bounds. The 64-bit total keeps many long
        // runs from wrapping round to a match.
        return total == bytes;
    };
    auto bytes = [&](uint32_t len, std::vector<uint8_t>* out_bytes) {
        if (len > b.size() - pos) return false;
        out_bytes->assign(b.begin() + long(pos), b.begin() + long(pos + len));
        pos += len;
        return true;
    };
    if (!runs(nr, lr, &r.read_runs) || !bytes(lr, &r.read_bytes) || !runs(nw, lw, &r.write_runs) || !bytes(lw, &r.write_bytes)) return false;
    r.read_crc = crc32_compute(r.read_bytes.data(), r.read_bytes.size());
    *out = std::move(r);
    return true;
}

void push_front(DataShard* r) {
    // Keys share 64 buckets, chosen by bits 2 to 7: 0x80012344 goes to bucket 17. Anyone walking a
    // bucket must therefore still compare the full key.
    DataShard*& head = s_cache.buckets[(r->key >> 2) & 63];
    r->next = head;
    head = r;
    ++s_cache.shards;
}

void load_key(uint32_t key) {
    const uint32_t* begin = s_cache.loaded_keys;
    const uint32_t* end = begin + s_cache.loaded_count;
    if (std::find(begin, end, key) != end) return;
    // Keys past the list's capacity are not loaded at all, so no key's files are read twice.
    if (s_cache.loaded_count >= 256) return;
    // Listed before the folder is scanned and before any recording of this key starts, so a record
    // made and saved later in the run is not read back as a duplicate.
    s_cache.loaded_keys[s_cache.loaded_count++] = key;
    if (!s_set.folder[0]) return;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%08X_", key);
    std::error_code ec;
    std::vector<std::string> files;
    for (fs::directory_iterator it(s_set.folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n.size() > 9 && n.compare(0, 9, prefix) == 0 && n.size() >= 4 && n.compare(n.size() - 4, 4, ".dss") == 0)
            files.push_back(it->path().string());
    }
    // Directory order is unspecified; sorting makes the bucket order, and so which matching record
    // wins, the same on each run.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        auto r = std::make_unique<DataShard>();
        if (!read_shard(f, key, r.get())) continue;
        push_front(r.release());
    }
}

// Applies a matched record in the order memory, registers, time, and ends with pc at the return
// address, as if the function had run and returned.
void replay(CPUState* cpu, DataShard& r) {
    size_t off = 0;
    for (const Run& run : r.write_runs) {
        for (uint32_t i = 0; i < run.len; ++i, ++off) {
            const uint32_t idx = run.at + i;
            // Turns the flat index back into a guest address: 0x12345 becomes 0x80012345, and
            // 0x800010 becomes 0x1F800010.
            psx_write_byte(idx < 0x800000u ? 0x80000000u + idx : 0x1F000000u + idx, r.write_bytes[off]);
        }
        // A run can cross from RAM into the scratchpad, so the marked length stops at the end of
        // RAM: 0x20 bytes at 0x7FFFF0 mark 0x10.
        if (run.at < 0x800000u) dirty_ram_mark_executable_range(run.at, std::min(run.len, 0x800000u - run.at));
    }
    for (int i = 0; i < 15; ++i) cpu->gpr[i + 1] = r.regs[i];
    cpu->gpr[24] = r.regs[15], cpu->gpr[25] = r.regs[16], cpu->hi = r.regs[17], cpu->lo = r.regs[18];
    const uint32_t ra = cpu->gpr[31];
    // The recorded time is credited in steps of at most 2048 cycles with an interrupt check after
    // each, so a long call does not hold interrupts back until its end. 5000 cycles go as 2048,
    // 2048 and 904.
    for (uint64_t left = r.cycles; left;) {
        const uint32_t chunk = uint32_t(std::min<uint64_t>(left, 2048));
        psx_advance_cycles(chunk);
        psx_check_interrupts_at(cpu, ra);
        left -= chunk;
    }
    ++r.replays;
    ++s_counts.replays;
    s_counts.bytes_replayed += r.write_bytes.size();
    s_counts.cyc_credited += r.cycles;
    cpu->pc = ra;
}

void hook_read(uint32_t a, int w) { ds_note_read(a, uint32_t(w)); }
void hook_write(uint32_t a, int w) { ds_note_write(a, uint32_t(w)); }

}  // namespace

extern "C" {

void ds_init(const char* cache_dir, const char* game_id) {
    s_set.folder[0] = 0;
    if (!cache_dir || !game_id) return;
    std::string f = std::string(cache_dir) + "/" + game_id + "/datashards";
    // The path must leave room for its terminator, so 1023 characters is the longest accepted. A
    // longer one leaves the folder empty and records stay in memory.
    if (f.size() >= sizeof s_set.folder) return;
    std::error_code ec;
    fs::create_directories(f, ec);
    std::memcpy(s_set.folder, f.c_str(), f.size() + 1);
}

void ds_set_enabled(int on) {
    s_set.enabled = on ? 1 : 0;
    MemoryHooks h{};
    h.shard_note_read = hook_read;
    h.shard_note_write = hook_write;
    h.shard_note_dma_write = ds_note_dma_write;
    memory_hooks_fill(&h);
    // A switch to another guest thread would mix that thread's accesses and cycles into the
    // record.
    g_exec_hooks.thread_switch = [] { poison(&s_counts.p_thread); };
}

// Returns 1 when the call was replayed and pc already stands at the return address, so the caller
// must not run the body. On 0 the body has to run, and psx_datashard_ret must be called when it
// returns.
int psx_datashard_enter(CPUState* cpu, uint32_t key) {
    if (!s_set.enabled) return 0;
    ++s_counts.enters;
    s_counts.last_key = key;
    if (s.armed) {
        // A different function called inside the recorded one simply runs, and its accesses count
        // as the outer call's. The same key again, or another CPU state, spoils the recording.
        if (cpu == s.cpu && key != s.key) return 0;
        poison(&s_counts.p_stale);
        return 0;
    }
    load_key(key);
    for (DataShard* r = s_cache.buckets[(key >> 2) & 63]; r; r = r->next) {
        if (r->key != key || r->sp != cpu->gpr[29] || std::memcmp(r->args, &cpu->gpr[4], sizeof r->args) != 0) continue;
        if (!runs_match(*r)) {
            // Counts records whose registers matched but whose input bytes did not, so one call
            // can add several; the search goes on to older records.
            ++s_counts.verify_fail;
            continue;
        }
        replay(cpu, *r);
        return 1;
    }
    // calloc hands out fresh pages for a block this size: only the pages a recording flags are
    // ever written.
    if (!s.maps && !(s.maps = static_cast<FlagMaps*>(std::calloc(1, sizeof(FlagMaps))))) return 0;
    clear_touched();
    s.cpu = cpu, s.key = key, s.sp = cpu->gpr[29], s.ra = cpu->gpr[31];
    std::memcpy(s.args, &cpu->gpr[4], sizeof s.args);
    s.start_cycle = psx_get_cycle_count();
    s.poisoned = 0;
    s.armed = 1;
    ++s_counts.armed_n;
    memory_set_ds_recording(1);
    return 0;
}

void psx_datashard_ret(CPUState* cpu) {
    // Stack pointer and return address together identify the recorded call's own return; returns
    // of functions nested inside it are passed over.
    if (!s.armed || cpu != s.cpu || cpu->gpr[29] != s.sp || cpu->gpr[31] != s.ra) return;
    s.armed = 0;
    memory_set_ds_recording(0);
    if (!s.poisoned) {
        // Pages were listed in the order they were touched; runs_of needs them ascending.
        std::sort(s.pages, s.pages + s.page_count);
        auto r = std::make_unique<DataShard>();
        r->key = s.key, r->sp = s.sp;
        std::memcpy(r->args, s.args, sizeof r->args);
        runs_of(s.maps->rflag, &r->read_runs);
        for (const Run& run : r->read_runs)
            for (uint32_t i = 0; i < run.len; ++i) r->read_bytes.push_back(s.maps->first[run.at + i]);
        runs_of(s.maps->wflag, &r->write_runs);
        // Outputs are read from memory now, at the return, so a byte written several times is
        // stored with its final value.
        for (const Run& run : r->write_runs)
            for (uint32_t i = 0; i < run.len; ++i) r->write_bytes.push_back(flat_byte(run.at + i));
        r->read_crc = crc32_compute(r->read_bytes.data(), r->read_bytes.size());
        for (int i = 0; i < 15; ++i) r->regs[i] = cpu->gpr[i + 1];
        r->regs[15] = cpu->gpr[24], r->regs[16] = cpu->gpr[25], r->regs[17] = cpu->hi, r->regs[18] = cpu->lo;
        r->cycles = psx_get_cycle_count() - s.start_cycle;
        ++s_counts.made;
        ++s_cache.shards;
        persist(*r);
        push_front(r.release());
    }
    clear_touched();
    s.poisoned = 0;
}

void ds_note_read(uint32_t addr, uint32_t size) { note(addr, size, false); }
void ds_note_write(uint32_t addr, uint32_t size) { note(addr, size, true); }
// A DMA write carries no address here and changes RAM outside the call's own accesses, so one is
// enough to spoil the recording.
void ds_note_dma_write(void) { poison(&s_counts.p_dma); }
void ds_note_mmio(void) { poison(&s_counts.p_mmio); }

int ds_stats_json(char* buf, size_t size) {
    typedef unsigned long long ull;
    return std::snprintf(buf, size,
                         "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,\"captures_poisoned\":%llu,"
                         "\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":\"0x%08X\","
                         "\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%u,\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,"
                         "\"poison_stale\":%u",
                         s_set.enabled, ull(s_counts.enters), ull(s_counts.replays), ull(s_counts.armed_n), ull(s_counts.made), ull(s_counts.poisoned_n), ull(s_counts.verify_fail), s_cache.shards,
                         ull(s_counts.bytes_replayed), ull(s_counts.cyc_credited), s.armed && !s.poisoned, s_counts.last_key, s_counts.last_poison_key, s_counts.p_mmio, s_counts.p_dma,
                         s_counts.p_thread, s_counts.p_budget, s_counts.p_stale);
}

// The settings go first, but the order does not matter: ds_machine_reset does not read them.
void ds_reset(void) {
    psx_record_reset(s_set);
    ds_machine_reset();
}

void ds_machine_reset(void) {
    memory_set_ds_recording(0);
    // The maps must be freed before the recording is reset, which drops the only pointer to them.
    std::free(s.maps);
    psx_record_reset(s);
    for (DataShard* head : s_cache.buckets)
        while (head) delete std::exchange(head, head->next);
    psx_record_reset(s_cache);
    psx_record_reset(s_counts);
}

const PsxStateRecord* ds_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("data_shards", s, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("data_shards.cache", s_cache, PSX_STATE_CACHE),
        PSX_STATE_RECORD("data_shards.settings", s_set, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("data_shards.counts", s_counts, PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

}  // extern "C"
