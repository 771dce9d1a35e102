/* The MDEC device record shared by the device (mdec.cpp), the decode pipeline
 * (mdec_decode.cpp) and the save-state section (mdec_state.cpp). */
#pragma once
#include <stdint.h>

struct MdecRecord {
    uint32_t command;
    uint32_t param_expected;
    uint32_t param_received;
    uint16_t* params;
    uint32_t param_capacity;
    uint8_t* out_buf;
    uint32_t out_len;
    uint32_t out_pos;
    uint32_t out_capacity;
    uint8_t quant_luma[64];
    uint8_t quant_chroma[64];
    int16_t scale[64];
    uint8_t set_bit15;
    uint8_t is_signed;
    uint8_t depth;
    uint8_t current_block;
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

extern MdecRecord mdec;
extern uint32_t g_mdec_decode_count;
extern int64_t mdec_last_color_decode_cycle;  // -1000 = never
extern int source_mdec_enabled;

constexpr int64_t MDEC_NEVER = -1000;

/* Grows a buffer by doubling from its start size; false leaves it untouched. */
bool mdec_grow_params(uint32_t halfwords);
bool mdec_grow_output(uint32_t bytes);
/* Runs the current decode command over params[0 .. param_received). */
void execute_decode();
/* Aborts when a vectorised path differs from its scalar reference. */
void mdec_self_check();
