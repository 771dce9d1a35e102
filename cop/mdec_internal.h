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
    uint8_t depth = 3;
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

/* Grows a buffer by doubling from its start size; false leaves it untouched. */
bool mdec_grow_params(uint32_t halfwords);
bool mdec_grow_output(uint32_t bytes);
/* Runs the current decode command over params[0 .. param_received). */
void execute_decode();
/* Aborts when a vectorised path differs from its scalar reference. */
void mdec_self_check();
