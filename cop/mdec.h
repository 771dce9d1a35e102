/* MDEC, the motion decoder: command and parameter words in through the data register or DMA
 * channel 0, decoded pixels out through the same register or DMA channel 1. The memory map calls
 * mdec_read/mdec_write, the DMA controller the mdec_dma_* entry points, start-up mdec_init, and
 * the save-state layer the snapshot quartet; all on the emulation thread. A command executes
 * whole when its last parameter halfword arrives (the whole-command model). */
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads PSX_MDEC_SOURCE_MODEL: an unknown model ends the run with code 2. */
void mdec_init(void);
/* The device record (guest), the heap buffers and the decoder's output format (scratch), the
 * decode count and event ring (diagnostic), and the decoder model (settings). */
const struct PsxStateRecord* mdec_state_records(size_t* count);
/* Block cost in cycles of a source-faithful model value; 0 for none (null or empty), -1 for an
 * unknown value. */
int mdec_source_model_block_cost(const char* value);
/* The source-faithful model's clock, driven by the DMA controller's catch-up: nothing while the
 * model is off; more than 1,000,000 cycles in one call ends the run (code 2). */
void mdec_source_advance(uint32_t cycles);
/* Pops one output word for DMA and gives the word offset to add to the DMA address, which places
 * each colour word inside its macroblock. Empty FIFO: 0 with offset 0. With the model off the run
 * ends with code 2 (a wiring fault of the reference mode). */
uint32_t mdec_source_dma_read(int32_t* offset);
/* The model's built-in decode and table slots: the words written to pixel_buf (0, 8, 16, 32 or
 * 48); kind 2 stores four quantisation bytes, kind 3 two raw scale entries. */
uint32_t source_decode_block(void* user, uint32_t command, uint32_t block_index, const uint16_t* coeff_list,
                             uint32_t coeff_count, uint32_t* pixel_buf);
void source_table_word(void* user, uint32_t kind, uint32_t position, uint32_t word);

void mdec_write(uint32_t address, uint32_t value);
uint32_t mdec_read(uint32_t address);

int mdec_dma_write_ready(void);
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);
int mdec_dma_read_ready(void);
uint32_t mdec_dma_read_word(void);
uint32_t mdec_dma_read_words(uint32_t* words, uint32_t count);

void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);

uint32_t mdec_get_decode_count(void);
int mdec_recently_active(uint32_t n);
uint64_t mdec_color_age_cycles(void);
int mdec_source_active(void);

typedef struct MdecDebugState {
    uint32_t command, param_expected, param_received, out_len, out_pos, depth, is_signed, set_bit15,
        busy, reserved, dma_in_enable, dma_out_enable, last_status, units_decoded, blocks_started,
        decode_result, halfwords_consumed, halfwords_given, dma_in_words, out_words_read,
        out_empty_reads;
} MdecDebugState;

typedef struct MdecTraceEvent {
    uint64_t seq;
    uint32_t kind, value;
} MdecTraceEvent;

void mdec_debug_get_state(MdecDebugState* out);
uint64_t mdec_debug_get_event_total(void);
uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MdecTraceEvent* out, uint32_t max);
void mdec_debug_clear(void);

/* Save-state section (device snapshot quartet plus prepare). */
uint32_t mdec_snapshot_bytes(void);
uint32_t mdec_snapshot_write(uint8_t* buffer);
int mdec_snapshot_validate(const uint8_t* section, uint32_t size);
int mdec_snapshot_prepare(const uint8_t* section, uint32_t size);
int mdec_snapshot_read(const uint8_t* section, uint32_t size);

/* Decode pipeline pieces, exposed for the start-up self-check, tests and benchmarks. */
void idct_block_scalar(int16_t* block, const int16_t* scale);
void idct_block_sse2(int16_t* block, const int16_t* scale);
void idct_block_dc_only(int16_t* block, const int16_t* scale);
uint8_t* emit_rgb_pixel(uint8_t* out, int y, int cr, int cb);
void mdec_encode_row24_sse2(const int16_t* y8, const int16_t* cb4, const int16_t* cr4, uint8_t sign,
                            uint8_t* out);
/* The same for 15-bit output: 8 little-endian pixels (16 bytes), XORed and ORed with the masks. */
void mdec_encode_row15_sse2(const int16_t* y8, const int16_t* cb4, const int16_t* cr4, uint16_t xor_mask,
                            uint16_t or_mask, uint8_t* out);
/* Sets the output depth and flags that emit_rgb_pixel uses (tests). */
void mdec_set_output_format(uint32_t depth, int is_signed, int set_bit15);
/* Back to the power-on output format (depth 3, unsigned, bit 15 clear); reached from mdec_init. */
void mdec_decode_reset(void);

#ifdef __cplusplus
}
#endif
