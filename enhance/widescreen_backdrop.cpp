// Automatic detection of scrolled-backdrop sites in guest code: a MULT by the constant 0x66666667
// of a value derived from the camera halfword at 0x1F800176, whose scaled high word feeds two
// adds with different immediates. The interpreter asks it through a per-PC cache and rewrites the
// X values those adds produce; the widescreen layer owns what the kinds mean.
#include <cstring>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_internal.h"
#include "enhance/widescreen_sites.h"

namespace {

uint8_t* ram() { return memory_get_ram_ptr(); }

// Bounds both the distance a trace may look back from a MULT and the steps find_writer takes, so a
// chain of branches that leads back on itself still ends.
constexpr int kTraceLimit = 47;
constexpr uint32_t kCameraHalf = 0x1F800176u;

// One window shared by the lookup and the scan. A full lookup window spans 512 bytes before the pc
// and 516 from it on, which is 257 words with the pc at index 128.
uint32_t s_bd_window[258];
struct BackdropSite {
    uint32_t addr, kind, magnitude;
};
// The scan in progress (valid during one psx_ws_backdrop_kind_at).
struct BackdropScan {
    int bd_count = 0;  // words of the window being scanned
    BackdropSite sites[32] = {};
    int site_n = 0;
};
BackdropScan s;

// Direct-mapped by word address, so code 32 KiB apart shares an entry and the stored pc tells the
// two apart.
struct BackdropCacheEntry {
    uint32_t pc, gen, word;
    uint8_t kind;
    int16_t magnitude;
} s_bd_cache[8192];

uint32_t op_of(uint32_t w) { return w >> 26; }
uint32_t rs_f(uint32_t w) { return (w >> 21) & 31; }
uint32_t rt_f(uint32_t w) { return (w >> 16) & 31; }
uint32_t rd_f(uint32_t w) { return (w >> 11) & 31; }
uint32_t fn_f(uint32_t w) { return w & 63; }
int32_t simm_f(uint32_t w) { return int16_t(w & 0xFFFF); }

// The register an instruction writes, or -1.
int written(uint32_t w) {
    // A NOP decodes as a shift into r0 and yields 0, not -1. Tracing r0 would therefore stop at
    // any NOP, which is why the tracers below deal with r0 before they call find_writer.
    uint32_t op = op_of(w);
    if (op == 0) {
        uint32_t f = fn_f(w);
        if (f <= 7 || f == 0x09 || f == 0x10 || f == 0x12 || (f >= 0x20 && f <= 0x2B)) return int(rd_f(w));
        return -1;
    }
    if ((op == 0x10 || op == 0x12) && rs_f(w) <= 2) return int(rt_f(w));
    if ((op >= 0x08 && op <= 0x0F) || (op >= 0x20 && op <= 0x26)) return int(rt_f(w));
    return -1;
}

bool is_cond_branch(uint32_t w) {
    uint32_t op = op_of(w);
    return op == 1 || (op >= 4 && op <= 7);
}
bool is_call(uint32_t w) { return op_of(w) == 3 || (op_of(w) == 0 && fn_f(w) == 0x09); }
bool is_move(uint32_t w, uint32_t* src) {  // ADDU/OR with one operand r0
    if (op_of(w) != 0 || (fn_f(w) != 0x21 && fn_f(w) != 0x25)) return false;
    if (rs_f(w) == 0) { *src = rt_f(w); return true; }
    if (rt_f(w) == 0) { *src = rs_f(w); return true; }
    return false;
}

// Index of the last writer of `reg` before index `i` (not below `lo`), or -1.
int find_writer(int i, int lo, uint32_t reg) {
    int p = i;
    int steps = 0;
    while (p - 1 >= lo && steps < kTraceLimit) {
        // An unconditional J two words back, with its delay slot between, means control can't fall
        // through to p. For J at 10 and p = 12, a branch at 4 with offset 7 (4 + 1 + 7) is the way
        // in, and the walk resumes at its delay slot, 5.
        if (p - 2 >= lo && op_of(s_bd_window[p - 2]) == 2) {
            // p is reached only by a branch: continue from that branch's delay slot.
            int found = -1, n = 0;
            for (int b = 0; b < s.bd_count; ++b) {
                uint32_t w = s_bd_window[b];
                if (b >= lo && is_cond_branch(w) && b + 1 + simm_f(w) == p) {
                    found = b;
                    ++n;
                }
            }
            // With no branch, or several, aimed at p, the earlier value of the register is
            // ambiguous, so the trace gives up.
            if (n != 1) return -1;
            p = found + 2;
        }
        --p;
        ++steps;
        uint32_t w = s_bd_window[p];
        // By the MIPS calling convention a callee preserves r16 to r23. Any other register may
        // have changed, so its trace can't cross a call.
        if (is_call(w) && !(reg >= 16 && reg <= 23)) return -1;
        if (written(w) == int(reg)) return p;
    }
    return -1;
}

}  // namespace

uint32_t* ws_backdrop_window(void) { return s_bd_window; }

void ws_backdrop_reset(void) {
    s = BackdropScan{};
    std::memset(s_bd_window, 0, sizeof s_bd_window);
    std::memset(s_bd_cache, 0, sizeof s_bd_cache);
}

const PsxStateRecord* ws_backdrop_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("ws_backdrop.window", s_bd_window, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("ws_backdrop.scan", s, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("ws_backdrop.cache", s_bd_cache, PSX_STATE_CACHE),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// Evaluates `reg` as it stands before index `i` by following LUI, ORI, ADDIU and moves backwards.
// `value` is written only on success. An immediate step costs 2 of `depth` and a move 1, so depth
// 3 just covers LUI 0x6666 then ORI 0x6667, giving 0x66666667.
int psx_ws_bd_constant(int i, int lo, uint32_t reg, int depth, uint32_t* value) {
    if (depth <= 0) return 0;
    if (reg == 0) { *value = 0; return 1; }
    int j = find_writer(i, lo, reg);
    if (j < 0) return 0;
    uint32_t w = s_bd_window[j], op = op_of(w), src;
    if (op == 0x0F) { *value = (w & 0xFFFF) << 16; return 1; }
    if (op == 0x0D || op == 0x09) {
        uint32_t base = 0;
        // The search restarts at j, not i, because the instruction may overwrite its own source
        // register.
        if (rs_f(w) != 0 && !psx_ws_bd_constant(j, lo, rs_f(w), depth - 2, &base)) return 0;
        *value = op == 0x0D ? (base | (w & 0xFFFF)) : base + uint32_t(simm_f(w));
        return 1;
    }
    if (is_move(w, &src)) return psx_ws_bd_constant(j, lo, src, depth - 1, value);
    return 0;
}

// Returns 1 if `reg` derives from a halfword load of the camera address through adds, subtracts
// and moves. `hops` bounds the recursion, which forks at ADDU because either operand may carry the
// camera.
int psx_ws_bd_camera(int i, int lo, uint32_t reg, int hops) {
    if (hops <= 0 || reg == 0) return 0;
    int j = find_writer(i, lo, reg);
    if (j < 0) return 0;
    uint32_t w = s_bd_window[j], op = op_of(w);
    if (op == 0x08 || op == 0x09) return psx_ws_bd_camera(j, lo, rs_f(w), hops - 1);
    if (op == 0 && (fn_f(w) == 0x21 || fn_f(w) == 0x23 || fn_f(w) == 0x25)) {
        if (fn_f(w) == 0x25 && rs_f(w) != 0 && rt_f(w) != 0) return 0;
        if (psx_ws_bd_camera(j, lo, rs_f(w), hops - 1)) return 1;
        // For SUBU only the value subtracted from is followed; a camera value in the subtracted
        // operand doesn't count.
        if (fn_f(w) == 0x23) return 0;
        return psx_ws_bd_camera(j, lo, rt_f(w), hops - 1);
    }
    if (op == 0x21 || op == 0x25) {
        uint32_t base;
        return psx_ws_bd_constant(j, lo, rs_f(w), 3, &base) && base + uint32_t(simm_f(w)) == kCameraHalf;
    }
    return 0;
}

namespace {

void add_site(uint32_t addr, uint32_t kind, uint32_t mag) {
    // The same add can be reached from more than one MULT. The first record stays, and sites past
    // the 32nd are dropped.
    for (int k = 0; k < s.site_n; ++k)
        if (s.sites[k].addr == addr) return;
    if (s.site_n < 32) s.sites[s.site_n++] = {addr, kind, mag};
}

// Site search after the scaling SRA at index `k0` with scaled register `sc`.
void site_search(int count, uint32_t start, int k0, uint32_t sc) {
    int first = -1, limit = k0 + 8;
    uint32_t dest1 = 0;
    int32_t q = 0;
    for (int k = k0; k < limit && k < count; ++k) {
        uint32_t w = s_bd_window[k], op = op_of(w), src;
        // A jump still executes its delay slot, so the search is cut to end right after that one
        // word.
        if (op == 2) { limit = k + 2; continue; }
        if (is_cond_branch(w) || op == 3 || (op == 0 && (fn_f(w) == 0x08 || fn_f(w) == 0x09))) return;
        bool add = (op == 0x08 || op == 0x09) && rs_f(w) == sc && rt_f(w) != sc;
        bool mv = is_move(w, &src) && src == sc && rd_f(w) != sc;
        if (add || mv) {
            uint32_t dest = add ? rt_f(w) : rd_f(w);
            int32_t imm = add ? simm_f(w) : 0;
            if (first < 0) {
                first = k;
                dest1 = dest;
                q = imm;
                // Recognises a move followed by a clamp: z becomes 0 when its low halfword is
                // negative, and m is rebuilt as z plus a constant on both paths. Its branch and
                // its writes to the scaled register would otherwise end the search. The k + 5 test
                // keeps the five words inside the window.
                if (mv && k + 5 < count) {
                    const uint32_t z = dest, m = sc;
                    const uint32_t* s = &s_bd_window[k + 1];
                    bool seq = s[0] == ((m << 16) | (m << 11) | (16u << 6)) &&           // SLL m, m, 16
                               s[1] == ((1u << 26) | (m << 21) | (1u << 16) | 3u) &&     // BGEZ m, +3
                               op_of(s[2]) == 0x09 && rs_f(s[2]) == z && rt_f(s[2]) == m &&
                               s[3] == ((z << 11) | 0x21u) &&                             // ADDU z, r0, r0
                               s[4] == s[2];                                             // ADDIU m, z, k
                    if (seq) {
                        k += 5;
                        limit = first + 14;
                    }
                }
                continue;
            }
            // A second add into the same destination doesn't pair up; it falls through to the
            // overwrite check below and ends the search.
            if (dest != dest1) {
                int32_t d = imm - q;
                if (d == 0) return;
                uint32_t mag = uint32_t(d < 0 ? -d : d);
                // The add with the smaller immediate gets kind 1 and the larger kind 2, whichever
                // comes first. Immediates -16 then 320 give d = 336: the first site is kind 1, the
                // second kind 2, both with magnitude 336.
                add_site(start + 4u * uint32_t(first), d < 1 ? 2 : 1, mag);
                add_site(start + 4u * uint32_t(k), d < 1 ? 1 : 2, mag);
                return;
            }
        }
        // Before the first add, the scaled value may pass through an ADDU or SUBU, such as a sign
        // correction, and the result register is tracked instead. After the first add this ends
        // the search, as the two adds must share one base.
        bool consumes = op == 0 && ((fn_f(w) == 0x21 && rs_f(w) && rt_f(w)) || fn_f(w) == 0x23) &&
                        (rs_f(w) == sc || rt_f(w) == sc);
        if (consumes) {
            if (first >= 0) return;
            sc = rd_f(w);
            continue;
        }
        int wr = written(w);
        bool alu = op == 0 || (op >= 0x08 && op <= 0x0F);
        if (alu && wr >= 0 && (uint32_t(wr) == sc || (first >= 0 && uint32_t(wr) == dest1))) return;
    }
}

}  // namespace

// Scans the first `count` words of the window, which the caller must have filled, with `start` as
// the address of word 0. `start` must be a physical address, since `pc` is masked before the
// comparison. `magnitude` may be null and is left alone when the result is 0.
int psx_ws_backdrop_kind_at(int count, uint32_t start, uint32_t pc, int16_t* magnitude) {
    s.site_n = 0;
    s.bd_count = count;
    for (int i = 0; i < count; ++i) {
        uint32_t w = s_bd_window[i];
        if (op_of(w) != 0 || fn_f(w) != 0x18 || rs_f(w) == rt_f(w)) continue;
        // MULT is commutative, so the constant may sit in either operand.
        const uint32_t pairs[2][2] = {{rs_f(w), rt_f(w)}, {rt_f(w), rs_f(w)}};
        int lo = i > kTraceLimit ? i - kTraceLimit : 0;
        bool ok = false;
        for (const auto& pr : pairs) {
            if (pr[1] == 0) continue;
            uint32_t c;
            if (psx_ws_bd_constant(i, lo, pr[0], 3, &c) && c == 0x66666667u && psx_ws_bd_camera(i, lo, pr[1], 8)) {
                ok = true;
                break;
            }
        }
        if (!ok) continue;
        // Only straight-line code after the MULT is searched for MFHI, and the first MFHI found
        // settles the matter.
        for (int m = i + 2; m <= i + 17 && m < count; ++m) {
            uint32_t x = s_bd_window[m];
            if ((op_of(x) >= 1 && op_of(x) <= 7) || (op_of(x) == 0 && (fn_f(x) == 0x08 || fn_f(x) == 0x09))) break;
            if (op_of(x) == 0 && fn_f(x) == 0x10) {
                uint32_t h = rd_f(x);
                for (int k = m + 1; k <= i + 17 && k < count; ++k) {
                    uint32_t y = s_bd_window[k];
                    // The shift must be exactly 5. An input of 800 gives a high word of 320, and
                    // 320 >> 5 is 10, so the pair of steps divides by 80.
                    if (op_of(y) == 0 && fn_f(y) == 0x03 && rt_f(y) == h && ((y >> 6) & 31) == 5) {
                        site_search(count, start, k + 1, rd_f(y));
                        break;
                    }
                }
                break;
            }
        }
    }
    uint32_t p = pc & 0x1FFFFFFFu;
    for (int k = 0; k < s.site_n; ++k)
        if (s.sites[k].addr == p) {
            if (magnitude) *magnitude = int16_t(s.sites[k].magnitude);
            return int(s.sites[k].kind);
        }
    return 0;
}

// Backdrop kind of `pc` through the per-PC cache (window read on a miss).
int ws_backdrop_lookup(uint32_t pc, int16_t* magnitude) {
    uint32_t p = pc & 0x1FFFFFFFu;
    if (p >= psx_ram_size()) return 0;
    uint32_t word;
    // The instruction is read even when the entry will hit, because a changed word at this pc must
    // invalidate it.
    std::memcpy(&word, ram() + ((p & ~3u) & psx_ram_mask()), 4);
    BackdropCacheEntry& e = s_bd_cache[(p >> 2) & 0x1FFF];
    if (e.pc != p || e.gen != dirty_ram_code_gen() || e.word != word) {
        // The clamp keeps the subtraction from wrapping below zero: p = 100 gives lo = 0, while p
        // = 0x1000 gives 0xE00.
        uint32_t lo = (p > 512 ? p : 512) - 512;
        uint32_t hi = p + 516 < psx_ram_size() ? p + 516 : psx_ram_size();
        int n = 0;
        for (uint32_t a = lo; a < hi && n < 258; a += 4)
            std::memcpy(&s_bd_window[n++], ram() + (a & psx_ram_mask()), 4);
        int16_t mag = 0;
        int kind = psx_ws_backdrop_kind_at(n, lo, p, &mag);
        // Kind 0 is cached too, so ordinary adds don't cause a rescan each time they run.
        e = {p, dirty_ram_code_gen(), word, uint8_t(kind), mag};
    }
    if (magnitude) *magnitude = e.magnitude;
    return e.kind;
}

// Backdrop rewrite of an ADDI, ADDIU, ADDU or OR at an automatically detected site; 1 when it
// produced the instruction's result.
int ws_backdrop_site(CPUState* c, uint32_t pc, uint32_t w) {
    // A return of 0 leaves registers untouched, and the caller still has to execute the
    // instruction.
    if (!psx_ws_backdrop_preload()) return 0;
    int16_t mag = 0;
    int kind = ws_backdrop_lookup(pc, &mag);
    if (!kind) return 0;
    uint32_t* r = c->gpr;
    uint32_t src, dest;
    if (op_of(w) != 0) {
        src = r[rs_f(w)] + uint32_t(simm_f(w));
        dest = rt_f(w);
    } else {
        // Register-form sites are moves with r0 as one operand, so the other operand alone is the
        // result.
        src = rt_f(w) ? r[rt_f(w)] : r[rs_f(w)];
        dest = rd_f(w);
    }
    g_ws_bd_from_interp = 1;
    uint32_t result = uint32_t(psx_ws_backdrop_value(int32_t(src), kind == 2, mag));
    // r0 is hardwired to zero and must not be written.
    if (dest) r[dest] = result;
    uint32_t cam = c->read_word(0x1F800174u);
    // Fetches the byte at r16 + 3 through an aligned word read. With r16 = 0x80100002 the address
    // ends in 5, so the word at ...04 is read and shifted right by 8.
    uint32_t bw = c->read_word((r[16] + 3) & ~3u);
    uint32_t byte = (bw >> (((r[16] + 3) & 3) * 8)) & 0xFF;
    psx_ws_backdrop_ring_note(pc, kind, mag, src, result, int16_t(r[23] & 0xFFFF), int16_t(cam >> 16), byte,
                              r[20], r[16]);
    int32_t cidx = int16_t(r[23] & 0xFFFF);
    // Outside 1 to 256 the table isn't read and both bounds keep their previous values. For index
    // 3 the word at r20 + 12 is added to r20 + 1024 to form the upper bound.
    if (cidx >= 1 && cidx <= 256) {
        g_ws_backdrop_lo = r[20];
        g_ws_backdrop_hi = r[20] + 1024 + c->read_word(r[20] + 4u * uint32_t(cidx));
    }
    return 1;
}
