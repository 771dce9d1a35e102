// Profiling and timing commands of the debug server: the phase sampler's per-second shares and hot
// addresses, the guest cycle profile (aggregated or exported), host spans and frame stamps,
// input-to-present latency, stack and call-entry profiles, launch timings, and the starvation,
// host PC sampler and netplay views, which are present and empty in this program. Emulation
// thread, inside a command; the sampler thread writes its tables meanwhile (a bucket counts only
// while its tag is its second).
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/netplay_probe.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_profile.h"
#include "debug/debug_server.h"
#include "diag/debug_recorders.h"
#include "diag/guest_cycle_profile.h"
#include "diag/host_span_ring.h"
#include "diag/latency_ring.h"
#include "diag/phase_sampler.h"
#include "platform/host_time.h"

namespace {

using ull = unsigned long long;
// The bin count must stay a power of two, because handle_gcp_ring wraps its index with `&
// (kGcpBins - 1)`. The second figure bounds how many bins one value may try before its weight goes
// to drops.
constexpr uint32_t kGcpBins = 16384, kGcpProbe = 64;
// The handlers take these as the number of entries the two rings still hold: with 70000 spans
// written, the oldest sequence asked for is 70000 - 65536 = 4464.
constexpr uint64_t kSpanRing = 65536, kStampRing = 131072;

// Starts with empty slots, so each handler tests its slot before the call and answers with an
// empty result when it is null.
DebugProfileServices s_svc{};

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// An empty window gives 0 here; dividing by zero would print a NaN, which JSON cannot carry.
double share(uint64_t part, uint64_t whole) { return whole ? double(part) / double(whole) : 0.0; }

void handle_phase_profile(int id, const char* line) {
    const int window = clamp(json_get_int(line, "window", 10), 1, 62);
    const PhaseTables& t = phase_sampler_tables();
    const uint64_t now = psx_host_mono_ms() / 1000;
    // The current second is still being filled by the sampler thread, so the window ends one
    // second earlier: at second 100, a window of 10 covers 99 down to 90.
    const uint64_t last = now ? now - 1 : 0;  // the last complete second
    uint64_t total = 0, interp = 0, native = 0, stat = 0, gpu = 0, exc = 0;
    // The second test ends the walk at second 0, so a clock that has just started does not make
    // `last - i` wrap: with last = 3, a window of 10 reads seconds 3 to 0.
    for (int i = 0; i < window && uint64_t(i) <= last; ++i) {
        const uint64_t second = last - uint64_t(i);
        PhaseBucket b{};
        phase_sampler_bucket(t, int(second % kPhaseBuckets), &b);
        // Seconds that are equal modulo kPhaseBuckets share a bucket, so a different tag means
        // these counts belong to another second. Such a second adds nothing, and the window simply
        // has fewer samples.
        if (b.second != second) continue;
        total += b.total, interp += b.interp, native += b.native, stat += b.stat, gpu += b.gpu, exc += b.exc;
    }
    // Samples in none of the four parts: of 100 samples with parts adding up to 85, other is 15.
    // The min keeps the unsigned subtraction from wrapping should the parts exceed the total. The
    // exc count is not subtracted, so its share stands beside the five others and is not part of
    // their sum.
    const uint64_t other = total - std::min(total, interp + native + stat + gpu);
    // window_s repeats the window after clamping, even when fewer seconds had a valid bucket. The
    // last two figures are the tables' running counters and not sums over the window.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%llu,\"interp_samples\":%llu,\"interp_share\":%.4f,"
                          "\"native_samples\":%llu,\"native_share\":%.4f,\"static_samples\":%llu,\"static_share\":%.4f,"
                          "\"gpu_samples\":%llu,\"gpu_share\":%.4f,\"other_samples\":%llu,\"other_share\":%.4f,"
                          "\"exc_samples\":%llu,\"exc_share\":%.4f,\"samples_total\":%llu,\"interp_total\":%llu}",
                          id, window, (ull)total, (ull)interp, share(interp, total), (ull)native, share(native, total), (ull)stat,
                          share(stat, total), (ull)gpu, share(gpu, total), (ull)other, share(other, total), (ull)exc,
                          share(exc, total), (ull)t.samples_all.load(), (ull)t.interp_all.load());
}

void handle_phase_hot(int id, const char* line) {
    const int top = clamp(json_get_int(line, "top", 20), 1, 64);
    char set[16] = "native";
    json_get_str(line, "set", set, sizeof set);
    // Just the first letter decides: a set starting with s reads table 1, any other text reads
    // table 0. The reply prints the name of the table chosen, not the client's text.
    const int table = set[0] == 's' ? 1 : 0;
    const PhaseTables& t = phase_sampler_tables();
    struct Hot {
        uint32_t addr, count;
    };
    std::vector<Hot> list;
    // A table without storage gives a null pointer here; the list then stays empty and the reply
    // is still complete.
    if (const PhaseTables::HotSlot* slots = t.hot[table].data())
        for (int i = 0; i < kPhaseHotSlots; ++i) {
            // Each field is loaded once into a local copy, so the tests and the insertion below
            // work on one fixed value while the sampler thread goes on counting.
            const Hot h{slots[i].addr.load(std::memory_order_relaxed), slots[i].count.load(std::memory_order_relaxed)};
            // An address of 0 marks a free slot, and a count of 0 has nothing to rank.
            if (!h.addr || !h.count) continue;
            // The list is kept sorted by falling count. Once it is full, a slot must beat the last
            // entry to get in: with top 3 and counts 9, 7, 5, another 5 is passed over, while a 6
            // goes in and pushes the 5 out.
            if (int(list.size()) == top && h.count <= list.back().count) continue;
            // Upper bound keeps slots with equal counts in slot order.
            list.insert(std::upper_bound(list.begin(), list.end(), h, [](const Hot& a, const Hot& b) { return a.count > b.count; }), h);
            if (int(list.size()) > top) list.pop_back();
        }
    // Shares are taken against all samples of the chosen set, so the listed ones need not add up
    // to 1.
    const uint64_t set_total = table ? t.static_total.load() : t.native_total.load();
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,\"top\":[", id,
                   table ? "static" : "native", (ull)t.samples_all.load(), (ull)t.drops[table].load());
    // The size is tested before each entry, so a long reply ends between two entries and still
    // closes as valid JSON. It may therefore list fewer than `top`.
    for (size_t i = 0; i < list.size() && out.size() <= 3999; ++i)
        debug_text_add(out, "%s{\"addr\":\"0x%08X\",\"samples\":%u,\"share\":%.4f}", i ? "," : "", list[i].addr, list[i].count,
                       share(list[i].count, set_total));
    out += "]}";
    debug_server_send_line(out.c_str());
}

// Picks the field by which handle_gcp_ring groups its samples. A letter without a case falls back
// to fn, so an unknown key still gives a table instead of an error.
uint32_t gcp_value(const GuestCycleSample& s, char key) {
    switch (key) {
    case 'b': return s.block;
    case 'r': return s.ra;
    case 'n': return s.native;
    case 'd': return s.disp;
    default: return s.fn;
    }
}

// Answers in one of three forms that share a header: with a path the samples are exported as CSV,
// with a key they are summed per value, and with neither the header is sent alone. A path wins
// when both are given.
void handle_gcp_ring(int id, const char* line) {
    int lo = json_get_int(line, "frame_lo", 0);
    // The bound is compared as unsigned below; a negative value would turn into a huge frame
    // number and exclude nearly every sample.
    if (lo < 0) lo = 0;
    const uint32_t hi = uint32_t(json_get_int(line, "frame_hi", -1));  // -1: no upper bound
    char key[16] = "";
    const bool has_key = json_get_str(line, "key", key, sizeof key) && key[0];
    char path[512] = "";
    const bool has_path = json_get_str(line, "path", path, sizeof path) && path[0];
    const int top = clamp(json_get_int(line, "top", 32), 1, 256);
    const uint64_t total = guest_cycle_profile_total(), oldest = guest_cycle_profile_oldest();
    GuestCycleSample first{}, last{};
    // The total is tested first because `total - 1` would wrap on an empty ring. If either end
    // cannot be read both are zeroed below, so the header does not pair a real end with a blank
    // one.
    const bool ends = total && guest_cycle_profile_get(oldest, &first) && guest_cycle_profile_get(total - 1, &last);
    if (!ends) first = last = GuestCycleSample{};
    std::string out;
    // The object is left open on purpose: each of the three forms adds its own fields and the
    // closing brace.
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"period\":%u,\"total\":%llu,\"capacity\":%llu,\"oldest_frame\":%u,\"newest_frame\":%u,"
                        "\"oldest_cycle\":%llu,\"newest_cycle\":%llu",
                   id, guest_cycle_profile_period(), (ull)total, (ull)guest_cycle_profile_capacity(), first.frame, last.frame,
                   (ull)first.cycle, (ull)last.cycle);
    if (has_path) {
        const char* why = "cannot open path";
        const std::string full = debug_output_file(line, "", path, sizeof path, &why);
        // On failure the header already built in `out` is dropped, so the client gets a single
        // reply, the error.
        if (full.empty()) return debug_server_send_error(id, why);
        uint64_t rows = 0, weight = 0;
        if (!guest_cycle_profile_write_csv(full.c_str(), uint32_t(lo), hi, &rows, &weight))
            return debug_server_send_error(id, "cannot open path");
        debug_text_add(out, ",\"rows\":%llu,\"weight\":%llu}", (ull)rows, (ull)weight);
        return debug_server_send_line(out.c_str());
    }
    if (!has_key) return debug_server_send_line((out + "}").c_str());
    // Needs its own `used` flag because 0 is a possible key value and cannot mark a free bin.
    struct Bin {
        uint32_t value;
        bool used;
        uint64_t weight;
    };
    std::vector<Bin> bins(kGcpBins, Bin{0, false, 0});
    uint64_t rows = 0, weight = 0, drops = 0;
    for (uint64_t s = oldest; s < total; ++s) {
        GuestCycleSample g{};
        // Both frame bounds are inclusive. A sequence that cannot be read is left out of rows and
        // weight alike.
        if (!guest_cycle_profile_get(s, &g) || g.frame < uint32_t(lo) || g.frame > hi) continue;
        ++rows;
        weight += g.weight;
        const uint32_t v = gcp_value(g, key[0]);
        // Dividing by 4 drops the two low bits, which are the same in all word-aligned addresses.
        // Values that differ in those bits alone start at the same bin but stay apart, since the
        // full value is compared there.
        const uint32_t h = ((v / 4) * 0x9E3779B1u) & (kGcpBins - 1);
        bool placed = false;
        // Linear probing: take the first bin that is free or already holds v, going from bin 16383
        // on to bin 0. No bin is freed while samples are added, so a value finds its earlier bin
        // again.
        for (uint32_t i = 0; i < kGcpProbe && !placed; ++i) {
            Bin& b = bins[(h + i) & (kGcpBins - 1)];
            if (b.used && b.value != v) continue;
            b.used = true, b.value = v, b.weight += g.weight, placed = true;
        }
        // Counts weight and not rows, so the weights of all bins plus drops add up to `weight`.
        if (!placed) drops += g.weight;
    }
    char esc[40];
    // The key is echoed as the client sent it, although its first letter alone chose the field, so
    // it has to be escaped.
    json_escape_string(esc, sizeof esc, key);
    debug_text_add(out, ",\"key\":\"%s\",\"rows\":%llu,\"weight\":%llu,\"drops\":%llu,\"top\":[", esc, (ull)rows, (ull)weight,
                   (ull)drops);
    for (int n = 0; n < top; ++n) {
        // O(bins) per listed bin: top is at most 256, so this stays a few million steps.
        Bin* best = nullptr;
        // Finds the heaviest bin not yet listed; on equal weights the strict comparison keeps the
        // one that comes first in the table.
        for (Bin& b : bins)
            if (b.used && (!best || b.weight > best->weight)) best = &b;
        if (!best) break;
        debug_text_add(out, "%s{\"addr\":\"0x%08X\",\"weight\":%llu,\"share\":%.4f}", n ? "," : "", best->value, (ull)best->weight,
                       share(best->weight, weight));
        // Takes the bin out of the next search. This uses up the table, which is not needed after
        // the reply.
        best->used = false;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

// Newest entries of the kind asked for (any when negative), listed oldest first. Nothing records
// starvation on this platform, so the ring's total is 0 and the list is empty.
void handle_starv_ring(int id, const char* line) {
    const int count = clamp(json_get_int(line, "count", 128), 1, 2048);
    const long long kind = json_get_int(line, "kind", -1);
    const uint64_t total = starvation_ring_total();
    std::vector<StarvationEntry> got;
    // Walks back from the newest entry; s is one past the sequence read, so a total of 0 reads
    // nothing. The walk ends at the first entry that cannot be read.
    for (uint64_t s = total; s > 0 && int(got.size()) < count; --s) {
        StarvationEntry e{};
        if (!starvation_ring_get(s - 1, &e)) break;
        if (kind < 0 || e.kind == uint64_t(kind)) got.push_back(e);
    }
    // Allows 192 bytes per entry and 256 for the rest, so 128 entries give 24832 bytes. The
    // listing loop stops when another 192 would pass this size.
    const size_t cap = size_t(count) * 192 + 256;
    std::string out;
    out.reserve(cap);
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[", id, (ull)total, int(got.size()));
    int listed = 0;
    // The entries were gathered newest first, so the reverse walk lists them oldest first.
    for (auto it = got.rbegin(); it != got.rend() && out.size() + 192 <= cap; ++it, ++listed)
        debug_text_add(out, "%s{\"seq\":%llu,\"kind\":%u,\"cyc\":%llu,\"us\":%llu,\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"in_exc\":%u}",
                       listed ? "," : "", (ull)it->seq, it->kind, (ull)it->cycle, (ull)it->us, it->func, it->store_pc, it->in_exc);
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_latency(int id, const char* line) {
    const int window = json_get_int(line, "window", 240), raw = json_get_int(line, "raw", 0), count = json_get_int(line, "count", 120);
    std::string summary(2048, '\0');
    // The JSON is written straight into the string, which is then cut to the returned length. A
    // negative result counts as 0, and an empty string is sent as {} so that the reply stays
    // valid.
    summary.resize(size_t(std::max(0L, latency_ring_summary_json(&summary[0], long(summary.size()), window))));
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"summary\":%s", id, summary.empty() ? "{}" : summary.c_str());
    // The per-frame list is built on request alone, in a buffer of its own, with [] in place of an
    // empty result.
    if (raw) {
        std::string frames(16384, '\0');
        frames.resize(size_t(std::max(0L, latency_ring_dump_json(&frames[0], long(frames.size()), count))));
        debug_text_add(out, ",\"frames\":%s", frames.empty() ? "[]" : frames.c_str());
    }
    out += "}";
    debug_server_send_line(out.c_str());
}

// The profile buffers are taken per request: kept static they would sit in zero-filled data.
void handle_stack_profile(int id, const char*) {
    std::string buf(24 * 1024, '\0');
    // A missing service gives length 0. That, or a length that does not fit the buffer, is
    // answered with {} because a cut-off object would spoil the whole reply.
    const size_t n = s_svc.stack_profile_json ? s_svc.stack_profile_json(&buf[0], buf.size()) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, n && n < buf.size() ? buf.c_str() : "{}");
}

void handle_ce_profile(int id, const char*) {
    std::string buf(48 * 1024, '\0');
    const int n = ce_profile_json(&buf[0], buf.size());
    // The sign is tested before the cast, as a negative length would become a very large size_t.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, n > 0 && size_t(n) < buf.size() ? buf.c_str() : "{}");
}

// The host PC sampler's figures. It records nothing on this platform (unsupported, sequence 0),
// so the window from `since` holds no sample and the address and module lists stay empty.
void handle_host_profile(int id, const char* line) {
    const long long since = json_get_int(line, "since", -1);
    (void)json_get_int(line, "top", 60);
    const uint64_t seq = host_sampler_seq(), oldest = seq > kHostSamplerRing ? seq - kHostSamplerRing : 0;
    uint64_t samples = 0;
    HostSample h{};
    // A `since` older than the ring is raised to `oldest`, so the loop makes at most
    // kHostSamplerRing steps.
    for (uint64_t s = since >= 0 ? std::max(uint64_t(since), oldest) : oldest; s < seq; ++s) samples += host_sampler_get(s, &h) ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"supported\":%d,\"seq\":%llu,\"image_base\":\"0x%llX\",\"samples\":%llu,"
                          "\"unbinned\":0,\"top\":[],\"modules\":[]}",
                          id, host_sampler_supported(), (ull)seq, (ull)reinterpret_cast<uintptr_t>(host_sampler_image_base()),
                          (ull)samples);
}

void handle_host_span_ring(int id, const char* line) {
    const long long from = json_get_int(line, "from", -1);
    const int n = clamp(json_get_int(line, "n", 4096), 1, int(kSpanRing));
    const uint64_t total = host_span_total(), oldest = total > kSpanRing ? total - kSpanRing : 0;
    // A client can follow the ring by asking again from one past the last sequence it received;
    // without `from`, or with one already overwritten, the list starts at the oldest span.
    const uint64_t start = from >= 0 ? std::max(uint64_t(from), oldest) : oldest;
    std::string out;
    out.reserve(size_t(n) * 96 + 160);
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"now_us\":%llu,\"events\":[", id, (ull)total,
                   (ull)oldest, (ull)host_clock_us());
    int listed = 0;
    for (uint64_t s = start; s < total && listed < n; ++s) {
        HostSpan h{};
        // A span that cannot be read does not use up n. As each event starts with its sequence
        // number, the client can see the gap.
        if (!host_span_get(s, &h)) continue;
        // Events are arrays to keep the reply short, so the order is part of the format: sequence,
        // kind, start, duration, frame, emulation-thread flag, arg.
        debug_text_add(out, "%s[%llu,\"%s\",%llu,%u,%u,%u,%u]", listed ? "," : "", (ull)s, host_span_kind_name(h.kind),
                       (ull)h.start_us, h.duration_us, h.frame, h.on_emu_thread, h.arg);
        ++listed;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

// Sends the stamps as one flat number array; `stride` tells the client that each stamp takes six
// values. No sequence numbers are included, so `from` reports where the list starts after being
// raised to the oldest stamp.
void handle_frame_wall_ring(int id, const char* line) {
    const long long from_arg = json_get_int(line, "from", -1);
    const int n = clamp(json_get_int(line, "n", 20000), 1, int(kStampRing));
    const uint64_t total = host_frame_stamp_total(), oldest = total > kStampRing ? total - kStampRing : 0;
    const uint64_t from = from_arg >= 0 ? std::max(uint64_t(from_arg), oldest) : oldest;
    std::string out;
    out.reserve(size_t(n + 3) * 64);
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"from\":%llu,\"now_us\":%llu,\"stride\":6,\"f\":[", id,
                   (ull)total, (ull)oldest, (ull)from, (ull)host_clock_us());
    int listed = 0;
    for (uint64_t s = from; s < total && listed < n; ++s) {
        uint32_t frame = 0, a = 0, b = 0, faults = 0, kib = 0;
        uint64_t us = 0;
        if (!host_frame_stamp_get(s, &frame, &us, &a, &b, &faults, &kib)) continue;
        // Adding or removing a value here means changing the stride in the header too.
        debug_text_add(out, "%s%u,%llu,%u,%u,%u,%u", listed ? "," : "", frame, (ull)us, a, b, faults, kib);
        ++listed;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_host_launch_timings(int id, const char* line) {
    constexpr unsigned kCap = 256;
    const unsigned count = unsigned(clamp(json_get_int(line, "count", 256), 1, int(kCap)));
    // The nothrow form turns a failed allocation into an error reply instead of an exception.
    std::unique_ptr<DebugLaunchTiming[]> rec(new (std::nothrow) DebugLaunchTiming[count]);
    if (!rec) return debug_server_send_error(id, "alloc failed");
    uint64_t total = 0;
    // Without the service both n and total stay 0, and the reply has an empty list.
    const unsigned n = s_svc.launch_timings ? s_svc.launch_timings(rec.get(), count, &total) : 0;
    std::string out;
    out.reserve(size_t(n) * 1536 + 512);
    // The overwritten figure is worked out from kCap and not from the count asked for: 300 records
    // written means 44 are gone, even if the client wants 10. Nested scopes can cover the same
    // time, hence the flag against adding durations up.
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":%u,"
                        "\"total\":%llu,\"overwritten\":%llu,\"entries\":[",
                   id, kCap, (ull)total, (ull)(total > kCap ? total - kCap : 0));
    for (unsigned i = 0; i < n; ++i) {
        const DebugLaunchTiming& r = rec[i];
        // One label byte can grow to a six-character escape, so 64 bytes need 64 * 6 + 1 = 385
        // with the terminator.
        char pkg[385], feat[385];
        json_escape_string(pkg, sizeof pkg, r.package);
        json_escape_string(feat, sizeof feat, r.feature);
        // The name can be missing in two ways, an empty slot or a null result. Both become
        // "unknown", since a null must not reach %s.
        const char* stage = s_svc.launch_stage_name ? s_svc.launch_stage_name(r.stage) : "unknown";
        debug_text_add(out, "%s{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\",\"start_us\":%llu,"
                            "\"duration_us\":%llu,\"ok\":%u,\"package\":\"%s\",\"feature\":\"%s\",\"labels_truncated\":%u}",
                       i ? "," : "", (ull)r.seq, (ull)r.scope_id, (ull)r.parent_id, stage ? stage : "unknown", (ull)r.start_us,
                       (ull)r.duration_us, r.ok, pkg, feat, r.labels_truncated);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

// No netplay in this build: the session reports off whatever is asked.
void handle_netplay_status(int id, const char*) {
    // Just `active` is looked up; the other fields are constants, so a client finds the full set
    // of keys.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%d,\"host\":0,\"rollback\":0,\"architecture\":\"off\",\"max_players\":0,"
                          "\"players\":0,\"tick\":0,\"resolved_through\":0,\"stall\":\"off\",\"remote_lead\":0,\"desync\":0,"
                          "\"desync_tick\":0,\"local_hash\":0,\"remote_hash\":0}",
                          id, psx_netplay_active() ? 1 : 0);
}

}  // namespace

// Copies the table, so the caller's struct may go away afterwards, but the functions it points to
// must stay callable. Null empties all slots again.
void debug_profile_set_services(const DebugProfileServices* services) { s_svc = services ? *services : DebugProfileServices{}; }

// Builds the command name and the handler name from the same word, so the two cannot drift apart.
#define CMD(name) {#name, handle_##name}
// The null pair marks the end of the table; new commands go above it.
const DebugCommand debug_profile_commands[] = {
    CMD(phase_profile), CMD(phase_hot), CMD(gcp_ring), CMD(starv_ring), CMD(latency), CMD(stack_profile),
    CMD(ce_profile), CMD(host_profile), CMD(host_span_ring), CMD(frame_wall_ring), CMD(host_launch_timings),
    CMD(netplay_status),
    {nullptr, nullptr},
};
#undef CMD
