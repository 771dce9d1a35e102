// GPU linked-list walker: follows a chain of GP0 packets (header = word count << 24 | next link,
// 0x00FFFFFF ends it) one step per guest cycle. It knows nothing of memory or the GPU: the DMA
// controller supplies both as its bus (dma_gpu_ll_walk.h; a callback table here), steps it from
// its time advance, the GPU hold and render passes, and saves the record in its snapshot.
// Emulation thread only.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DmaGpuLinkedList {
    uint8_t active;
    uint8_t state; // 1 header, 2 begin node, 3 send words, 0 idle
    uint8_t emit;
    uint8_t faulted;
    uint32_t start_addr;
    uint32_t cur_addr;
    uint32_t next_link;
    uint32_t word_count;
    uint32_t words_done;
    uint32_t wait;
    uint32_t nodes_read;
    uint32_t node_limit;
    uint32_t steps;
    int32_t rank;
} DmaGpuLinkedList;

typedef struct DmaGpuLinkedListOps {
    uint32_t (*resolve)(void* user, uint32_t addr);
    uint32_t (*read_word)(void* user, uint32_t addr);
    void (*observe_header)(void* user, uint32_t addr, uint32_t header);
    int (*begin_node)(void* user, uint32_t addr, uint32_t count);
    void (*emit_word)(void* user, uint32_t addr, uint32_t word);
    void (*complete)(void* user, int faulted);
} DmaGpuLinkedListOps;

#define DMA_GPU_LL_RUN_TO_END 0xFFFFFFFFu

void dma_gpu_ll_start(DmaGpuLinkedList* ll, uint32_t addr, uint32_t node_limit);
void dma_gpu_ll_cancel(DmaGpuLinkedList* ll);
// Cycles to the walker's next step (never while idle); asked on every DMA step, so in line.
static inline uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLinkedList* ll) {
    if (!ll->active) return 0xFFFFFFFFu;
    return ll->wait ? ll->wait : 1u;
}
// Lets `cycles` guest cycles pass; DMA_GPU_LL_RUN_TO_END runs the walk to its end, and then a
// chain that visits more than the node limit ends as faulted instead of running forever.
void dma_gpu_ll_advance(DmaGpuLinkedList* ll, uint32_t cycles, const DmaGpuLinkedListOps* ops, void* user);

#ifdef __cplusplus
}
#endif
