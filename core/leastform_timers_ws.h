// Least form of the widescreen linked-list pre-pass.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_prepass_linked_list(uint32_t addr);
void gpu_ws_restore_linked_list_rank(int32_t rank);
// Returns nothing, so a caller cannot learn a check's outcome; the empty definition ignores both
// arguments, so any values are accepted.
void gpu_ws_validate_linked_list_header(uint32_t addr, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t addr, uint32_t count);

#ifdef __cplusplus
}
#endif
