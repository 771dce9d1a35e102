/* PGXP shadow store, switches and CPU hooks; the GTE side is in pgxp_gte.cpp, render-pass
 * checkpoints in pgxp_checkpoint.cpp. A shadow lives while its generation equals the store's:
 * dropping every shadow is one increment, and the big RAM table is cleared only when the
 * generation wraps. The hooks run after each tracked guest instruction while active, so each
 * returns at once when inactive and otherwise writes one table entry by direct index. */
#include "cop/pgxp_internal.h"

namespace pgxp_detail {

// pgxp_reset leaves this record alone, so the switches and the RAM table pointer survive a machine
// reset; it resets the three records below.
PgxpSettings g_pgxp_settings;
PgxpState g_pgxp;
PgxpCheckpoint g_pgxp_ck;
PgxpCounts g_pgxp_counts;
// The three trace rings get their slots in pgxp_set_enabled, on a request to switch on, and are
// emptied by pgxp_reset.
Ring<PgxpTriangleDetail, 65536> s_tri_ring;
Ring<PgxpStoreRecord, 262144> s_store_ring;
Ring<PgxpWordMissRecord, 8192> s_miss_ring;
std::vector<uint8_t> s_ck_bits;
std::vector<CkEntry> s_ck_log;

}  // namespace pgxp_detail

using namespace pgxp_detail;

namespace {


// Bitwise rule: coordinates survive masking and or-ing while the 11 bits the GPU reads agree.
void alu_bitwise(PGXPValue& out, const PGXPValue* A, uint32_t a, const PGXPValue* B, uint32_t b, uint32_t r) {
    // Candidate order is priority: both loops below take the first operand that qualifies and then
    // stop. A goes first, unless only B carries a depth.
    const PGXPValue* cand[2] = {A, B};
    uint32_t val[2] = {a, b};
    const bool a_depth = A && current(*A) && (A->flags & PGXP_Z) && A->z;
    const bool b_depth = B && current(*B) && (B->flags & PGXP_Z) && B->z;
    if (!a_depth && b_depth) std::swap(cand[0], cand[1]), std::swap(val[0], val[1]);
    plain(out, r);
    int xsrc = -1, ysrc = -1;
    for (int i = 0; i < 2 && xsrc < 0; ++i) {
        const PGXPValue* c = cand[i];
        if (!c || !low_usable(*c, val[i]) || !half_accept(c->x, lo16(val[i]), c->flags & PGXP_X_LOOSE)) continue;
        // Bits 11 to 15 may change, since the GPU ignores them: a half 0xFFF0 masked to 0x07F0
        // still passes.
        if (((r ^ val[i]) & 0x7FF) != 0) continue;
        // The coordinate moves by the same whole units as the half, so its fraction survives. With
        // x 0xFFF04000 and a half going from 0xFFF0 to 0x07F0, the shifted difference is
        // 0x08000000 and x becomes 0x07F04000. Unsigned arithmetic lets this wrap without signed
        // overflow.
        out.x = int32_t(uint32_t(c->x) + ((r - val[i]) << 16));
        out.flags |= PGXP_X | (c->flags & PGXP_X_LOOSE);
        xsrc = i;
    }
    // A zero low half needs no source operand to count as a known x, so a word holding only a y
    // keeps both coordinates flagged.
    if (xsrc < 0 && (r & 0xFFFF) == 0) out.flags |= PGXP_X;
    for (int i = 0; i < 2 && ysrc < 0; ++i) {
        const PGXPValue* c = cand[i];
        if (!c || !high_usable(*c, val[i]) || !half_accept(c->y, hi16(val[i]), c->flags & PGXP_Y_LOOSE)) continue;
        if (((r ^ val[i]) & 0x07FF0000) != 0) continue;
        // Both words are masked before subtracting so that the low halves can't borrow from y.
        // From 0x00500010 to 0x08500000 the step is exactly 0x08000000, whereas the unmasked
        // difference would be 0x07FFFFF0.
        out.y = int32_t(uint32_t(c->y) + (r & 0xFFFF0000u) - (val[i] & 0xFFFF0000u));
        out.flags |= PGXP_Y | (c->flags & PGXP_Y_LOOSE);
        ysrc = i;
    }
    // The same for y: a result up to 0xFFFF has a zero high half.
    if (ysrc < 0 && r <= 0xFFFF) out.flags |= PGXP_Y;
    // Depth belongs to a whole position, so it passes on only when x and y came from one operand
    // and the other has no depth that could compete.
    if (xsrc >= 0 && xsrc == ysrc) {
        const PGXPValue* c = cand[xsrc];
        const PGXPValue* o = cand[1 - xsrc];
        const bool other_depth = o && current(*o) && (o->flags & PGXP_Z) && o->z;
        if ((c->flags & PGXP_Z) && c->z && !other_depth) out.z = c->z, out.flags |= PGXP_Z;
    }
}

// Add rule (CPU mode): coordinates add when the halves add without carry between them.
void alu_add(PGXPValue& out, const PGXPValue* A, uint32_t a, const PGXPValue* B, uint32_t b, uint32_t r, bool sub) {
    // Filled in first, so that each early return below leaves a plain shadow of the result.
    plain(out, r);
    // Being unsigned, lo goes above 0xFFFF for a carry and for a borrow alike, so one test catches
    // both: 0x0005 + 0xFFFE gives 0x10003, and 0 - 1 gives 0xFFFFFFFF. Either would spill a unit
    // from x into y.
    const uint32_t lo = sub ? (a & 0xFFFF) - (b & 0xFFFF) : (a & 0xFFFF) + (b & 0xFFFF);
    if (lo > 0xFFFF || r != (sub ? a - b : a + b)) return;
    const bool al = A && low_usable(*A, a), ah = A && high_usable(*A, a);
    const bool bl = B && low_usable(*B, b), bh = B && high_usable(*B, b);
    if (!al && !ah && !bl && !bh) return;
    // A half without a usable shadow joins in as an integer with no fraction: 0x0010 counts as
    // 0x00100000, which is 16.0. One precise half in either operand is therefore enough to get
    // this far.
    const int32_t xa = al ? A->x : int32_t(a << 16), ya = ah ? A->y : int32_t(a & 0xFFFF0000u);
    const int32_t xb = bl ? B->x : int32_t(b << 16), yb = bh ? B->y : int32_t(b & 0xFFFF0000u);
    out.x = sub ? int32_t(uint32_t(xa) - uint32_t(xb)) : int32_t(uint32_t(xa) + uint32_t(xb));
    out.y = sub ? int32_t(uint32_t(ya) - uint32_t(yb)) : int32_t(uint32_t(ya) + uint32_t(yb));
    out.flags = PGXP_X | PGXP_Y;
    // Looseness is inherited: one loose input makes that coordinate of the result loose.
    if (al) out.flags |= A->flags & PGXP_X_LOOSE;
    if (ah) out.flags |= A->flags & PGXP_Y_LOOSE;
    if (bl) out.flags |= B->flags & PGXP_X_LOOSE;
    if (bh) out.flags |= B->flags & PGXP_Y_LOOSE;
    auto depth = [](const PGXPValue* s, uint32_t v) {
        return s && current(*s) && (s->flags & (PGXP_X | PGXP_Y | PGXP_Z)) == (PGXP_X | PGXP_Y | PGXP_Z) && s->z &&
               s->word == v;
    };
    const bool da = depth(A, a), db = depth(B, b);
    // A position plus an offset without depth keeps the position's depth. When both operands have
    // one, neither is chosen and the result has none.
    if (da != db) out.z = da ? A->z : B->z, out.flags |= PGXP_Z;
}


// The double an operand stands for: its CPU-mode shadow, else an exact 16-bit vertex half.
bool source_double(uint32_t r, uint32_t v, double* d) {
    // Register 0 has no shadow to consult. Callers that want its integer value go through
    // operand_double.
    if (!r) return false;
    // A current CPU-mode double wins over the 16.16 shadow; the shadow is the way back for values
    // that went through memory, where the double itself isn't kept.
    if (cs_current(g_pgxp.s_gpr_s[r], v)) return *d = g_pgxp.s_gpr_s[r].v, true;
    const PGXPValue& s = g_pgxp.s_gpr[r];
    if (!current(s) || (s.flags & (PGXP_X | PGXP_Y)) != (PGXP_X | PGXP_Y) || s.word != v) return false;
    // Only a lone half qualifies, not a packed x and y pair, and y must be exactly the upper bits
    // of the word. A half loaded without sign extension needs a correction: for 0x0000FFF0 the
    // shadow's x is -16.0, and adding 65536 gives the 65520 that the register really holds.
    if ((!fits16(v) && v > 0xFFFF) || s.y != int32_t(v & 0xFFFF0000u)) return false;
    *d = double(s.x) / 65536.0 + ((v <= 0xFFFF && (v & 0x8000)) ? 65536.0 : 0.0);
    return true;
}
// Operand as a double, falling back to its signed integer value; true when it had a double.
bool operand_double(uint32_t r, uint32_t v, double* d) {
    // The result tells callers whether the double is more than a converted integer; they give up
    // when neither operand had one, so purely integer arithmetic gets no doubles.
    if (source_double(r, v, d)) return true;
    *d = double(int32_t(v));
    return false;
}

// The CPU-mode double of an ALU result (rs value a, rt value b), or false.
bool alu_double(uint32_t w, uint32_t r, uint32_t a, uint32_t b, double* out) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = rt_of(w);
    double da, db;
    if (op == 0x08 || op == 0x09) {
        // The immediate is taken from the instruction word and sign-extended, so b isn't used
        // here. With a = 16 standing for 16.25 and an immediate of 0xFFFC, r must be 12 and the
        // double becomes 12.25.
        const uint32_t imm = uint32_t(int32_t(int16_t(w & 0xFFFF)));
        if (a + imm != r || !source_double(rs, a, &da)) return false;
        return *out = da + double(int32_t(imm)), true;
    }
    // The other immediate operations, such as ANDI, ORI and LUI, yield no double, and set_double
    // then drops the one the target register had.
    if (op != 0) return false;
    const uint32_t f = w & 63;
    switch (f) {
    case 0x20: case 0x21: case 0x22: case 0x23: {
        const bool sub = f >= 0x22;
        if (r != (sub ? a - b : a + b)) return false;
        const bool ha = operand_double(rs, a, &da), hb = operand_double(rt, b, &db);
        if (!ha && !hb) return false;
        return *out = sub ? da - db : da + db, true;
    }
    case 0x00: case 0x04: {
        // The variable forms take the count from the low five bits of rs, the others from bits 6
        // to 10 of the instruction.
        const uint32_t n = f == 0x04 ? (a & 31) : ((w >> 6) & 31);
        // Shifting there and back must restore b, otherwise significant bits were lost and scaling
        // the double would describe another number. The double may drift from the word: 3 standing
        // for 3.5, shifted by 2, gives the word 12 and the double 14.0.
        if ((int32_t(b << n) >> n) != int32_t(b) || !source_double(rt, b, &db)) return false;
        return *out = std::ldexp(db, int(n)), true;
    }
    case 0x02: case 0x03: case 0x06: case 0x07: {
        const uint32_t n = f >= 0x06 ? (a & 31) : ((w >> 6) & 31);
        // A logical right shift of a negative word isn't a division by a power of two, so it is
        // refused; the arithmetic one is accepted. Bits shifted out live on as a fraction: 7 >> 1
        // leaves the word 3 with the double 3.5.
        if (((f == 0x02 || f == 0x06) && (b >> 31)) || !source_double(rt, b, &db)) return false;
        return *out = std::ldexp(db, -int(n)), true;
    }
    case 0x25:
        // OR counts only as a register move, with one operand being register 0.
        if (rs && rt) return false;
        return source_double(rs ? rs : rt, rs ? a : b, out);
    default: return false;
    }
}

}  // namespace

extern "C" {

// The new listener is called at once with the present state, so it needn't wait for the next
// change to match it. Null removes the listener.
void pgxp_set_active_listener(void (*fn)(int)) {
    g_pgxp_settings.s_active_listener = fn;
    if (fn) fn(g_pgxp.s_active);
}

// Active is the effective state, which the hooks test; enabled is the user's switch, which stays
// on during a suppression.
int pgxp_active(void) { return g_pgxp.s_active; }
int pgxp_enabled(void) { return g_pgxp_settings.s_enabled; }

// During a suppression the request is only noted. However many arrive, the outermost
// pgxp_suppress_end carries out one.
void pgxp_invalidate_all(void) {
    if (g_pgxp.s_suppress) {
        g_pgxp.s_deferred_invalidate = 1;
        return;
    }
    invalidate_all_now();
}

void pgxp_invalidate_word(uint32_t address) {
    if (!g_pgxp.s_active) return;
    // Generation 0 marks a dropped shadow; after a reset the store's own generation starts at 1.
    if (PGXPValue* e = entry_w(address)) e->gen = 0;
}

// The RAM table is allocated on the first switch-on and kept when switching off. If that
// allocation fails the engine ends up off and nothing is returned, so a caller has to ask
// pgxp_enabled, as pgxp_projective_scope_begin does.
void pgxp_set_enabled(int on) {
    on = on ? 1 : 0;
    if (on && !g_pgxp_settings.s_ram) {
        g_pgxp_settings.s_ram = static_cast<PGXPValue*>(std::calloc(kRamEntries, sizeof(PGXPValue)));
        if (!g_pgxp_settings.s_ram) on = 0;
    }
    if (on) s_store_ring.allocate(), s_tri_ring.allocate(), s_miss_ring.allocate();
    if (on == g_pgxp_settings.s_enabled) return;
    g_pgxp_settings.s_enabled = on;
    // Guest writes go unseen while the hooks are inactive, so older shadows can't be relied on
    // after a switch. Under a suppression this is deferred and the state stays inactive.
    pgxp_invalidate_all();
    set_active(g_pgxp_settings.s_enabled && !g_pgxp.s_suppress);
}

// Suppressions nest by count. This returns the new depth, whereas pgxp_suppress_end returns the
// active state.
int pgxp_suppress_begin(void) {
    ++g_pgxp.s_suppress;
    set_active(0);
    return g_pgxp.s_suppress;
}

int pgxp_suppress_end(void) {
    // An end without a begin is ignored, so the depth can't go below zero.
    if (!g_pgxp.s_suppress) return 0;
    if (--g_pgxp.s_suppress == 0) {
        // The noted invalidation runs before the hooks become active again, so they never start on
        // shadows that were meant to be dropped.
        if (g_pgxp.s_deferred_invalidate) {
            g_pgxp.s_deferred_invalidate = 0;
            invalidate_all_now();
        }
        // The switch is read again here, so a change made during the suppression takes effect now.
        set_active(g_pgxp_settings.s_enabled);
    }
    return g_pgxp.s_active;
}

void psx_pgxp_load(CPUState*, uint32_t w, uint32_t address, uint32_t value) {
    if (!g_pgxp.s_active) return;
    const uint32_t rt = rt_of(w);
    if (!rt) return;
    // No load restores a double. A value stored from one comes back as the x coordinate of its
    // shadow, where source_double finds it.
    g_pgxp.s_gpr_s[rt].gen = 0;
    const uint32_t op = w >> 26, off = address & 3;
    PGXPValue& d = g_pgxp.s_gpr[rt];
    // LWL at offset 3 and LWR at offset 0 load the complete word on this little-endian machine, so
    // they count as LW.
    if (op == 0x23 || (op == 0x22 && off == 3) || (op == 0x26 && off == 0)) {
        PGXPValue* e = entry(address);
        if (e && current(*e)) {
            // The entry is logged first, then reconciled with the loaded value, and copied last so
            // that the register gets the reconciled shadow.
            ck_log(e);
            word_mix(*e, value);
            d = *e;
        } else {
            plain(d, value);
        }
    } else if (op == 0x21 || op == 0x25) {
        plain(d, value);
        // After LH or LHU the upper half is just sign or zero fill, so y is known exactly. x
        // becomes known only if the matching half of the memory shadow agrees with the value.
        d.y = int32_t(value & 0xFFFF0000u);
        d.flags = PGXP_Y;
        const PGXPValue* e = entry(address);
        const uint16_t half = uint16_t(value);
        if (e && current(*e) && !(e->flags & PGXP_UNCLAMPED)) {
            // A loaded half always lands in the register's low half, so it becomes x even when it
            // was y in memory, and a loose y turns into a loose x. Loading at offset 2 of
            // 0x00500010 gives 0x50 with the entry's y as x. Depth isn't taken along.
            if (!(address & 2) && (e->flags & PGXP_X) && uint16_t(e->word) == half) {
                d.x = e->x, d.flags = PGXP_X | PGXP_Y | (e->flags & PGXP_X_LOOSE ? PGXP_X_LOOSE : 0);
            } else if ((address & 2) && (e->flags & PGXP_Y) && uint16_t(e->word >> 16) == half) {
                d.x = e->y, d.flags = PGXP_X | PGXP_Y | (e->flags & PGXP_Y_LOOSE ? PGXP_X_LOOSE : 0);
            }
        }
    } else {
        // Byte loads and partial LWL or LWR give no coordinates.
        plain(d, value);
    }
}

void psx_pgxp_store(CPUState*, uint32_t w, uint32_t address, uint32_t value) {
    if (!g_pgxp.s_active) return;
    PGXPValue* e = entry_w(address);
    if (!e) return;
    const uint32_t op = w >> 26, rt = rt_of(w), off = address & 3;
    // What an overwritten half takes with it: its own coordinate and looseness, plus depth,
    // projection and the unclamped mark, which describe the position as a whole. The other
    // coordinate stays.
    const uint16_t lo_drop = PGXP_X | PGXP_Z | PGXP_PROJ | PGXP_X_LOOSE | PGXP_UNCLAMPED;
    const uint16_t hi_drop = PGXP_Y | PGXP_Z | PGXP_PROJ | PGXP_Y_LOOSE | PGXP_UNCLAMPED;
    if (op == 0x28) {  // SB
        // One byte can't make a dead entry current, since the other three are unknown here.
        if (!current(*e)) return;
        const int sh = int(off) * 8;
        e->word = (e->word & ~(0xFFu << sh)) | ((value & 0xFF) << sh);
        e->flags &= uint16_t(~(off < 2 ? lo_drop : hi_drop));
        e->z = 0;
    } else if (op == 0x29) {  // SH
        const bool high = address & 2;
        const uint32_t half = value & 0xFFFF;
        if (!current(*e)) {
            plain(*e, high ? half << 16 : half);
        } else {
            // The recorded word follows memory, so the half that wasn't written stays comparable
            // on later loads.
            e->word = high ? (e->word & 0xFFFF) | (half << 16) : (e->word & 0xFFFF0000u) | half;
            e->flags &= uint16_t(~(high ? hi_drop : lo_drop));
        }
        e->z = 0;
        const PGXPValue& r = g_pgxp.s_gpr[rt];
        const CpuShadow& c = g_pgxp.s_gpr_s[rt];
        // Distance between the register's double and the half as stored. Only a value strictly
        // between -1 and 2 is accepted, which rejects doubles that have drifted: 14.0 for a stored
        // 12 is exactly 2.0 away.
        const double dd = rt ? c.v - double(int16_t(half)) : 0.0;
        if (g_pgxp_settings.s_cpu_mode && rt && c.gen == g_pgxp.s_gen && uint16_t(c.word) == half && dd > -1.0 &&
            dd < 2.0) {
            // In 16.16, 3.5 stored as 3 becomes 0x00038000. A double of 4.25 stored as 3 is
            // accepted too, but its whole part differs from the half, so the coordinate is marked
            // loose.
            const int32_t coord = int32_t(std::floor(c.v * 65536.0));
            const bool loose = std::floor(c.v) != double(int16_t(half));
            if (high) e->y = coord, e->flags |= PGXP_Y | (loose ? PGXP_Y_LOOSE : 0);
            else e->x = coord, e->flags |= PGXP_X | (loose ? PGXP_X_LOOSE : 0);
        } else if (rt && current(r) && (r.flags & PGXP_X) && !(r.flags & PGXP_UNCLAMPED) && uint16_t(r.word) == half) {
            // Without a suitable double, the register shadow's x is used for either half, because
            // SH always stores the register's low half. Stored high, it becomes y and its
            // looseness moves along.
            if (high) e->y = r.x, e->flags |= PGXP_Y | (r.flags & PGXP_X_LOOSE ? PGXP_Y_LOOSE : 0);
            else e->x = r.x, e->flags |= PGXP_X | (r.flags & PGXP_X_LOOSE);
        }
        note_store(41, uint8_t(rt), g_pgxp.s_gpr[rt], address, value, *e);
    } else if (op == 0x2B || (op == 0x2A && off == 3) || (op == 0x2E && off == 0)) {
        // Register 0 stores a literal zero, so there is no shadow to carry.
        if (rt) carry(*e, g_pgxp.s_gpr[rt], value);
        else plain(*e, value);
        const CpuShadow& c = g_pgxp.s_gpr_s[rt];
        // A lone 16-bit value with a close enough double replaces what carry just wrote: x takes
        // the double, and y takes the exact upper bits, which is the form source_double accepts
        // after a reload.
        if (g_pgxp_settings.s_cpu_mode && rt && cs_current(c, value) && fits16(value) &&
            c.v - double(int32_t(value)) > -1.0 && c.v - double(int32_t(value)) < 2.0) {
            plain(*e, value);
            e->x = int32_t(std::floor(c.v * 65536.0));
            e->y = int32_t(value & 0xFFFF0000u);
            e->flags = PGXP_X | PGXP_Y | (std::floor(c.v) != double(int32_t(value)) ? PGXP_X_LOOSE : 0);
        }
        note_store(43, uint8_t(rt), g_pgxp.s_gpr[rt], address, value, *e);
    } else {
        // A partial SWL or SWR changes an unknown mix of bytes, so the shadow is dropped.
        e->gen = 0;
    }
}

void psx_pgxp_cop2(CPUState*, uint32_t w, uint32_t value, uint32_t address) {
    if (!g_pgxp.s_active) return;
    const uint32_t op = w >> 26, rt = rt_of(w), rd = rd_of(w);
    if (op == 0x32) {  // LWC2
        g_pgxp.s_gte_s[rt].gen = 0;
        PGXPValue* e = entry(address);
        if (e && current(*e)) {
            // Same order as in psx_pgxp_load: log, reconcile, then copy.
            ck_log(e);
            word_mix(*e, value);
            g_pgxp.s_gte[rt] = *e;
        } else {
            plain(g_pgxp.s_gte[rt], value);
        }
        if (rt == 14) fifo_copy_sxyp();
        else if (rt == 15) g_pgxp.s_gte[14] = g_pgxp.s_gte[15];
        return;
    }
    if (op == 0x3A) {  // SWC2
        if (PGXPValue* e = entry_w(address)) {
            carry(*e, g_pgxp.s_gte[rt], value);
            note_store(58, uint8_t(rt), g_pgxp.s_gte[rt], address, value, *e);
        }
        return;
    }
    switch ((w >> 21) & 31) {
    case 0:  // MFC2
        // A move into register 0 has no effect, so it must not leave a shadow there.
        if (!rt) break;
        carry(g_pgxp.s_gpr[rt], g_pgxp.s_gte[rd], value);
        if (g_pgxp_settings.s_cpu_mode) cs_copy(g_pgxp.s_gpr_s[rt], g_pgxp.s_gte_s[rd], value);
        else g_pgxp.s_gpr_s[rt].gen = 0;
        break;
    case 2:  // CFC2
        if (!rt) break;
        // Control registers have meaningful shadows only in CPU mode; CTC2 below writes plain ones
        // otherwise.
        if (g_pgxp_settings.s_cpu_mode)
            carry(g_pgxp.s_gpr[rt], g_pgxp.s_gtc[rd], value), cs_copy(g_pgxp.s_gpr_s[rt], g_pgxp.s_gtc_s[rd], value);
        else plain(g_pgxp.s_gpr[rt], value), g_pgxp.s_gpr_s[rt].gen = 0;
        break;
    case 4:  // MTC2
        if (rt) carry(g_pgxp.s_gte[rd], g_pgxp.s_gpr[rt], value);
        else plain(g_pgxp.s_gte[rd], value);
        // Doubles enter the GTE data side only through registers 8 to 11, IR0 to IR3, and only for
        // values that fit 16 bits. Any other MTC2 clears the target's double, so an old one can't
        // outlive the write.
        if (g_pgxp_settings.s_cpu_mode && rt && rd >= 8 && rd <= 11 && fits16(value))
            cs_copy(g_pgxp.s_gte_s[rd], g_pgxp.s_gpr_s[rt], value);
        else g_pgxp.s_gte_s[rd].gen = 0;
        if (rd == 14) fifo_copy_sxyp();
        else if (rd == 15) g_pgxp.s_gte[14] = g_pgxp.s_gte[15];
        break;
    case 6:  // CTC2
        if (g_pgxp_settings.s_cpu_mode && rt)
            carry(g_pgxp.s_gtc[rd], g_pgxp.s_gpr[rt], value), cs_copy(g_pgxp.s_gtc_s[rd], g_pgxp.s_gpr_s[rt], value);
        else plain(g_pgxp.s_gtc[rd], value), g_pgxp.s_gtc_s[rd].gen = 0;
        break;
    default: break;
    }
}

namespace {
// Either sets the double for the new word or clears it, so the target never keeps the double of
// its previous value.
void set_double(uint32_t reg, uint32_t w, uint32_t r, uint32_t a, uint32_t b) {
    double v;
    if (alu_double(w, r, a, b, &v)) cs_set(g_pgxp.s_gpr_s[reg], v, r);
    else g_pgxp.s_gpr_s[reg].gen = 0;
}
}  // namespace

void psx_pgxp_alu(CPUState*, uint32_t w, uint32_t result, uint32_t a, uint32_t b) {
    if (!g_pgxp.s_active) return;
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = rt_of(w);
    if (op == 0) {
        const uint32_t f = w & 63, rd = rd_of(w);
        if (f == 0x11 || f == 0x13) {  // MTHI, MTLO: the moved value is rs's
            // HI and LO are shadowed in slots 32 and 33, right after the general registers.
            const uint32_t n = f == 0x11 ? 32 : 33;
            double v;
            if (g_pgxp_settings.s_cpu_mode) carry(g_pgxp.s_gpr[n], g_pgxp.s_gpr[rs], a);
            else plain(g_pgxp.s_gpr[n], a);
            if (g_pgxp_settings.s_cpu_mode && source_double(rs, a, &v)) cs_set(g_pgxp.s_gpr_s[n], v, a);
            else g_pgxp.s_gpr_s[n].gen = 0;
            return;
        }
        if (!rd) return;
        PGXPValue& d = g_pgxp.s_gpr[rd];
        // Built aside because rd may be the same register as rs or rt, and the rules below read
        // those shadows while they fill in the result.
        PGXPValue out;
        switch (f) {
        case 0x24: case 0x25: case 0x26: case 0x27:  // AND OR XOR NOR
            // OR with register 0 is the usual register move, so the shadow is carried whole
            // instead of coordinate by coordinate.
            if (f == 0x25 && (rs == 0 || rt == 0)) {
                const uint32_t o = rs ? rs : rt;
                if (o) carry(out, g_pgxp.s_gpr[o], result);
                else plain(out, result);
            } else {
                alu_bitwise(out, rs ? &g_pgxp.s_gpr[rs] : nullptr, a, rt ? &g_pgxp.s_gpr[rt] : nullptr, b, result);
            }
            break;
        case 0x20: case 0x21: case 0x22: case 0x23: {  // ADD ADDU SUB SUBU
            const bool sub = f >= 0x22;
            // Adding or subtracting register 0 is a move as well and works in either mode; real
            // sums need CPU mode.
            if (!sub && (rs == 0 || rt == 0) && (rs | rt)) carry(out, g_pgxp.s_gpr[rs ? rs : rt], result);
            else if (sub && rt == 0 && rs) carry(out, g_pgxp.s_gpr[rs], result);
            else if (g_pgxp_settings.s_cpu_mode)
                alu_add(out, rs ? &g_pgxp.s_gpr[rs] : nullptr, a, rt ? &g_pgxp.s_gpr[rt] : nullptr, b, result, sub);
            else plain(out, result);
            break;
        }
        case 0x10: case 0x12:  // MFHI, MFLO
            if (g_pgxp_settings.s_cpu_mode) carry(out, g_pgxp.s_gpr[f == 0x10 ? 32 : 33], result);
            else plain(out, result);
            break;
        case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07: {  // shifts
            const uint32_t n = f >= 0x04 ? (a & 31) : ((w >> 6) & 31);
            plain(out, result);
            // Only a shift by exactly 16 maps one half onto the other. From 0x00500010, a left
            // shift gives 0x00100000 with the old x as y, and a right shift gives 0x50 with the
            // old y as x. The vacated half is pure fill, so it counts as known.
            if (g_pgxp_settings.s_cpu_mode && n == 16 && rt) {
                const PGXPValue& s = g_pgxp.s_gpr[rt];
                if (f == 0x00 || f == 0x04) {
                    if (low_usable(s, b)) out.y = s.x, out.flags |= PGXP_Y | (s.flags & PGXP_X_LOOSE ? PGXP_Y_LOOSE : 0);
                    out.flags |= PGXP_X;
                } else {
                    if (high_usable(s, b)) out.x = s.y, out.flags |= PGXP_X | (s.flags & PGXP_Y_LOOSE ? PGXP_X_LOOSE : 0);
                    out.flags |= PGXP_Y;
                    out.y = int32_t(result & 0xFFFF0000u);
                }
            }
            break;
        }
        default: plain(out, result); break;
        }
        d = out;
        if (!g_pgxp_settings.s_cpu_mode) g_pgxp.s_gpr_s[rd].gen = 0;
        else if (f == 0x10 || f == 0x12) cs_copy(g_pgxp.s_gpr_s[rd], g_pgxp.s_gpr_s[f == 0x10 ? 32 : 33], result);
        else set_double(rd, w, result, a, b);
        return;
    }
    if (!rt) return;
    PGXPValue& d = g_pgxp.s_gpr[rt];
    PGXPValue out;
    const uint32_t imm = w & 0xFFFF;
    switch (op) {
    case 0x0F:  // LUI
        plain(out, result);
        // LUI defines both halves exactly: 0x0050 gives 0x00500000, which is y 80.0 and x 0.
        out.y = int32_t(result & 0xFFFF0000u);
        out.flags = PGXP_X | PGXP_Y;
        break;
    case 0x0C: case 0x0D: case 0x0E:  // ANDI ORI XORI
        alu_bitwise(out, rs ? &g_pgxp.s_gpr[rs] : nullptr, a, nullptr, imm, result);
        // Completes a constant built in two steps. After LUI 0x0050, ORI 0x0010 changes the low 11
        // bits, so alu_bitwise finds no x; the low half was zero, so the immediate itself is the
        // exact x, 16.0.
        if (op == 0x0D && !(out.flags & PGXP_X) && (a & 0xFFFF) == 0) out.x = int32_t(imm << 16), out.flags |= PGXP_X;
        break;
    case 0x08: case 0x09:  // ADDI ADDIU
        if (imm == 0 && rs) carry(out, g_pgxp.s_gpr[rs], result);
        else if (g_pgxp_settings.s_cpu_mode)
            alu_add(out, rs ? &g_pgxp.s_gpr[rs] : nullptr, a, nullptr, uint32_t(int32_t(int16_t(imm))), result, false);
        else plain(out, result);
        break;
    default: plain(out, result); break;
    }
    d = out;
    if (g_pgxp_settings.s_cpu_mode) set_double(rt, w, result, a, b);
    else g_pgxp.s_gpr_s[rt].gen = 0;
}

void psx_pgxp_muldiv(CPUState*, uint32_t w, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b) {
    if (!g_pgxp.s_active) return;
    // Both slots are rewritten in every mode. Only LO can gain a double below; HI, the upper
    // product or the remainder, never does.
    plain(g_pgxp.s_gpr[32], hi);
    plain(g_pgxp.s_gpr[33], lo);
    g_pgxp.s_gpr_s[32].gen = 0, g_pgxp.s_gpr_s[33].gen = 0;
    const uint32_t f = w & 63, rs = (w >> 21) & 31, rt = rt_of(w);
    const bool unsigned_op = f == 0x19 || f == 0x1B;
    // operand_double falls back to the signed value, which would be wrong for an unsigned
    // operation with the top bit set.
    if (!g_pgxp_settings.s_cpu_mode || (unsigned_op && (int32_t(a) < 0 || int32_t(b) < 0))) return;
    double da, db;
    const bool ha = operand_double(rs, a, &da), hb = operand_double(rt, b, &db);
    if (!ha && !hb) return;
    if (f == 0x18 || f == 0x19) {
        const int64_t full = unsigned_op ? int64_t(uint64_t(a) * uint64_t(b)) : int64_t(int32_t(a)) * int32_t(b);
        // The product must fit LO as a signed 32-bit number. 0x10000 times 0x10000 leaves 0 in LO,
        // and a double of 2^32 wouldn't stand for that word.
        if (int64_t(int32_t(lo)) == full) cs_set(g_pgxp.s_gpr_s[33], da * db, lo);
    } else if (b && db != 0.0 && !(f == 0x1A && a == 0x80000000u && b == 0xFFFFFFFFu)) {
        // The quotient keeps the fraction that integer division discards: 7 / 2 leaves 3 in LO
        // with 3.5 beside it. The divisor's double is tested as well as b, since it may be zero
        // while the integer isn't.
        cs_set(g_pgxp.s_gpr_s[33], da / db, lo);
    }
}

int pgxp_set_cpu_mode(int on) { return g_pgxp_settings.s_cpu_mode = on ? 1 : 0; }
int pgxp_cpu_mode(void) { return g_pgxp_settings.s_cpu_mode; }
int pgxp_set_projection_tracking(int on) {
    on = on ? 1 : 0;
    // Only a real change drops the shadows, so setting the same value again costs nothing.
    if (on != g_pgxp_settings.s_projection_tracking) {
        g_pgxp_settings.s_projection_tracking = on;
        pgxp_invalidate_all();
    }
    return on;
}
int pgxp_projection_tracking(void) { return g_pgxp_settings.s_projection_tracking; }
float pgxp_set_tolerance(float t) { return g_pgxp_settings.s_tolerance = t; }
float pgxp_tolerance(void) { return g_pgxp_settings.s_tolerance; }
int pgxp_set_position_fallback(int on) { return g_pgxp_settings.s_position_fallback = on ? 1 : 0; }
int pgxp_position_fallback(void) { return g_pgxp_settings.s_position_fallback; }
int pgxp_set_preserve_projection(int on) { return g_pgxp_settings.s_preserve_projection = on ? 1 : 0; }
int pgxp_preserve_projection(void) { return g_pgxp_settings.s_preserve_projection; }
int pgxp_set_culling(int on) { return g_pgxp_settings.s_culling = on ? 1 : 0; }
int pgxp_culling(void) { return g_pgxp_settings.s_culling; }
int pgxp_precise_nclip_culling_enabled(void) { return g_pgxp_settings.s_culling; }

void pgxp_mod_request(int enable, int cpu, int cull) {
    g_pgxp_settings.s_mod_request = enable ? 1 : 0;
    // The CPU and culling wishes count only together with enable, so a request with enable at 0
    // clears all three.
    g_pgxp_settings.s_mod_request_cpu = enable && cpu;
    g_pgxp_settings.s_mod_request_cull = enable && cull;
}
int pgxp_mod_requested(int* cpu, int* cull) {
    if (cpu) *cpu = g_pgxp_settings.s_mod_request_cpu;
    if (cull) *cull = g_pgxp_settings.s_mod_request_cull;
    return g_pgxp_settings.s_mod_request;
}
int pgxp_mod_request_take(int* cpu, int* cull) {
    // Read before clearing, so a second take without a new request returns 0.
    const int r = pgxp_mod_requested(cpu, cull);
    pgxp_mod_request(0, 0, 0);
    return r;
}

// The array needs room for PGXP_STAT_COUNT values. Each counter is read atomically by itself, so
// together they aren't a snapshot of one moment.
void pgxp_get_stats(uint64_t* out) {
    for (int i = 0; i < PGXP_STAT_COUNT; ++i) out[i] = __atomic_load_n(&g_pgxp_counts.s_stats[i], __ATOMIC_RELAXED);
}
// Counter 13 takes triangles with all three vertices precise, 14 those with one or two, and 15
// those with none.
void pgxp_note_triangle(int n) { count(n >= 3 ? 13 : n <= 0 ? 15 : 14); }
void pgxp_note_rect_bypass(int all) { count(all ? 16 : 17); }

void pgxp_note_triangle_detail(const PgxpTriangleDetail* d) {
    if (d) s_tri_ring.note(*d, &PgxpTriangleDetail::checkpoint);
}
uint64_t pgxp_tri_ring_count(void) { return s_tri_ring.count(); }
int pgxp_tri_ring_get(uint64_t seq, PgxpTriangleDetail* out) { return s_tri_ring.get(seq, out); }
uint64_t pgxp_store_ring_count(void) { return s_store_ring.count(); }
uint64_t pgxp_store_ring_capacity(void) { return s_store_ring.slots.size(); }
int pgxp_store_ring_get(uint64_t seq, PgxpStoreRecord* out) { return s_store_ring.get(seq, out); }
uint64_t pgxp_word_miss_ring_count(void) { return s_miss_ring.count(); }
int pgxp_word_miss_ring_get(uint64_t seq, PgxpWordMissRecord* out) { return s_miss_ring.get(seq, out); }
void pgxp_set_trace_sources(const int32_t* pc, const int32_t* frame) {
    // The addresses are kept, not the values, so both variables must outlive the tracing.
    g_pgxp_settings.s_trace_pc = pc, g_pgxp_settings.s_trace_frame = frame;
}

int pgxp_debug_double(int kind, uint32_t n, uint32_t value, double* out) {
    const CpuShadow* c = kind == 1   ? (n < 34 ? &g_pgxp.s_gpr_s[n] : nullptr)
                         : kind == 2 ? (n < 32 ? &g_pgxp.s_gte_s[n] : nullptr)
                         : kind == 3 ? (n < 32 ? &g_pgxp.s_gtc_s[n] : nullptr)
                                     : nullptr;
    // The double is given only if it is current for exactly this register value.
    if (!c || !cs_current(*c, value)) return 0;
    *out = c->v;
    return 1;
}

int pgxp_debug_shadow(int kind, uint32_t n, int* cur, uint32_t* word, uint32_t* flags, int32_t* x, int32_t* y,
                      uint32_t* z) {
    const PGXPValue* v = kind == 0   ? entry(n)
                         : kind == 1 ? (n < 34 ? &g_pgxp.s_gpr[n] : nullptr)
                         : kind == 2 ? (n < 32 ? &g_pgxp.s_gte[n] : nullptr)
                                     : nullptr;
    // Fails only for a bad kind, index or address; a dead shadow is still reported, with cur at 0.
    // All output pointers must be valid, as none is tested.
    if (!v) return 0;
    *cur = current(*v), *word = v->word, *flags = v->flags, *x = v->x, *y = v->y, *z = v->z;
    return 1;
}

int pgxp_projective_scope_begin(PgxpProjectiveScope* scope) {
    // The caller must hand in a scope whose open is 0; one that is already open is refused, which
    // protects its saved settings.
    if (!scope || scope->open) return 0;
    scope->was_enabled = uint32_t(g_pgxp_settings.s_enabled),
    scope->was_cpu_mode = uint32_t(g_pgxp_settings.s_cpu_mode);
    if (!g_pgxp_settings.s_enabled) {
        pgxp_set_enabled(1);
        // On failure the scope stays unopened, so calling the end anyway does nothing.
        if (!g_pgxp_settings.s_enabled) return 0;
    }
    g_pgxp_settings.s_cpu_mode = 1;
    scope->open = 1;
    return 1;
}
void pgxp_projective_scope_end(PgxpProjectiveScope* scope) {
    if (!scope || !scope->open) return;
    // Each scope puts back what it found, so nested scopes must close in reverse order. Tracking
    // is switched off only if this scope's begin had switched it on.
    g_pgxp_settings.s_cpu_mode = int(scope->was_cpu_mode);
    if (!scope->was_enabled && g_pgxp_settings.s_enabled) pgxp_set_enabled(0);
    scope->open = 0;
}

void pgxp_render_projective_allow(int on) { g_pgxp_settings.s_render_projective_allowed = on != 0; }
// The scope is a flag, not a count: one end closes it after several begins. The result is 1 even
// if projective rendering isn't allowed and the scope stayed closed.
int pgxp_render_scope_begin(void) {
    if (g_pgxp_settings.s_render_projective_allowed && !g_pgxp.render_scope) g_pgxp.render_scope = 1;
    return 1;
}
void pgxp_render_scope_end(void) { g_pgxp.render_scope = 0; }
int pgxp_render_projective_enabled(void) {
    return g_pgxp_settings.s_render_projective_allowed && g_pgxp.render_scope && psx_cycles_render_pass_active();
}
void pgxp_test_seed_gte_sxy(int slot, uint32_t word, int32_t x, int32_t y, uint16_t z, int is_current) {
    if (slot < 0 || slot > 3) return;
    PGXPValue& v = g_pgxp.s_gte[12 + slot];
    v = PGXPValue{};
    v.x = x, v.y = y, v.z = z, v.word = word;
    v.flags = uint16_t(z ? PGXP_X | PGXP_Y | PGXP_Z : PGXP_X | PGXP_Y);
    // A seed that isn't current gets generation 0, so its contents are readable but count as
    // dropped.
    v.gen = is_current ? g_pgxp.s_gen : 0;
}
int pgxp_test_get_gte_sxy(int slot, uint32_t* word, int32_t* x, int32_t* y, uint16_t* z, int* valid) {
    if (slot < 0 || slot > 3) return 0;
    const PGXPValue& v = g_pgxp.s_gte[12 + slot];
    if (word) *word = v.word;
    if (x) *x = v.x;
    if (y) *y = v.y;
    if (z) *z = v.z;
    // One known coordinate is enough for valid.
    if (valid) *valid = current(v) && (v.flags & (PGXP_X | PGXP_Y)) ? 1 : 0;
    return 1;
}
uint32_t pgxp_test_generation(void) { return g_pgxp.s_gen; }
// Changes only the store's number: shadows stamped with the new one become current and all others
// stop being so.
void pgxp_test_set_generation(uint32_t gen) { g_pgxp.s_gen = gen; }
int pgxp_test_suppress_depth(void) { return g_pgxp.s_suppress; }
int pgxp_test_active(void) { return g_pgxp.s_active; }

void pgxp_reset(void) {
    // Fresh shadows at generation 1, every scope and checkpoint closed; the switches stay, and
    // the activity follows them again (the listener hears it when tracking is on).
    psx_record_reset(g_pgxp);
    psx_record_reset(g_pgxp_ck);
    psx_record_reset(g_pgxp_counts);
    // The generation goes back to 1, so entries stamped with low numbers before the reset would
    // come alive again if the table weren't zeroed.
    if (g_pgxp_settings.s_ram) psx_zero_touched(g_pgxp_settings.s_ram, sizeof(PGXPValue) * kRamEntries);
    s_ck_log.clear();
    std::fill(s_ck_bits.begin(), s_ck_bits.end(), uint8_t(0));
    s_tri_ring.clear();
    s_store_ring.clear();
    s_miss_ring.clear();
    // The suppression depth is gone with the state record, so the activity follows the switch
    // alone.
    set_active(g_pgxp_settings.s_enabled);
}

// The initializers are positional and must keep the member order of PgxpHookTable, with cop2 last.
const PgxpHookTable pgxp_hooks_table = {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu, psx_pgxp_muldiv, psx_pgxp_cop2};

const PsxStateRecord* pgxp_state_records(size_t* count) {
    static const PsxStateRecord records[] = {
        PSX_STATE_RECORD("pgxp", g_pgxp, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("pgxp.checkpoint", g_pgxp_ck, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("pgxp.settings", g_pgxp_settings, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("pgxp.counts", g_pgxp_counts, PSX_STATE_DIAGNOSTIC),
    };
    // The count is optional, and the static array stays valid for the whole run.
    if (count) *count = sizeof records / sizeof records[0];
    return records;
}

}  // extern "C"
