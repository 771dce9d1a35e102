// The reference DMA machine's records: the tails the DMA snapshot carries in reference mode (the
// MDEC tail "SMD1" with the two MDEC rows in compact form, the machine tail "SDB1" with all seven
// rows), the comparison wire, and the single-field perturbations self-checks use. dma_snapshot.cpp
// calls them; every tail is parsed whole before any of it is applied.
#include "core/dma_source_machine.h"

#include <string.h>

#include "core/dma_internal.h"
#include "core/psx_ram_geometry.h"
#include "core/memory_hooks.h"

namespace {

// Turns the DMA machine in g_dsm into byte records and back, and flips single bits of it on
// request. The snapshot path sizes its tails with dsm_tail_bytes, writes them from g_dsm and
// parses them into a local state that reaches the caller only after the checks pass. The wire path
// has a fixed size and loads straight into g_dsm. Writers and readers share the row helpers, whose
// field order is the format. The mask of running rows is not in the bytes, so both loads rebuild
// it with dsm_note_running_rows.
constexpr uint32_t kMdecTailBytes = 56;
// Magic, flags and RAM size take 12 bytes, seven rows of 40 bytes take 280, the two waits 8 and
// the clock 8, which makes 308. The wire drops the first 12, hence 296.
constexpr uint32_t kMachineTailBytes = 308;
constexpr uint32_t kWireBytes = 296;
constexpr int32_t kCreditFloor = -0x800;
constexpr int32_t kCreditCap = 0x40000000;
constexpr uint32_t kWaitMax = 200;

// get_row must take the fields back in exactly this order. A field added to both also changes
// kMachineTailBytes and kWireBytes, by seven times its size.
void put_row(DmaBlobOut& o, const DsmRow& r) {
    o.u8(r.running);
    o.u8(r.halts_cpu);
    o.u8(r.stage);
    o.u8(r.held);
    for (uint32_t v : {r.cursor, r.words_left, r.blk_words, r.blk_pos, r.node_count, r.link}) o.u32(v);
    o.u32((uint32_t)r.credit);
    o.u64(r.served_until);
}
DsmRow get_row(DmaBlobIn& in) {
    DsmRow r{};
    r.running = in.u8();
    r.halts_cpu = in.u8();
    r.stage = in.u8();
    r.held = in.u8();
    r.cursor = in.u32();
    r.words_left = in.u32();
    r.blk_words = in.u32();
    r.blk_pos = in.u32();
    r.node_count = in.u32();
    r.link = in.u32();
    r.credit = (int32_t)in.u32();
    r.served_until = in.u64();
    return r;
}

// 22 bytes a row: two rows, the 4-byte magic and the 8-byte clock make the 56 of kMdecTailBytes.
void put_compact(DmaBlobOut& o, const DsmRow& r) {
    o.u8(r.running);
    o.u8(r.stage);
    o.u32(r.cursor);
    o.u32(r.words_left);
    o.u32((uint32_t)r.credit);
    o.u64(r.served_until);
}
// The MDEC tail keeps what the rest follows from: the block from BCR, the link from MADR.
DsmRow get_compact(DmaBlobIn& in, const DmaChannelRegs& c) {
    DsmRow r{};
    r.running = in.u8();
    r.stage = in.u8();
    r.cursor = in.u32();
    r.words_left = in.u32();
    r.credit = (int32_t)in.u32();
    r.served_until = in.u64();
    // A block size of 0 in BCR counts as 0x10000 words, which is also the largest size row_valid
    // accepts.
    r.blk_words = (c.bcr & 0xFFFFu) ? (c.bcr & 0xFFFFu) : 0x10000u;
    // The position is what the block has already moved: 0x20 words with 8 left gives 24. More
    // words left than the block holds gives 0 instead of an unsigned wrap.
    r.blk_pos = r.words_left > r.blk_words ? 0 : r.blk_words - r.words_left;
    r.link = c.madr & 0x00FFFFFFu;
    // Halting needs a running row inside a block with words left, and CHCR bits 8 to 10 clear:
    // sync mode 0 without chopping.
    r.halts_cpu = r.running && r.stage && r.words_left && (c.chcr & 0x700u) == 0;
    return r;
}

// A stopped row may not halt the CPU or sit inside a block, addresses fit in 24 bits, and credit
// may be overdrawn by 2,048 cycles at most. No row may have been served past `clock`, the MDEC
// clock stored in the same tail.
bool row_valid(const DsmRow& r, uint64_t clock) {
    if (r.running > 1 || r.halts_cpu > 1 || r.stage > 1 || r.held > 1) return false;
    if (!r.running && (r.halts_cpu || r.stage)) return false;
    if ((r.cursor | r.link) > 0x00FFFFFFu) return false;
    if (r.words_left > 0x10000u || r.blk_words > 0x10000u) return false;
    if (r.credit < kCreditFloor || r.credit > kCreditCap) return false;
    return r.served_until <= clock;
}

// Size, writer and parser each ask this afresh, so a tail parses only under a model selection that
// gives the same layout.
bool machine_tail_on() {
    const DmaReferenceModels& m = g_dma_reference_models;
    return m.gpu_upload || m.gpu_ll || m.cd || m.otc || source_gpu_runtime_active();
}

}  // namespace

extern "C" {

uint32_t dsm_flags(void) {
    const DmaReferenceModels& m = g_dma_reference_models;
    return ((uint32_t)m.gpu_value & 3u) | (m.cd ? 4u : 0) | (m.otc ? 8u : 0) | (m.spu ? 16u : 0) |
           (source_gpu_runtime_active() ? 32u : 0);
}

// The result is 0, 56, 308 or 364; the writer's buffer must hold that many bytes.
uint32_t dsm_tail_bytes(void) {
    return (dsm_mdec_model_active() ? kMdecTailBytes : 0) + (machine_tail_on() ? kMachineTailBytes : 0);
}

uint8_t* dsm_tail_write(uint8_t* out) {
    DmaBlobOut o{out};
    if (dsm_mdec_model_active()) {
        memcpy(o.p, "SMD1", 4);
        o.p += 4;
        o.u64(g_dsm.dsm_mdec_clock);
        put_compact(o, g_dsm.dsm[DSM_MDEC_IN]);
        put_compact(o, g_dsm.dsm[DSM_MDEC_OUT]);
    }
    if (machine_tail_on()) {
        memcpy(o.p, "SDB1", 4);
        o.p += 4;
        o.u32(dsm_flags());
        o.u32(g_ram_geometry.g_psx_ram_size);
        for (const DsmRow& r : g_dsm.dsm) put_row(o, r);
        o.u32(g_dsm.dsm_wait_live);
        o.u32(g_dsm.g_dma_cpu_read_wait);
        o.u64(g_dsm.dsm_mdec_clock);
    }
    return o.p;
}

// With neither tail on, size 0 is accepted and `out` receives a cleared state. `channels` is read
// only with the MDEC model on, and must then hold at least the first two channels.
int dsm_tail_parse(const uint8_t* in, uint32_t size, const DmaChannelRegs* channels, DsmState* out) {
    if (size != dsm_tail_bytes()) return 0;
    DsmState st{};
    DmaBlobIn r{in};
    const bool mdec = dsm_mdec_model_active() != 0;
    DsmRow mdec_rows[2] = {};
    uint64_t mdec_clock = 0;
    if (mdec) {
        if (memcmp(r.p, "SMD1", 4) != 0) return 0;
        r.p += 4;
        mdec_clock = r.u64();
        mdec_rows[0] = get_compact(r, channels[0]);
        mdec_rows[1] = get_compact(r, channels[1]);
        if (!row_valid(mdec_rows[0], mdec_clock) || !row_valid(mdec_rows[1], mdec_clock)) return 0;
        st.dsm[DSM_MDEC_IN] = mdec_rows[0];
        st.dsm[DSM_MDEC_OUT] = mdec_rows[1];
        st.dsm_mdec_clock = mdec_clock;
    }
    if (machine_tail_on()) {
        if (memcmp(r.p, "SDB1", 4) != 0) return 0;
        r.p += 4;
        // The rows are meaningful only under the models that wrote them, so a different flag word
        // or RAM size refuses the tail.
        if (r.u32() != dsm_flags()) return 0;
        if (r.u32() != g_ram_geometry.g_psx_ram_size) return 0;
        // The full rows replace the two completed from the compact form, so with both tails
        // present the machine tail's values are the ones kept.
        for (DsmRow& row : st.dsm) row = get_row(r);
        st.dsm_wait_live = r.u32();
        st.g_dma_cpu_read_wait = r.u32();
        st.dsm_mdec_clock = r.u64();
        if (st.dsm_wait_live > kWaitMax || st.g_dma_cpu_read_wait > kWaitMax) return 0;
        for (const DsmRow& row : st.dsm)
            if (!row_valid(row, st.dsm_mdec_clock)) return 0;
        // Both tails describe the same two MDEC rows, so the clock and the six stored fields must
        // agree. The fields get_compact derives from the registers are not compared.
        if (mdec) {
            if (mdec_clock != st.dsm_mdec_clock) return 0;
            for (int k = 0; k < 2; ++k) {
                const DsmRow& a = mdec_rows[k];
                const DsmRow& b = st.dsm[k ? DSM_MDEC_OUT : DSM_MDEC_IN];
                if (a.running != b.running || a.stage != b.stage || a.cursor != b.cursor ||
                    a.words_left != b.words_left || a.credit != b.credit || a.served_until != b.served_until)
                    return 0;
            }
        }
    }
    dsm_note_running_rows(&st);
    if (out) *out = st;
    return 1;
}

uint32_t dma_src_wire_bytes(void) { return kWireBytes; }

uint8_t* dma_src_wire_write(uint8_t* out) {
    DmaBlobOut o{out};
    for (const DsmRow& r : g_dsm.dsm) put_row(o, r);
    o.u32(g_dsm.dsm_wait_live);
    o.u32(g_dsm.g_dma_cpu_read_wait);
    o.u64(g_dsm.dsm_mdec_clock);
    return o.p;
}

int dma_src_wire_read(const uint8_t* in, size_t size) {
    if (!in || size != kWireBytes) return 0;
    DmaBlobIn r{in};
    for (DsmRow& row : g_dsm.dsm) row = get_row(r);
    g_dsm.dsm_wait_live = r.u32();
    g_dsm.g_dma_cpu_read_wait = r.u32();
    g_dsm.dsm_mdec_clock = r.u64();
    dsm_note_running_rows(&g_dsm);
    return 1;
}

int dma_src_perturb(const char* name) {
    if (!name) return 0;
    if (!strcmp(name, "wait.live")) {
        g_dsm.dsm_wait_live ^= 1u;
        return 1;
    }
    if (!strcmp(name, "wait.published")) {
        g_dsm.g_dma_cpu_read_wait ^= 1u;
        return 1;
    }
    if (!strcmp(name, "mdec.clock")) {
        g_dsm.dsm_mdec_clock ^= 1u;
        return 1;
    }
    static const char* const kRows[DSM_ROWS] = {"otc", "upload", "ll", "cd", "spu", "mdec_in", "mdec_out"};
    const char* dot = strchr(name, '.');
    if (!dot) return 0;
    int row = -1;
    // Comparing the length as well as the text stops a prefix from matching: "l.credit" would
    // otherwise select "ll".
    for (int i = 0; i < DSM_ROWS; ++i)
        if (strlen(kRows[i]) == (size_t)(dot - name) && !strncmp(name, kRows[i], dot - name)) row = i;
    if (row < 0) return 0;
    DsmRow& r = g_dsm.dsm[row];
    const char* f = dot + 1;
    if (!strcmp(f, "running")) {
        // Flipping the flag alone would leave dsm_running_rows out of step with the row. Each flip
        // is an exclusive or, so the same name given twice restores the field.
        r.running ^= 1u;
        dsm_note_running_rows(&g_dsm);
    } else if (!strcmp(f, "halts_cpu")) r.halts_cpu ^= 1u;
    else if (!strcmp(f, "stage")) r.stage ^= 1u;
    else if (!strcmp(f, "held")) r.held ^= 1u;
    else if (!strcmp(f, "cursor")) r.cursor ^= 1u;
    else if (!strcmp(f, "words_left")) r.words_left ^= 1u;
    else if (!strcmp(f, "blk_words")) r.blk_words ^= 1u;
    else if (!strcmp(f, "blk_pos")) r.blk_pos ^= 1u;
    else if (!strcmp(f, "node_count")) r.node_count ^= 1u;
    else if (!strcmp(f, "link")) r.link ^= 1u;
    else if (!strcmp(f, "credit")) r.credit ^= 1;
    else if (!strcmp(f, "served_until")) r.served_until ^= 1u;
    else return 0;
    return 1;
}

}  // extern "C"
