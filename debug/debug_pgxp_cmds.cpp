// PGXP commands of the debug server: the geometry and texture corrections with their counters,
// the precise shadows of registers and memory words, and the rings of recent shadowed stores,
// precise triangles and word misses. Emulation thread, inside a command; the PGXP engine owns
// what is read here. The `pgxp` switch command sits with the host's families: it reports the
// renderer's depth buffer too.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cop/gte_precision.h"
#include "cop/pgxp.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "gpu/gpu.h"

namespace {

using ull = unsigned long long;
// How far back the walks below go in the triangle and word-miss rings. The store ring is asked for
// its capacity instead, because it may not be allocated.
constexpr uint64_t kTriRing = 65536, kMissRing = 8192;

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The index is the record's kind. 0 and everything from 5 up read "?", so an unknown kind cannot
// index past the table.
const char* miss_reason_name(uint32_t r) {
    static const char* const kNames[] = {"?", "untracked", "mismatch", "partial", "no_z"};
    return r < 5 ? kNames[r] : "?";
}

void handle_geom_correction(int id, const char*) {
    uint64_t lookups = 0, hits = 0, unrec = 0, ambig = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
    uint64_t tc[5] = {};
    gpu_texture_correction_stats(&tc[0], &tc[1], &tc[2], &tc[3], &tc[4]);
    uint64_t st[PGXP_STAT_COUNT] = {};
    pgxp_get_stats(st);
    // Keys match the engine's statistics by position, and the last six statistics belong to
    // kWordKeys. A statistic added to the engine needs its key at the same index: a missing one
    // would leave a null pointer at the end of this array for %s to print.
    static const char* const kStatKeys[PGXP_STAT_COUNT - 6] = {
        "lookups",      "dataflow_hit",    "fallback_hit",   "native",      "value_mismatch", "trunc_reject",
        "tolerance_reject", "depth_only",  "w_valid",        "produced",    "swc2_stores",    "ppp_produced",
        "ppp_window_fallback", "tri_precise", "tri_mixed",   "tri_native",  "rect_bypass",    "rect_partial",
        "nclip_precise", "nclip_disagree", "nclip_corrected"};
    static const char* const kWordKeys[6] = {"lookups", "hit", "untracked", "mismatch", "partial", "no_z"};
    std::string out;
    debug_text_add(out,
                   "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,\"geometry_vertex_hits\":%llu,"
                   "\"perspective_triangles\":%u,\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,"
                   "\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%llu,\"miss_unrecorded\":%llu,\"miss_ambiguous\":%llu,"
                   "\"pgxp\":{\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
                   "\"preserve_projection\":%d,\"culling\":%d",
                   id, gte_geometry_correction_enabled(), gpu_texture_correction_enabled(), (ull)hits,
                   gpu_texture_correction_hits(), (ull)tc[0], (ull)tc[1], (ull)tc[2], (ull)tc[3], (ull)tc[4], (ull)lookups,
                   (ull)unrec, (ull)ambig, pgxp_enabled(), pgxp_cpu_mode(), double(pgxp_tolerance()), pgxp_position_fallback(),
                   pgxp_preserve_projection(), pgxp_culling());
    for (int i = 0; i < PGXP_STAT_COUNT - 6; ++i) debug_text_add(out, ",\"%s\":%llu", kStatKeys[i], (ull)st[i]);
    out += ",\"word\":{";
    // Continues where the loop above stopped: i = 2 prints "untracked" from st[PGXP_STAT_COUNT -
    // 4]. "lookups" also appears at two outer levels, but each is in its own object.
    for (int i = 0; i < 6; ++i) debug_text_add(out, "%s\"%s\":%llu", i ? "," : "", kWordKeys[i], (ull)st[PGXP_STAT_COUNT - 6 + i]);
    // Closes "word", then "pgxp", then the reply.
    out += "}}}";
    debug_server_send_line(out.c_str());
}

// Lists consecutive shadows from a starting key. The key is a register index for "gpr" and "gte"
// and a memory address for any other or missing "space".
void handle_pgxp_shadow(int id, const char* line) {
    char space[16] = "";
    json_get_str(line, "space", space, sizeof space);
    const int kind = !std::strcmp(space, "gpr") ? 1 : !std::strcmp(space, "gte") ? 2 : 0;
    // Stays 0 when no address is given. A negative register index is raised to 0 too, as the cast
    // would turn it into a huge key.
    uint32_t key = 0;
    if (kind == 0) debug_arg_hex(line, "addr", &key);
    else key = uint32_t(std::max(0, json_get_int(line, "index", 0)));
    const int count = clamp(json_get_int(line, "count", 1), 1, 256);
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"slots\":[", id);
    const size_t head = out.size();
    // Memory advances by a word and registers by one: address 0x80010000 with count 3 reads
    // ...0000, ...0004 and ...0008. The size test, about 28 KiB of slots, can end the list early,
    // so clients should count the slots they receive.
    for (int i = 0; i < count && out.size() - head <= 28671; ++i, key += kind == 0 ? 4 : 1) {
        int live = 0;
        uint32_t word = 0, flags = 0, z = 0;
        int32_t x = 0, y = 0;
        // The first key the engine rejects ends the list, which is how a register range stops at
        // its last register.
        if (!pgxp_debug_shadow(kind, key, &live, &word, &flags, &x, &y, &z)) break;
        debug_text_add(out, "%s{\"key\":\"0x%08X\",\"live\":%d,\"value\":\"0x%08X\",\"flags\":%u,\"x16\":%d,\"y16\":%d,\"z\":%u}",
                       i ? "," : "", key, live ? 1 : 0, word, flags, x, y, z & 0xFFFFu);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

// Walks a ring newest first over what it holds, keeping up to `count` sequences that `keep`
// accepts; returned oldest first.
template <typename Rec, typename Get, typename Keep>
std::vector<Rec> newest_matches(uint64_t total, uint64_t capacity, int count, Get get, Keep keep) {
    std::vector<Rec> got;
    // A ring holds no more than its capacity, and no more than was ever recorded. As k stays below
    // total, total - 1 - k cannot wrap. With total 10 and capacity 4 the walk visits 9, 8, 7 and
    // 6.
    const uint64_t held = std::min(total, capacity);
    // `count` limits the matches, not the records visited, so a narrow filter may search the whole
    // ring.
    for (uint64_t k = 0; k < held && int(got.size()) < count; ++k) {
        Rec r{};
        if (get(total - 1 - k, &r) && keep(r)) got.push_back(r);
    }
    std::reverse(got.begin(), got.end());
    return got;
}

// Filters combine with "and", and one that is not given lets everything through. In the reply
// "total" is the number recorded overall, while "count" is the number of matches returned.
void handle_pgxp_store_ring(int id, const char* line) {
    const uint64_t capacity = pgxp_store_ring_capacity();
    // Must come before the walk: without a ring there is nothing to read, and the error tells this
    // apart from a ring without matches.
    if (capacity == 0) return debug_server_send_error(id, "pgxp store ring not allocated (engine never armed)");
    uint32_t lo = 0, hi = 0, pc = 0;
    debug_arg_hex(line, "addr_lo", &lo);
    const bool bounded = debug_arg_hex(line, "addr_hi", &hi), by_pc = debug_arg_hex(line, "pc", &pc);
    const int frame = json_get_int(line, "frame", -1);
    const int count = clamp(json_get_int(line, "count", 1024), 1, 65536);
    const uint64_t total = pgxp_store_ring_count();
    const std::vector<PgxpStoreRecord> got = newest_matches<PgxpStoreRecord>(
        total, capacity, count, pgxp_store_ring_get, [&](const PgxpStoreRecord& r) {
            // The lower bound is inclusive and the upper exclusive: addr_lo 0x1000 with addr_hi
            // 0x1004 keeps addresses 0x1000 to 0x1003. The upper bound applies only when sent,
            // since its default of 0 would reject everything.
            return r.address >= lo && (!bounded || r.address < hi) && (!by_pc || uint32_t(r.pc) == pc) &&
                   (frame < 0 || r.frame == frame);
        });
    std::string out;
    // An estimate per record that merely saves regrowing the string; longer records still fit.
    out.reserve(got.size() * 200 + 256);
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%zu,\"stores\":[", id, (ull)total, got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const PgxpStoreRecord& r = got[i];
        debug_text_add(out,
                       "%s{\"seq\":%llu,\"f\":%d,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\",\"op\":\"0x%02X\",\"reg\":%u,"
                       "\"src_live\":%u,\"src_flags\":%u,\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
                       i ? "," : "", (ull)r.seq, r.frame, uint32_t(r.pc), r.address, r.value, r.opcode, r.reg, r.source_current,
                       r.source_flags, r.flags, r.x, r.y);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_pgxp_tri_ring(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1), pass = json_get_int(line, "pass", -1);
    // The rectangle counts only when "x0" is asked for; the other corners alone change nothing.
    const bool rect = std::strstr(line, "\"x0\"") != nullptr;
    // Sides left out fall back to -2048 and 2047, so giving "x0" alone keeps vertices from that
    // column rightwards.
    const int x0 = json_get_int(line, "x0", -2048), y0 = json_get_int(line, "y0", -2048);
    const int x1 = json_get_int(line, "x1", 2047), y1 = json_get_int(line, "y1", 2047);
    const int count = clamp(json_get_int(line, "count", 4096), 1, 16384);
    const uint64_t total = pgxp_tri_ring_count();
    const std::vector<PgxpTriangleDetail> got = newest_matches<PgxpTriangleDetail>(
        total, kTriRing, count, pgxp_tri_ring_get, [&](const PgxpTriangleDetail& t) {
            if (frame >= 0 && t.frame != uint32_t(frame)) return false;
            if (pass >= 0 && t.checkpoint != pass) return false;
            if (!rect) return true;
            // One vertex inside, edges included, is enough. The area is not tested: a triangle
            // with corners (0,0), (400,0) and (0,400) covers the square from 100 to 200 yet does
            // not match it.
            for (int v = 0; v < 3; ++v)
                if (t.raw_x[v] >= x0 && t.raw_x[v] <= x1 && t.raw_y[v] >= y0 && t.raw_y[v] <= y1) return true;
            return false;
        });
    std::string out;
    out.reserve(got.size() * 400 + 256);
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%zu,\"tris\":[", id, (ull)total, got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const PgxpTriangleDetail& t = got[i];
        debug_text_add(out, "%s{\"seq\":%llu,\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":%u,\"v\":[", i ? "," : "",
                       (ull)t.seq, t.frame, t.source_addr, t.opcode, t.checkpoint);
        for (int v = 0; v < 3; ++v) {
            // A vertex's own word address: the packet's address plus its word index, unknown stays unknown.
            const uint32_t addr = t.source_addr == 0xFFFFFFFFu ? 0xFFFFFFFFu : t.source_addr + 4u * t.index[v];
            // Vertices are bare arrays to keep the reply short, so clients read them by position
            // and the order is part of the format. For the address, a packet at 0x80010000 with
            // word index 3 gives 0x8001000C.
            debug_text_add(out, "%s[%u,\"0x%08X\",%d,%d,%d,%d,%u,%u]", v ? "," : "", t.result[v], addr, t.raw_x[v], t.raw_y[v],
                           t.x16[v], t.y16[v], t.index[v], t.z[v]);
        }
        out += "]}";
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_pgxp_miss_ring(int id, const char* line) {
    const int count = json_get_int(line, "count", 256);
    const uint64_t total = pgxp_word_miss_ring_count();
    // A negative count gives no entries, and a large one is held to what was recorded and to the
    // ring's size. Because n never exceeds total, total - n below cannot wrap: total 10000 and
    // count 256 start at 9744.
    const uint64_t n = count < 0 ? 0 : std::min<uint64_t>({uint64_t(count), total, kMissRing});
    std::string out;
    out.reserve(n * 160 + 256);
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    // Tracks the comma separately from the sequence number, because the getter may refuse the
    // first sequences and a comma before the first printed entry would break the JSON.
    bool first = true;
    for (uint64_t s = total - n; s < total; ++s) {
        PgxpWordMissRecord m{};
        if (!pgxp_word_miss_ring_get(s, &m)) continue;
        debug_text_add(out, "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\",\"flags\":%u,\"live\":%u,"
                       "\"reason\":\"%s\"}",
                       first ? "" : ",", (ull)m.seq, m.address, m.asked, m.recorded, m.flags, m.current, miss_reason_name(m.kind));
        first = false;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

}  // namespace

#define CMD(name) {#name, handle_##name}
// Ends with a null pair like the other command tables, so additions go above it.
const DebugCommand debug_pgxp_commands[] = {
    CMD(geom_correction), CMD(pgxp_shadow), CMD(pgxp_store_ring), CMD(pgxp_tri_ring), CMD(pgxp_miss_ring),
    {nullptr, nullptr},
};
#undef CMD
