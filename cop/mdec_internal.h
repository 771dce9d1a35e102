/* The MDEC device record shared by the device (mdec.cpp), the decode pipeline
 * (mdec_decode.cpp) and the save-state section (mdec_state.cpp). */
#pragma once
#include <stdint.h>

#include "cop/mdec.h"

constexpr int64_t MDEC_NEVER = -1000;

// The device record as the guest sees it. The parameter and output buffers hold guest data too
// (params[0 .. param_received), out_buf[out_pos .. out_len)) but grow on the heap, so they sit
// apart in MdecBuffers; the save-state section carries their live parts.
struct MdecRecord {
    uint32_t command;
    uint32_t param_expected;
    uint32_t param_received;
    uint32_t out_len;
    uint32_t out_pos;
    uint8_t quant_luma[64];
    uint8_t quant_chroma[64];
    int16_t scale[64];
    uint8_t set_bit15;
    uint8_t is_signed;
    uint8_t depth;
    uint8_t current_block = 4;
    uint8_t busy;
    uint8_t reserved;
    uint8_t dma_in_enable;
    uint8_t dma_out_enable;
    uint32_t last_status;
    uint32_t units_decoded;
    uint32_t blocks_started;
    uint32_t decode_result;
    uint32_t halfwords_consumed;
    uint32_t halfwords_given;
    uint32_t dma_in_words;
    uint32_t out_words_read;
    uint32_t out_empty_reads;
};

struct MdecState {
    MdecRecord mdec;
    int64_t mdec_last_color_decode_cycle = MDEC_NEVER;
};
extern MdecState g_mdec;

// Heap storage behind the parameter and output buffers: freed by mdec_init, grown on demand.
struct MdecBuffers {
    uint16_t* params;
    uint32_t param_capacity;  // halfwords
    uint8_t* out_buf;
    uint32_t out_capacity;  // bytes
};
extern MdecBuffers g_mdec_buffers;

// Decodes run (the host's movie-frame pacing reads it) and the debug event ring.
constexpr uint32_t MDEC_TRACE_SLOTS = 4096;
struct MdecCounts {
    uint32_t mdec_decode_count;
    MdecTraceEvent mdec_trace[MDEC_TRACE_SLOTS];
    uint64_t mdec_trace_seq;
};
extern MdecCounts g_mdec_counts;

// Output format of the decode pipeline, taken from the record at each decode command (tests set
// it directly); mdec_decode_reset assigns a fresh record.
struct MdecDecodeFormat {
    uint32_t depth = 3;
    bool is_signed = false, bit15 = false;
};
extern MdecDecodeFormat g_mdec_format;

// The decoder model chosen from the environment at initialisation.
struct MdecSettings {
    int source_mdec_enabled;
};
extern MdecSettings g_mdec_settings;

// The source-faithful model (mdec_source.cpp): the record in its field order, and the Cr and Cb
// blocks of the macroblock being decoded. The tables it uses are those of the `mdec` record, the
// scale table kept raw (entry i is halfword i of the set-scale data).
typedef uint32_t (*MdecSourceDecodeSlot)(void* user, uint32_t command, uint32_t block_index, const uint16_t* coeff_list,
                                         uint32_t coeff_count, uint32_t* pixel_buf);
typedef void (*MdecSourceTableSlot)(void* user, uint32_t kind, uint32_t position, uint32_t word);
struct SourceMdec {
    uint32_t in_fifo[32];
    uint32_t out_fifo[32];
    uint32_t pixel_buf[48];
    uint32_t in_read, in_count, out_read, out_count;
    uint32_t command;
    uint32_t control;  // bit 31 cleared
    int32_t clock;     // at most 128; negative after a block's cost
    uint16_t words_left;  // parameter words still expected minus one; 0xFFFF when none
    uint16_t coeff_list[64];
    uint32_t phase;  // 0 idle, 1 command, 2 parameters, 3 block cost, 4 output
    uint32_t in_command;
    uint32_t coef_pos;
    uint32_t coeff_count;
    uint32_t block_index;  // 0 Cr, 1 Cb, 2-5 Y1-Y4; 2 throughout for monochrome
    uint32_t pixel_words;
    uint32_t pixel_read;
    uint32_t quant_pos;
    uint32_t scale_pos;
    uint8_t ram_row;
    uint8_t ram_countdown;
    uint8_t ram_row_words;  // 4 (15-bit), 6 (24-bit), 0 (monochrome)
    MdecSourceDecodeSlot decode_slot;
    MdecSourceTableSlot table_slot;
    void* slot_user;
    uint32_t unqualified;
    uint32_t block_cost;
};
struct MdecSourceState {
    SourceMdec source_mdec;
    int16_t source_cr[64];
    int16_t source_cb[64];
};
extern MdecSourceState g_mdec_source;
constexpr uint32_t MDEC_SOURCE_TAIL_BYTES = 913;

// Turns the model on with its block cost (mdec_init, for a known model value).
void mdec_source_init(int block_cost);
// The device entry points of mdec.h under the model.
void mdec_source_write(uint32_t address, uint32_t value);
uint32_t mdec_source_read(uint32_t address);
int mdec_source_dma_write_ready();
int mdec_source_dma_read_ready();
void mdec_source_dma_write_word(uint32_t word);
uint32_t mdec_source_dma_write_words(const uint32_t* words, uint32_t count);
uint32_t mdec_source_dma_read_words(uint32_t* words, uint32_t count);
// The save-state section's "SMF1" tail: written whole, checked without changing anything, applied.
void mdec_source_tail_write(uint8_t* tail);
bool mdec_source_tail_valid(const uint8_t* tail, uint32_t size);
void mdec_source_tail_apply(const uint8_t* tail);

// Run-length codes p[*pos .. end) to one block of dequantised coefficients in the transform's
// storage order; 0 when only end codes (or nothing) are left. Shared by both models.
int mdec_dequantise_block(int16_t* block, const uint8_t* qt, const uint16_t* p, uint32_t* pos, uint32_t end);

/* Grows a buffer by doubling from its start size; false leaves it untouched. */
bool mdec_grow_params(uint32_t halfwords);
bool mdec_grow_output(uint32_t bytes);
/* Runs the current decode command over params[0 .. param_received). */
void execute_decode();
/* Null when every vectorised path equals its scalar reference, else what differs. */
const char* mdec_self_check();

// A value wrapped to 9 signed bits, then held to -128..127: the transform's and the colour
// conversion's last step in both models.
inline int mdec_wrap9_clamp(int v) {
    v = int(int32_t(uint32_t(v) << 23) >> 23);
    return v < -128 ? -128 : v > 127 ? 127 : v;
}

// One colour pixel from luma and chroma, stored at out in the output depth (3: 15-bit, else
// 24-bit); returns the byte after it. Both models use it, so they give the console's colours alike.
// 24-bit output rounds each chroma term to a whole step; 15-bit output keeps its fraction and
// rounds once, at the 5-bit step (floored terms, then + 4 >> 3 is the same number).
inline uint8_t* mdec_colour_pixel(uint8_t* out, int y, int cr, int cb, uint32_t depth, bool is_signed, bool bit15) {
    const int rnd = depth == 3 ? 0 : 128;
    const int r = mdec_wrap9_clamp(y + ((359 * cr + rnd) >> 8));
    const int g = mdec_wrap9_clamp(y + ((((-88 * cb) & ~31) + ((-183 * cr) & ~7) + rnd) >> 8));
    const int b = mdec_wrap9_clamp(y + ((454 * cb + rnd) >> 8));
    if (depth == 3) {
        auto c5 = [](int v) {
            const int u = (v + 128 + 4) >> 3;
            return u > 31 ? 31 : u;
        };
        uint32_t px = uint32_t(c5(r) | c5(g) << 5 | c5(b) << 10);
        if (is_signed) px ^= 0x4210;
        if (bit15) px |= 0x8000;
        out[0] = uint8_t(px);
        out[1] = uint8_t(px >> 8);
        return out + 2;
    }
    const uint8_t x = is_signed ? 0x80 : 0;
    out[0] = uint8_t((r + 128) ^ x);
    out[1] = uint8_t((g + 128) ^ x);
    out[2] = uint8_t((b + 128) ^ x);
    return out + 3;
}
