// Range manifests (the ".ranges" text beside each module) and the lazy index of every manifest
// record of the cache, which dispatch consults to find a module worth loading for a guest PC
// without loading anything. Emulation thread, except the rebuild during start-up's scan.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/crc32.h"
#include "core/dirty_ram.h"
#include "core/exe_text_bounds.h"
#include "core/psx_ram_geometry.h"
#include "exec/overlay_internal.h"
#include "platform/text_number.h"

namespace ovl {

namespace {

bool ws(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// One hex field of 1..maxd digits followed by whitespace or the end; advances p.
bool hex_field(const char*& p, int maxd, uint64_t* v) {
    while (ws(*p)) ++p;
    const TextNumber n = text_scan_hex(p);
    if (n.digits > size_t(maxd)) return false;
    p += n.used;
    // A field needs at least one digit and must end at a blank or the end of the line, so "8001G"
    // fails instead of being read as 8001. On failure p may already have moved; parse_manifest
    // then refuses the line.
    if (n.digits == 0 || (*p && !ws(*p))) return false;
    *v = n.value;
    return true;
}
bool only_ws(const char* p) {
    while (ws(*p)) ++p;
    return *p == 0;
}

// Compares physical addresses as half-open spans, so ranges that only touch are accepted: for
// 0x80010000 with length 0x100 and a second range at 0x80010100, the test 0x10100 < 0x10100 is
// false. The 32-bit sums cannot wrap, because man_structurally_valid first bounds each range to
// the low 8 MB.
bool ranges_overlap(const OverlayManifestRecord& r) {
    for (int i = 0; i < r.nranges; ++i)
        for (int j = i + 1; j < r.nranges; ++j) {
            const uint32_t a = r.start[i] & 0x1FFFFFFFu, b = r.start[j] & 0x1FFFFFFFu;
            if (a < b + r.length[j] && b < a + r.length[i]) return true;
        }
    return false;
}

// The reject rules that hold for every record, on top of the structural check.
bool record_ok(const OverlayManifestRecord& r) {
    if (r.nranges == 0) return false;
    const uint32_t e = r.entry & 0x1FFFFFFFu;
    bool in = false;
    for (int i = 0; i < r.nranges; ++i) {
        if (r.start[i] & 0x1F800000u) return false;
        // Held in 64 bits so that adding a length near 0xFFFFFFFF cannot wrap and slip under the 8
        // MB limit.
        const uint64_t ps = r.start[i] & 0x1FFFFFFFu;
        if (ps + r.length[i] > 0x800000u) return false;
        in = in || (e >= ps && e < ps + r.length[i]);
    }
    return in;
}

// Folds the start through the RAM mask, then requires the whole length to fit below the RAM size,
// so a range running off the end of RAM gets no write watch.
bool range_in_ram(uint32_t start, uint32_t length) {
    return !(start & 0x1F800000u) && length && uint64_t(start & psx_ram_mask()) + length <= psx_ram_size();
}

}  // namespace

int man_structurally_valid(const OverlayManifestRecord& r) {
    if (!r.valid || r.nranges < 1 || r.nranges > 16) return 0;
    const uint32_t top = r.entry & 0xE0000000u;
    // Lets through the segments 0x00000000, 0x80000000 and 0xA0000000: the first two have both
    // tested bits clear, the third is named.
    if ((r.entry & 0x60000000u) && top != 0xA0000000u) return 0;
    if (r.entry & 0x1F800003u) return 0;
    const uint32_t e = r.entry & 0x1FFFFFFFu;
    bool in = false;
    for (int i = 0; i < r.nranges; ++i) {
        const uint32_t s = r.start[i], n = r.length[i];
        // Range starts must be written in the 0x80000000 segment even when the entry is not. An
        // entry of 0xA0010000 can still be covered by a range at 0x80010000, since the cover test
        // below is physical.
        if ((s & 0xFF800000u) != 0x80000000u || (s & 3) || (n & 3) || n < 4) return 0;
        const uint64_t ps = s & 0x1FFFFFFFu;
        if (ps + n > 0x800000u) return 0;
        in = in || (e >= ps && e <= ps + n - 4);
    }
    if (ranges_overlap(r)) return 0;
    return in ? 1 : 0;
}

// All or nothing: records are gathered aside and moved into out only after the last check, so a
// refused file leaves out with nothing but its error text.
bool parse_manifest(const std::string& path, Manifest* out) {
    *out = Manifest{};
    FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) {
        // rebuild_lazy_manifest_index compares this exact text to tell an absent manifest from a
        // refused one, so the two must change together.
        out->error = "cannot open";
        return false;
    }
    std::vector<OverlayManifestRecord> recs;
    recs.reserve(1024);
    bool bad = false, seen_f = false, seen_s = false, prov_seen = false;
    auto fail = [&](const char* why) {
        if (!bad) out->error = why;
        bad = true;
    };
    std::string line;
    int c;
    bool eof = false;
    while (!eof) {
        line.clear();
        bool nul = false;
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
            // The fields are parsed as a C string, which would end at a NUL and hide the rest of
            // the line.
            if (c == 0) nul = true;
            line.push_back(char(c));
        }
        if (c == EOF) {
            eof = true;
            if (line.empty()) break;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t cr = line.find('\r');
        if (line.size() > 159) fail("line longer than 159 characters");
        // Two limits apply: 159 characters for the whole line and 128 up to the first carriage
        // return left inside it. A line of 140 characters passes with such a return at index 100
        // and fails without one.
        if ((cr == std::string::npos ? line.size() : cr) > 128) fail("line longer than 128 characters");
        if (nul) fail("NUL byte");
        for (unsigned char ch : line)
            if (ch >= 0x80) fail("byte above 0x7F");
        if (bad) continue;
        static const char kProv[] = "# ambertide overlay provenance ";
        if (line.size() >= 31 && line.compare(0, 31, kProv) == 0) {
            int kind = -1;
            if (line.size() == 40 && line.compare(31, 9, "hosted-v1") == 0) kind = 1;
            if (line.size() == 40 && line.compare(31, 9, "orphan-v1") == 0) kind = 2;
            // An unknown kind gives -1, and so does a second provenance line even if it repeats
            // the first. Neither refuses the manifest.
            out->provenance = prov_seen ? -1 : kind;
            prov_seen = true;
            continue;
        }
        const char* p = line.c_str();
        while (ws(*p)) ++p;
        const char letter = *p;
        // Only a single letter standing alone opens a record line; blank lines, longer words and,
        // through the default case, unknown letters are ignored.
        if (!letter || (p[1] && !ws(p[1]))) continue;
        ++p;
        uint64_t a = 0, b = 0;
        switch (letter) {
        case 'S':
            if (!hex_field(p, 8, &a) || !only_ws(p)) { fail("bad S line"); break; }
            // S must come first because each F line is checked against the segment as it is read.
            if (seen_s || seen_f) { fail("S repeated or after F"); break; }
            if (a != 0 && a != 0x80000000u && a != 0xA0000000u) { fail("bad segment"); break; }
            seen_s = true;
            out->segment = uint32_t(a);
            break;
        case 'P':
            if (!hex_field(p, 16, &a) || !only_ws(p)) { fail("bad P line"); break; }
            if (out->has_pair) { fail("second P line"); break; }
            out->has_pair = 1;
            out->pair = a;
            break;
        case 'F': {
            if (!hex_field(p, 8, &a) || !hex_field(p, 8, &b) || !only_ws(p)) { fail("bad F line"); break; }
            if ((uint32_t(a) & 0xE0000000u) != out->segment) { fail("entry outside the segment"); break; }
            // A record is complete only when the next F begins, so the previous one is checked
            // here and the last one after the loop.
            if (seen_f && !man_structurally_valid(recs.back())) { fail("record fails the structural check"); break; }
            OverlayManifestRecord r;
            r.entry = uint32_t(a);
            r.crc = uint32_t(b);
            r.valid = 1;
            recs.push_back(r);
            seen_f = true;
            break;
        }
        case 'R':
            if (!hex_field(p, 8, &a) || !hex_field(p, 8, &b) || !only_ws(p)) { fail("bad R line"); break; }
            // An R line before the first F has its syntax checked but is otherwise ignored, since
            // there is no record to extend.
            if (!seen_f) break;
            if (b == 0) { fail("range of length 0"); break; }
            if (recs.back().nranges >= 16) { fail("more than 16 ranges"); break; }
            recs.back().start[recs.back().nranges] = uint32_t(a);
            recs.back().length[recs.back().nranges] = uint32_t(b);
            ++recs.back().nranges;
            break;
        default: break;
        }
    }
    std::fclose(f);
    // This must precede the next check: it sets bad for an empty list, which keeps recs.back()
    // from being called on it.
    if (!bad && recs.empty()) fail("no F record");
    if (!bad && !man_structurally_valid(recs.back())) fail("record fails the structural check");
    if (!bad) {
        for (const OverlayManifestRecord& r : recs)
            if (!record_ok(r)) fail("record with a bad range");
    }
    if (!bad) {
        std::vector<uint32_t> seen;
        seen.reserve(recs.size());
        for (const OverlayManifestRecord& r : recs) seen.push_back(r.entry & 0x1FFFFFFFu);
        std::sort(seen.begin(), seen.end());
        if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) fail("two records with one entry");
    }
    if (bad) {
        const std::string why = out->error;
        *out = Manifest{};
        out->error = why;
        return false;
    }
    out->records = std::move(recs);
    return true;
}

// Appends the item to the list of each 4 KB page the range touches; all pages share one links
// array and chain by index. Start 0x10FFC with length 8 ends at 0x11003 and so lands in pages 0x10
// and 0x11. The length must not be 0, or the end would fall before the start.
bool PageLists::link(int32_t item, uint32_t start, uint32_t length) {
    const uint32_t first = start / 4096, last = std::min<uint32_t>((start + length - 1) / 4096, kPages - 1);
    for (uint32_t pg = first; pg <= last; ++pg) {
        bool there = false;
        // Two ranges of one record can share a page; the item is then listed there once.
        for (int32_t k = head[pg]; k >= 0 && !there; k = links[size_t(k)].next) there = links[size_t(k)].item == item;
        if (there) continue;
        if (links.size() >= cap) {
            overflow = 1;
            return false;
        }
        links.push_back({item, -1});
        const int32_t id = int32_t(links.size() - 1);
        if (tail[pg] >= 0) links[size_t(tail[pg])].next = id;
        else head[pg] = id;
        tail[pg] = id;
    }
    return true;
}

// One valid manifest record of cache entry ci into the lazy index: its exact bit, its bucket
// and bundle chains and its RAM pages. False where the index is full (lazy_overflow set).
bool index_lazy_record(OverlayCacheEntry& ce, size_t ci, const OverlayManifestRecord& r) {
    Loader& g = L();
    // Set before the capacity test, so the entry of a record that finds the index full still has
    // its exact bit.
    exact_bit_set(r.entry);
    if (int(g.lazy.size()) >= kLazyCap) {
        g.lazy_overflow = 1;
        return false;
    }
    LazyManifestEntry e;
    e.cache_index = int32_t(ci);
    e.record = r;
    // The id is the index the push_back below will give the entry; both chains store it and grow
    // at the head, newest first.
    const int32_t id = int32_t(g.lazy.size());
    const uint32_t b = bucket16(r.entry);
    e.hash_next = g.lazy_bucket_head[b];
    g.lazy_bucket_head[b] = id;
    e.bundle_next = g.bundle_head[ci];
    g.bundle_head[ci] = id;
    g.lazy.push_back(e);
    ++ce.indexed_records;
    for (int k = 0; k < r.nranges; ++k) {
        if ((r.start[k] & 0x1F800000u) || !r.length[k]) continue;
        if (range_in_ram(r.start[k], r.length[k])) overlay_watch_set_range(r.start[k] & 0x1FFFFFFFu, r.length[k]);
        if (!g.lazy_pages.link(id, r.start[k] & 0x1FFFFFFFu, r.length[k])) {
            g.lazy_overflow = 1;
            return false;
        }
    }
    return true;
}

void rebuild_lazy_manifest_index() {
    Loader& g = L();
    std::fill(g.exact_bitmap.begin(), g.exact_bitmap.end(), 0);
    std::fill(g.lazy_bucket_head.begin(), g.lazy_bucket_head.end(), -1);
    std::fill(g.bundle_head.begin(), g.bundle_head.end(), -1);
    g.lazy.clear();
    g.lazy_pages.clear();
    g.lazy_overflow = 0;
    for (size_t ci = 0; ci < g.cache.size(); ++ci) {
        OverlayCacheEntry& ce = g.cache[ci];
        ce.manifest_records = ce.indexed_records = 0;
        ce.manifest_ok = 0;
        const std::string mp = sibling_path(ce.path, ".ranges");
        Manifest m;
        if (mp.empty() || !parse_manifest(mp, &m)) {
            // A module without a manifest is simply not indexed; one whose manifest is there but
            // refused is named with the reason, or a damaged file would pass unseen.
            if (!mp.empty() && m.error != "cannot open")
                log("manifest %s refused (%s) -- left to the interpreter", mp.c_str(), m.error.c_str());
            continue;
        }
        if (m.segment != ce.segment) {
            log("manifest %s names segment 0x%08X, not its directory's 0x%08X -- module left to interpreter", mp.c_str(),
                m.segment, ce.segment);
            continue;
        }
        ce.manifest_ok = 1;
        ce.manifest_records = int32_t(m.records.size());
        bool room = true;
        for (const OverlayManifestRecord& r : m.records)
            if (r.valid && r.nranges >= 1 && !(room = index_lazy_record(ce, ci, r))) break;
        // A full index ends the whole rebuild, not just this module. If a record was turned away
        // at kLazyCap, the module's chain is shorter than manifest_records and lazy_bundle_matches
        // refuses it.
        if (!room) break;
    }
    // Clearing the bitmap also dropped the bits of candidates already registered, so they are put
    // back here.
    for (const OverlayCandidate& c : g.cands) exact_bit_set(c.entry);
}

// Tells whether guest memory now holds the bytes the record was made from. State 0 is a match, 1 a
// mismatch, and 255 forces a fresh look. The verdict is kept with the generation sum of the
// ranges, and the CRC is computed again only when that sum changes.
int lazy_man_matches(LazyManifestEntry& e) {
    Loader& g = L();
    const OverlayManifestRecord& r = e.record;
    if (!man_structurally_valid(r)) {
        e.state = 1;
        return 0;
    }
    const int32_t sum = ranges_gen_sum(r.start, r.length, r.nranges);
    if (e.state != 255 && sum == e.gen_sum) return e.state == 0;
    e.gen_sum = sum;
    uint32_t crc = 0;
    if (!ranges_crc(r.start, r.length, r.nranges, &crc)) {
        g.last_crc = 0;
        e.state = 1;
        return 0;
    }
    g.last_crc = crc;
    e.state = crc == r.crc && ranges_delay_slots_hashed(r.start, r.length, r.nranges) ? 0 : 1;
    return e.state == 0;
}

int lazy_bundle_matches(int cache_index) {
    Loader& g = L();
    if (cache_index < 0 || cache_index >= int(g.cache.size()) || cache_index >= kCacheCap) return 0;
    int walked = 0;
    for (int32_t k = g.bundle_head[size_t(cache_index)]; k >= 0; k = g.lazy[size_t(k)].bundle_next) {
        if (!lazy_man_matches(g.lazy[size_t(k)])) return 0;
        ++walked;
    }
    // Every indexed record matched; the count also has to equal the manifest's, which catches a
    // module only partly indexed. With no records on either side, 0 equals 0 and the answer is 1.
    return walked == g.cache[size_t(cache_index)].manifest_records;
}

// Compares the full address with its segment, so 0xA0010000 does not find an entry at 0x80010000.
// It says nothing about whether memory matches.
int lazy_exact_entry_exists(uint32_t a) {
    const Loader& g = L();
    for (int32_t k = g.lazy_bucket_head[bucket16(a)]; k >= 0; k = g.lazy[size_t(k)].hash_next)
        if (g.lazy[size_t(k)].record.entry == a) return 1;
    return 0;
}

int lazy_load_window_contains(uint32_t a) {
    const Loader& g = L();
    const uint32_t p = a & 0x1FFFFFFFu;
    if ((a & 0x1FFF0000u) == 0) return 1;
    if (p >= exe_text_floor()) return 1;
    if (dirty_ram_is_dirty(a)) return 1;
    // Past this point the page number is below 2048, which the per-page tables below are indexed
    // with.
    if (p >= 0x800000u) return 0;
    const uint32_t page = p >> 12;
    // One bit per 4 KB page, 32 pages to a word: p = 0x45000 is page 69, found in word 2 at bit 5.
    if (!(dirty_ram_text_modified_bitmap_word(p >> 17) & (1u << (page & 31)))) return 0;
    // A page taken out 32 times, or loaded up to the limit, no longer qualifies through its
    // modified text.
    if (g.takeouts[page] >= 32 || g.page_loads[page] >= modtext_load_limit()) return 0;
    return g.active && lazy_exact_entry_exists(a);
}

}  // namespace ovl
