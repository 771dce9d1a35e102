/* Pre-decoded instructions for the interpreter's hook-free run loop. A record holds what the
 * hot instructions need (handler kind, register fields, the immediate in its final form, the
 * load-timing register set) together with the word it was decoded from. Two stores of them:
 * the fast page's records, one page of records per RAM page, decoded once and trusted without a
 * look at the words (every write into such a page forgets the words it wrote: see
 * g_dirty_ram_decoded); and a small table keyed by PC for the other fetches, where a fetch whose
 * word differs from the record's decodes again. Private to exec/. */
#ifndef PSX_EXEC_INTERP_DECODE_H
#define PSX_EXEC_INTERP_DECODE_H

#include <stddef.h>
#include <stdint.h>

#include "exec/interp_decode_internal.h"

// Handler kinds. Zero must be the kind of word 0 (SLL r0, r0, 0) so that a zeroed record is the
// decode of that word.
enum InterpKind : uint8_t {
    IK_NOP = 0,  // an ALU instruction whose destination is r0: only its step
    IK_SLL, IK_SRL, IK_SRA, IK_SLLV, IK_SRLV, IK_SRAV,
    IK_ADDU, IK_SUBU, IK_AND, IK_OR, IK_XOR, IK_NOR, IK_SLT, IK_SLTU,
    IK_ADDIU, IK_SLTI, IK_SLTIU, IK_ANDI, IK_ORI, IK_XORI, IK_LUI,
    IK_LB, IK_LBU, IK_LH, IK_LHU, IK_LW,  // rt is never 0: those take the general path
    IK_SB, IK_SH, IK_SW,
    IK_MFHI, IK_MFLO, IK_MTHI, IK_MTLO, IK_MULT, IK_MULTU, IK_DIV, IK_DIVU,  // never raise
    IK_BEQ, IK_BNE, IK_BLEZ, IK_BGTZ, IK_BLTZ, IK_BGEZ, IK_J, IK_JR,
    IK_GENERAL,  // everything else: the general decoder
    IK_COUNT,
    IK_UNDECODED = 0xFF  // a page record not decoded since its word was written
};
constexpr uint8_t IK_LAST_ALU = IK_LUI;
// An instruction of these kinds cannot raise an exception or end a run (a quiet delay slot).
constexpr bool interp_kind_is_muldiv(uint32_t k) { return k >= IK_MFHI && k <= IK_DIVU; }

typedef struct InterpDecoded {
    uint32_t word;   // the instruction word this record was decoded from
    uint8_t kind;    // InterpKind
    uint8_t rs, rt;  // register fields
    uint8_t wr;      // the register an ALU instruction, MFHI or MFLO writes (rd or rt), else 0
    uint32_t imm;    // shift amount, extended immediate, branch offset << 2, or jump bits << 2
    uint32_t named;  // the load-timing register set (bit r for each named register but r0)
} InterpDecoded;

static_assert(sizeof(InterpDecoded) == 16, "records are 16 bytes");

// Direct-mapped by word address: 64 KiB of code without aliasing.
#define INTERP_DECODED_ENTRIES 16384u

// Decoded instruction records keyed by PC, and how many were filled.
struct InterpDecodeCache {
    InterpDecoded g_interp_decoded[INTERP_DECODED_ENTRIES] = {};
    uint64_t g_interp_decodes = 0;
};

void interp_decode(uint32_t word, InterpDecoded* out);

// The record for the word fetched at pc, decoded again when the word is not the one it holds.
__attribute__((always_inline)) static inline const InterpDecoded* interp_decoded(uint32_t pc, uint32_t word) {
    InterpDecoded* d = &g_interp_decode.g_interp_decoded[(pc >> 2) & (INTERP_DECODED_ENTRIES - 1u)];
    if (__builtin_expect(d->word != word, 0)) interp_decode(word, d);
    return d;
}

// A fast page's record at `offset` (the PC's low 12 bits, word aligned) decoded from its word. A
// branch or jump in the page's last word keeps the general kind: its slot lies in the next page,
// and the fast loop's slot, which takes the record after the branch's, then needs no test of its
// position.
__attribute__((always_inline)) static inline void interp_decode_page_record(uint32_t word, InterpDecoded* out,
                                                                            size_t offset) {
    interp_decode(word, out);
    if (offset == 0xFFCu && out->kind >= IK_BEQ && out->kind <= IK_JR) out->kind = IK_GENERAL;
}

// The record of a PC in the page whose first record is `page` (offset: the PC's low 12 bits,
// word aligned, in address width where the caller keeps it so). offset * 4 is the byte offset of
// its 16-byte record (scaled in address width, so it folds into the loads' addressing).
__attribute__((always_inline)) static inline InterpDecoded* interp_page_record(InterpDecoded* page, size_t offset) {
    return reinterpret_cast<InterpDecoded*>(reinterpret_cast<char*>(page) + size_t(offset) * 4u);
}

// The records of RAM page `page` (physical, below the RAM size), every record decoded from the
// word now in RAM or IK_UNDECODED (a write sets the kind so, see g_dirty_ram_decoded). Held for
// the session: one page of records (16 KiB) for each page that the fast loop has run, in storage
// faulted in only as pages are first held.
InterpDecoded* interp_code_page(uint32_t page);

#endif
