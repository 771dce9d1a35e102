// GTE register moves: unpacking the CPUState words into a GTEState, packing results back in their
// canonical read-back form, and MTC2/MFC2/CTC2/CFC2 on a GTEState. The commands in gte.cpp run
// between an unpack and a pack; the packing helpers are shared through cop/gte_internal.h.
#include "cop/gte.h"

#include "cop/gte_internal.h"

namespace Ambertide::GTE {

// ---- moves on a GTEState --------------------------------------------------------------------

void gte_unpack(const CPUState* cpu, GTEState* s) {
    const uint32_t* d = cpu->gte_data;
    const uint32_t* k = cpu->gte_ctrl;
    s->VX0 = int16_t(d[0]);
    s->VY0 = int16_t(d[0] >> 16);
    s->VZ0 = int16_t(d[1]);
    s->VX1 = int16_t(d[2]);
    s->VY1 = int16_t(d[2] >> 16);
    s->VZ1 = int16_t(d[3]);
    s->VX2 = int16_t(d[4]);
    s->VY2 = int16_t(d[4] >> 16);
    s->VZ2 = int16_t(d[5]);
    s->RGBC = d[6];
    s->OTZ = uint16_t(d[7]);
    s->IR0 = int16_t(d[8]);
    s->IR1 = int16_t(d[9]);
    s->IR2 = int16_t(d[10]);
    s->IR3 = int16_t(d[11]);
    s->SXY0 = d[12];
    s->SXY1 = d[13];
    s->SXY2 = d[14];
    // Word 15 is not read. SXYP takes the SXY2 word, so the two agree after an unpack whatever
    // d[15] held.
    s->SXYP = d[14];
    s->SZ0 = uint16_t(d[16]);
    s->SZ1 = uint16_t(d[17]);
    s->SZ2 = uint16_t(d[18]);
    s->SZ3 = uint16_t(d[19]);
    s->RGB0 = d[20];
    s->RGB1 = d[21];
    s->RGB2 = d[22];
    s->RES1 = d[23];
    s->MAC0 = int32_t(d[24]);
    s->MAC1 = int32_t(d[25]);
    s->MAC2 = int32_t(d[26]);
    s->MAC3 = int32_t(d[27]);
    s->LZCS = d[30];
    // Derived again from the LZCS word instead of copied from d[31], so an outdated count there
    // cannot enter the state.
    s->LZCR = lzcr_of(d[30]);
    // Each pointer is indexed 0 to 8, so RT11, L11 and LR1 must each be followed directly in
    // GTEState by the other eight int16_t elements of their matrix. Reordering those members would
    // break this loop and the matching one in gte_pack.
    int16_t* m[3] = {&s->RT11, &s->L11, &s->LR1};
    for (int g = 0; g < 3; ++g) {
        // The matrices start at control words 0, 8 and 16. Word i holds element 2i in its low half
        // and 2i+1 in its high half, so g = 1, i = 2 reads control word 10 into elements 4 and 5.
        const uint32_t* w = k + g * 8;
        for (int i = 0; i < 4; ++i) {
            m[g][2 * i] = int16_t(w[i]);
            m[g][2 * i + 1] = int16_t(w[i] >> 16);
        }
        m[g][8] = int16_t(w[4]);
    }
    s->TRX = int32_t(k[5]);
    s->TRY = int32_t(k[6]);
    s->TRZ = int32_t(k[7]);
    s->RBK = int32_t(k[13]);
    s->GBK = int32_t(k[14]);
    s->BBK = int32_t(k[15]);
    s->RFC = int32_t(k[21]);
    s->GFC = int32_t(k[22]);
    s->BFC = int32_t(k[23]);
    s->OFX = int32_t(k[24]);
    s->OFY = int32_t(k[25]);
    s->H = uint16_t(k[26]);
    s->DQA = int16_t(k[27]);
    s->DQB = int32_t(k[28]);
    s->ZSF3 = int16_t(k[29]);
    s->ZSF4 = int16_t(k[30]);
    // Bit 31 and bits 0 to 11 are left out of the state. The summary bit is worked out again by
    // flag_with_summary when gte_pack writes the word.
    s->FLAG = k[31] & 0x7FFFF000u;
}

// Writes all 32 data words and all 32 control words, so their earlier contents do not matter. The
// move functions below rely on this when they pack into a zeroed CPUState.
void gte_pack(const GTEState* s, CPUState* cpu) {
    uint32_t* d = cpu->gte_data;
    uint32_t* k = cpu->gte_ctrl;
    // The inner uint16_t casts keep a negative low half from spreading its sign into the high
    // half: pair(-1, 2) gives 0x0002FFFF.
    auto pair = [](int16_t lo, int16_t hi) { return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16; };
    d[0] = pair(s->VX0, s->VY0);
    // Lone 16-bit signed values are sign-extended to the full word, so a VZ0 of -1 reads back as
    // 0xFFFFFFFF.
    d[1] = uint32_t(int32_t(s->VZ0));
    d[2] = pair(s->VX1, s->VY1);
    d[3] = uint32_t(int32_t(s->VZ1));
    d[4] = pair(s->VX2, s->VY2);
    d[5] = uint32_t(int32_t(s->VZ2));
    d[6] = s->RGBC;
    d[7] = s->OTZ;
    d[8] = uint32_t(int32_t(s->IR0));
    d[9] = uint32_t(int32_t(s->IR1));
    d[10] = uint32_t(int32_t(s->IR2));
    d[11] = uint32_t(int32_t(s->IR3));
    d[12] = s->SXY0;
    d[13] = s->SXY1;
    d[14] = s->SXY2;
    d[15] = s->SXY2;
    d[16] = s->SZ0;
    d[17] = s->SZ1;
    d[18] = s->SZ2;
    d[19] = s->SZ3;
    d[20] = s->RGB0;
    d[21] = s->RGB1;
    d[22] = s->RGB2;
    d[23] = s->RES1;
    d[24] = uint32_t(s->MAC0);
    d[25] = uint32_t(s->MAC1);
    d[26] = uint32_t(s->MAC2);
    d[27] = uint32_t(s->MAC3);
    // Both colour words are a view of IR1 to IR3, which is why gte_unpack can ignore words 28 and
    // 29.
    d[28] = d[29] = pack_colour(s->IR1, s->IR2, s->IR3);
    d[30] = s->LZCS;
    d[31] = lzcr_of(s->LZCS);
    const int16_t* m[3] = {&s->RT11, &s->L11, &s->LR1};
    for (int g = 0; g < 3; ++g) {
        uint32_t* w = k + g * 8;
        for (int i = 0; i < 4; ++i) w[i] = pair(m[g][2 * i], m[g][2 * i + 1]);
        w[4] = uint32_t(int32_t(m[g][8]));
    }
    k[5] = uint32_t(s->TRX);
    k[6] = uint32_t(s->TRY);
    k[7] = uint32_t(s->TRZ);
    k[13] = uint32_t(s->RBK);
    k[14] = uint32_t(s->GBK);
    k[15] = uint32_t(s->BBK);
    k[21] = uint32_t(s->RFC);
    k[22] = uint32_t(s->GFC);
    k[23] = uint32_t(s->BFC);
    k[24] = uint32_t(s->OFX);
    k[25] = uint32_t(s->OFY);
    // H is unsigned in the state but goes out sign-extended: 0x8000 becomes 0xFFFF8000. gte_unpack
    // keeps just the low 16 bits, so the round trip still yields 0x8000.
    k[26] = uint32_t(int32_t(int16_t(s->H)));
    k[27] = uint32_t(int32_t(s->DQA));
    k[28] = uint32_t(s->DQB);
    k[29] = uint32_t(int32_t(s->ZSF3));
    k[30] = uint32_t(int32_t(s->ZSF4));
    k[31] = flag_with_summary(s->FLAG & 0x7FFFF000u);
}

// Apart from register 28, a write goes through a temporary CPUState, so gte_write_data alone
// decides what register n does and the unpack brings back every field it touched.
void gte_mtc2(GTEState* s, uint32_t n, uint32_t v) {
    CPUState tmp{};
    gte_pack(s, &tmp);
    if (n == 28) {
        // On a working copy only IR1..IR3 change; the packed words follow from them.
        s->IR1 = int16_t((v & 0x1F) << 7);
        // Each 5-bit field is multiplied by 128. For v = 0x0421 every field is 1, so IR1, IR2 and
        // IR3 all become 0x80.
        s->IR2 = int16_t(((v >> 5) & 0x1F) << 7);
        s->IR3 = int16_t(((v >> 10) & 0x1F) << 7);
        return;
    }
    gte_write_data(&tmp, n, v);
    gte_unpack(&tmp, s);
    s->FLAG = tmp.gte_ctrl[31] & 0x7FFFF000u;
}

// Packing first means derived registers such as 15, 28, 29 and 31 are computed from the current
// fields, while the state itself stays unchanged.
uint32_t gte_mfc2(const GTEState* s, uint32_t n) {
    CPUState tmp{};
    gte_pack(s, &tmp);
    return gte_read_data(&tmp, n);
}

void gte_ctc2(GTEState* s, uint32_t n, uint32_t v) {
    CPUState tmp{};
    gte_pack(s, &tmp);
    gte_write_ctrl(&tmp, n, v);
    gte_unpack(&tmp, s);
}

uint32_t gte_cfc2(const GTEState* s, uint32_t n) {
    CPUState tmp{};
    gte_pack(s, &tmp);
    return gte_read_ctrl(&tmp, n);
}

}  // namespace Ambertide::GTE
