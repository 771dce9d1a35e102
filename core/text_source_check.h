// Page check of a loaded executable's text against the page CRC-32s its compiled code was built
// from; the dirty-RAM tracker marks the differing pages so they run interpreted.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Marks pages of [base, base + data_len) whose bytes differ from the page CRC-32s the code was
// built from; answers the number of pages newly marked.
uint32_t psx_text_source_mismatch(const uint8_t* data, uint32_t base, uint32_t data_len,
                                  const uint32_t* expected_crcs, uint32_t crc_count,
                                  uint32_t expected_base, uint32_t expected_len,
                                  uint32_t* page_bits, uint32_t page_word_count,
                                  uint32_t* out_first_page);

#ifdef __cplusplus
}
#endif
