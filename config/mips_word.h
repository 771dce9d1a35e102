// R3000A instruction-word fields and guest-address forms used by the code-site validators of
// the configuration readers. Pure inline helpers. Internal to config/.
#pragma once
#include <cstdint>

namespace AmbertideV4::mips {

inline uint32_t op(uint32_t w) { return w >> 26; }
inline uint32_t rs(uint32_t w) { return (w >> 21) & 31u; }
inline uint32_t rt(uint32_t w) { return (w >> 16) & 31u; }
inline uint32_t rd(uint32_t w) { return (w >> 11) & 31u; }
inline uint32_t shamt(uint32_t w) { return (w >> 6) & 31u; }
inline uint32_t funct(uint32_t w) { return w & 63u; }
inline uint32_t imm(uint32_t w) { return w & 0xFFFFu; }

// KUSEG, KSEG0 and KSEG1 forms of one address are one site.
inline uint32_t phys(uint32_t address) { return address & 0x1FFFFFFFu; }

enum : uint32_t {
    kOpSpecial = 0, kOpRegimm = 1, kOpBeq = 4, kOpBne = 5, kOpAddi = 8, kOpAddiu = 9,
    kOpSlti = 10, kOpSltiu = 11, kOpOri = 13, kOpLui = 15,
};
enum : uint32_t { kFnAnd = 0x24, kFnSlt = 0x2A, kFnSltu = 0x2B };

}  // namespace AmbertideV4::mips
