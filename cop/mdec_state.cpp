/* MDEC save-state section: the device record, its buffered parameters and unread output, and
 * the age of the last colour decode, as one little-endian block. The save-state layer validates
 * every section, prepares every device, then reads, so a refused section changes nothing. */
#include <cstring>

#include "cop/mdec.h"
#include "cop/mdec_internal.h"
#include "core/psx_cycles.h"

namespace {

// The header ends with the 8-byte age at 0x14C, so the variable data starts at 0x154: parameter
// halfwords at two bytes each, then output bytes, then the tail if there is one. With 10 halfwords
// and 100 output bytes, output starts at 360 and the tail at 460.
constexpr uint32_t HEADER = 0x154;  // 340 bytes before the parameter data
// Parameters are counted in halfwords and output in bytes, so each limit allows 8 MiB and offsets
// within an accepted body fit in 32 bits.
constexpr uint32_t MAX_PARAMS = 0x400000, MAX_OUT = 0x800000;

inline uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline uint64_t rd64(const uint8_t* p) { return uint64_t(rd32(p)) | uint64_t(rd32(p + 4)) << 32; }
inline void wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void wr64(uint8_t* p, uint64_t v) {
    wr32(p, uint32_t(v));
    wr32(p + 4, uint32_t(v >> 32));
}

// The three pointers refer into the caller's section rather than to copies, so they last only as
// long as that buffer, and they are set only once parse returns true.
struct Parsed {
    MdecRecord staged;
    uint32_t version;
    uint64_t age;
    const uint8_t* params;
    const uint8_t* out;
    const uint8_t* tail;  // the source-faithful tail, while that model is active
};

// Applies the refusal rules; fills the staged record from the section on success.
bool parse(const uint8_t* s, uint32_t size, Parsed* p) {
    // This check must come first: every fixed-offset read below lies under HEADER.
    if (!s || size < HEADER) return false;
    const uint32_t version = rd32(s);
    if (version != 1 && version != 2) return false;
    const uint32_t R = rd32(s + 0x144), L = rd32(s + 0x148), expected = rd32(s + 0x008), out_pos = rd32(s + 0x030);
    // out_pos may equal L, meaning all output has been read, but may not pass it. R may be below
    // expected, as in a command still receiving its parameters.
    if (R > MAX_PARAMS || expected > MAX_PARAMS || L > MAX_OUT || L < out_pos) return false;
    const uint64_t body = uint64_t(HEADER) + 2ull * R + L;
    if (uint64_t(size) < body) return false;
    // Under the whole-command model bytes after the output data (a tail included) are ignored.
    p->tail = nullptr;
    if (mdec_source_active()) {
        // The tail must fill the rest of the section exactly, so with the model active a section
        // saved without a tail, or with extra bytes after it, is refused.
        if (!mdec_source_tail_valid(s + body, uint32_t(size - body))) return false;
        p->tail = s + body;
    }
    MdecRecord& m = p->staged;
    // Starting from the live record lets any field without a slot in the section keep its current
    // value.
    m = g_mdec.mdec;
    m.command = rd32(s + 0x004);
    m.param_expected = expected;
    m.last_status = rd32(s + 0x00C);
    m.units_decoded = rd32(s + 0x010);
    m.blocks_started = rd32(s + 0x014);
    m.decode_result = rd32(s + 0x018);
    m.halfwords_consumed = rd32(s + 0x01C);
    m.halfwords_given = rd32(s + 0x020);
    m.dma_in_words = rd32(s + 0x024);
    m.out_words_read = rd32(s + 0x028);
    m.out_empty_reads = rd32(s + 0x02C);
    m.out_pos = out_pos;
    m.set_bit15 = s[0x03C];
    m.is_signed = s[0x03D];
    m.depth = s[0x03E];
    m.current_block = s[0x03F];
    m.busy = s[0x040];
    m.reserved = s[0x041];
    m.dma_in_enable = s[0x042];
    m.dma_out_enable = s[0x043];
    std::memcpy(m.quant_luma, s + 0x044, 64);
    std::memcpy(m.quant_chroma, s + 0x084, 64);
    for (int i = 0; i < 64; ++i) m.scale[i] = int16_t(uint16_t(s[0x0C4 + 2 * i] | s[0x0C5 + 2 * i] << 8));
    m.param_received = R;
    m.out_len = L;
    p->version = version;
    p->age = rd64(s + 0x14C);
    p->params = s + HEADER;
    p->out = s + HEADER + 2 * R;
    return true;
}

bool prepare(const MdecRecord& m) {
    // Room is made for the larger count, so a command saved with 10 of 64 halfwords has space for
    // all 64.
    const uint32_t need = m.param_expected > m.param_received ? m.param_expected : m.param_received;
    if (!mdec_grow_params(need ? need : 1)) return false;
    return mdec_grow_output(m.out_len ? m.out_len : 1);
}

}  // namespace

extern "C" {

uint32_t mdec_snapshot_bytes(void) {
    const uint64_t n = uint64_t(HEADER) + 2ull * g_mdec.mdec.param_received + g_mdec.mdec.out_len +
                       (mdec_source_active() ? MDEC_SOURCE_TAIL_BYTES : 0);
    return n > 0xFFFFFFFFull ? 0 : uint32_t(n);
}

uint32_t mdec_snapshot_write(uint8_t* b) {
    const uint32_t size = mdec_snapshot_bytes();
    // A null buffer turns the call into a size query.
    if (!b) return size;
    // Clearing first gives the unassigned bytes 0x034 to 0x03B a fixed value.
    std::memset(b, 0, HEADER);
    wr32(b + 0x000, 2);
    wr32(b + 0x004, g_mdec.mdec.command);
    wr32(b + 0x008, g_mdec.mdec.param_expected);
    wr32(b + 0x00C, g_mdec.mdec.last_status);
    wr32(b + 0x010, g_mdec.mdec.units_decoded);
    wr32(b + 0x014, g_mdec.mdec.blocks_started);
    wr32(b + 0x018, g_mdec.mdec.decode_result);
    wr32(b + 0x01C, g_mdec.mdec.halfwords_consumed);
    wr32(b + 0x020, g_mdec.mdec.halfwords_given);
    wr32(b + 0x024, g_mdec.mdec.dma_in_words);
    wr32(b + 0x028, g_mdec.mdec.out_words_read);
    wr32(b + 0x02C, g_mdec.mdec.out_empty_reads);
    wr32(b + 0x030, g_mdec.mdec.out_pos);
    b[0x03C] = g_mdec.mdec.set_bit15;
    b[0x03D] = g_mdec.mdec.is_signed;
    b[0x03E] = g_mdec.mdec.depth;
    b[0x03F] = g_mdec.mdec.current_block;
    b[0x040] = g_mdec.mdec.busy;
    b[0x041] = g_mdec.mdec.reserved;
    b[0x042] = g_mdec.mdec.dma_in_enable;
    b[0x043] = g_mdec.mdec.dma_out_enable;
    std::memcpy(b + 0x044, g_mdec.mdec.quant_luma, 64);
    std::memcpy(b + 0x084, g_mdec.mdec.quant_chroma, 64);
    for (int i = 0; i < 64; ++i) {
        b[0x0C4 + 2 * i] = uint8_t(g_mdec.mdec.scale[i]);
        b[0x0C5 + 2 * i] = uint8_t(uint16_t(g_mdec.mdec.scale[i]) >> 8);
    }
    wr32(b + 0x144, g_mdec.mdec.param_received);
    wr32(b + 0x148, g_mdec.mdec.out_len);
    // The decode time is stored as an age, not an absolute cycle, so it can be rebased on the
    // counter's value at load.
    const uint64_t age = mdec_color_age_cycles();
    wr64(b + 0x14C, age);  // all ones (-1) when no colour decode is recorded
    uint8_t* p = b + HEADER;
    for (uint32_t i = 0; i < g_mdec.mdec.param_received; ++i) {
        p[2 * i] = uint8_t(g_mdec_buffers.params[i]);
        p[2 * i + 1] = uint8_t(g_mdec_buffers.params[i] >> 8);
    }
    if (g_mdec.mdec.out_len) std::memcpy(p + 2 * g_mdec.mdec.param_received, g_mdec_buffers.out_buf, g_mdec.mdec.out_len);
    if (mdec_source_active()) mdec_source_tail_write(p + 2 * g_mdec.mdec.param_received + g_mdec.mdec.out_len);
    return size;
}

int mdec_snapshot_validate(const uint8_t* section, uint32_t size) {
    Parsed p;
    return parse(section, size, &p) ? 1 : 0;
}

int mdec_snapshot_prepare(const uint8_t* section, uint32_t size) {
    Parsed p;
    if (!parse(section, size, &p)) return 0;
    return prepare(p.staged) ? 1 : 0;
}

int mdec_snapshot_read(const uint8_t* section, uint32_t size) {
    Parsed p;
    if (!parse(section, size, &p)) return 0;
    // Buffers must be large enough before the copies below, and a failure here returns before the
    // device record or buffer contents are replaced.
    if (!prepare(p.staged)) return 0;
    for (uint32_t i = 0; i < p.staged.param_received; ++i)
        g_mdec_buffers.params[i] = uint16_t(p.params[2 * i] | p.params[2 * i + 1] << 8);
    if (p.staged.out_len) std::memcpy(g_mdec_buffers.out_buf, p.out, p.staged.out_len);
    if (p.tail) mdec_source_tail_apply(p.tail);
    g_mdec.mdec = p.staged;
    const uint64_t now = psx_cycles_count();
    // Both sentinels mean no recorded decode. Otherwise, at cycle 5000 an age of 1200 gives 3800,
    // while an age of 6000 would wrap below zero and becomes MDEC_NEVER. The result depends on the
    // cycle counter as it stands during this call.
    if (p.age == ~0ull || (p.version == 1 && p.age == 1000)) g_mdec.mdec_last_color_decode_cycle = MDEC_NEVER;
    else if (now >= p.age) g_mdec.mdec_last_color_decode_cycle = int64_t(now - p.age);
    else g_mdec.mdec_last_color_decode_cycle = MDEC_NEVER;
    return 1;
}

}  // extern "C"
