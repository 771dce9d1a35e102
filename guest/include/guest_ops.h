/* One MIPS instruction per helper, so test programs exercise exactly the instruction they name
 * (the compiler cannot fold or substitute it). */
#ifndef PSX_GUEST_OPS_H
#define PSX_GUEST_OPS_H

#include <stdint.h>

#define GT_R3(name, insn)                                                     \
    static inline uint32_t name(uint32_t a, uint32_t b) {                     \
        uint32_t r;                                                           \
        __asm__ volatile(insn " %0, %1, %2" : "=r"(r) : "r"(a), "r"(b));     \
        return r;                                                             \
    }
/* Immediate forms take the immediate as a compile-time constant. */
#define GT_RI(insn, a, imm)                                                   \
    ({                                                                        \
        uint32_t r_;                                                          \
        __asm__ volatile(insn " %0, %1, %2" : "=r"(r_) : "r"(a), "i"(imm));  \
        r_;                                                                   \
    })
#define GT_SHIFT(insn, a, sa)                                                 \
    ({                                                                        \
        uint32_t r_;                                                          \
        __asm__ volatile(insn " %0, %1, %2" : "=r"(r_) : "r"(a), "i"(sa));   \
        r_;                                                                   \
    })
/* A load or store of the named width at addr (the load's delay slot filled). */
#define GT_LOAD(insn, addr)                                                            \
    ({                                                                                 \
        uint32_t r_;                                                                   \
        __asm__ volatile(insn " %0, 0(%1)\n\tnop" : "=r"(r_) : "r"(addr) : "memory");  \
        r_;                                                                            \
    })
#define GT_STORE(insn, v, addr) __asm__ volatile(insn " %0, 0(%1)" : : "r"(v), "r"(addr) : "memory")

#endif
