// Decoding of one instruction word into the run loop's record (see interp_decode.h).
#include "exec/interp_decode.h"

#include <cstring>

#include "core/dirty_ram.h"
#include "exec/dirty_ram_interp.h"

InterpDecodeCache g_interp_decode;

namespace {

// One page of records for every RAM page (8 MiB at most): static and zero until a page is first
// held, so only the pages that run cost memory. Its validity is g_dirty_ram_decoded's bitmap,
// which a reset clears; a page is filled afresh whenever it is held with its bit clear.
struct CodePages {
    InterpDecoded rec[2048][1024];
};
CodePages s_code_pages;

}  // namespace

InterpDecoded* interp_code_page(uint32_t page) {
    InterpDecoded* r = s_code_pages.rec[page & 2047u];
    if (__builtin_expect(!dirty_ram_page_decoded(page), 0)) {
        std::memset(r, 0xFF, sizeof s_code_pages.rec[0]);
        // A write forgets a word by its kind alone: a handler running the written instruction
        // may still read the record's other fields.
        dirty_ram_hold_decoded(page, &s_code_pages.rec[0][0].kind, sizeof(InterpDecoded));
        dirty_ram_store_watch_on(page & 2047u);
    }
    return r;
}


namespace {

constexpr uint8_t G = IK_GENERAL;
// SPECIAL function codes. ADD and SUB stay general: whether they cancel a pending load depends on
// their overflow.
constexpr uint8_t kSpecialKind[64] = {
    IK_SLL, G, IK_SRL, IK_SRA, IK_SLLV, G, IK_SRLV, IK_SRAV, IK_JR, G, G, G, G, G, G, G,  // 0x00
    IK_MFHI, IK_MTHI, IK_MFLO, IK_MTLO, G, G, G, G,                                       // 0x10
    IK_MULT, IK_MULTU, IK_DIV, IK_DIVU, G, G, G, G,                                       // 0x18
    G, IK_ADDU, G, IK_SUBU, IK_AND, IK_OR, IK_XOR, IK_NOR, G, G, IK_SLT, IK_SLTU, G, G, G, G,  // 0x20
    G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G,                                       // 0x30
};
// Primary opcodes (REGIMM is decided by rt). ADDI stays general for the same reason as ADD.
constexpr uint8_t kPrimaryKind[64] = {
    G, G, IK_J, G, IK_BEQ, IK_BNE, IK_BLEZ, IK_BGTZ,                    // 0x00
    G, IK_ADDIU, IK_SLTI, IK_SLTIU, IK_ANDI, IK_ORI, IK_XORI, IK_LUI,   // 0x08
    G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G,                     // 0x10
    IK_LB, IK_LH, G, IK_LW, IK_LBU, IK_LHU, G, G,                       // 0x20
    IK_SB, IK_SH, G, IK_SW, G, G, G, G,                                 // 0x28
    G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G,                     // 0x30
};

}  // namespace

void interp_decode(uint32_t w, InterpDecoded* out) {
    ++g_interp_decode.g_interp_decodes;
    InterpDecoded d{};
    d.word = w;
    const uint32_t op = w >> 26, s = (w >> 21) & 31, t = (w >> 16) & 31, rd = (w >> 11) & 31;
    const uint32_t simm = uint32_t(int32_t(int16_t(w & 0xFFFF)));
    d.rs = uint8_t(s);
    d.rt = uint8_t(t);
    const uint8_t roles = op ? op_roles[op] : special_roles[w & 63];
    uint32_t named = 0;
    if (roles & 1) named |= 1u << s;
    if (roles & 2) named |= 1u << t;
    if (roles & 4) named |= 1u << rd;
    if (roles & 8) named |= 1u << 31;
    d.named = named & ~1u;
    uint8_t k;
    if (op == 0) {
        k = kSpecialKind[w & 63];
        d.wr = (k <= IK_LAST_ALU || k == IK_MFHI || k == IK_MFLO) ? uint8_t(rd) : 0;
        d.imm = (w >> 6) & 31;
    } else if (op == 1) {
        k = t == 0 ? uint8_t(IK_BLTZ) : t == 1 ? uint8_t(IK_BGEZ) : G;
        d.imm = simm << 2;
    } else {
        k = kPrimaryKind[op];
        if (k == IK_J) d.imm = (w & 0x03FFFFFFu) << 2;
        else if (k >= IK_BEQ && k <= IK_BGTZ) d.imm = simm << 2;
        else if (k == IK_ANDI || k == IK_ORI || k == IK_XORI) d.imm = w & 0xFFFFu;
        else if (k == IK_LUI) d.imm = w << 16;
        else d.imm = simm;
        if (k >= IK_ADDIU && k <= IK_LUI) d.wr = uint8_t(t);
        if (k >= IK_LB && k <= IK_LW && t == 0) k = G;
    }
    // An ALU instruction that writes r0 changes nothing but the load-timing step.
    if (k != G && k <= IK_LAST_ALU && d.wr == 0) k = IK_NOP;
    d.kind = k;
    *out = d;
}
