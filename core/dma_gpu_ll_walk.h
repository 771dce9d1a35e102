// The GPU linked-list walker's steps over any bus: `Bus` supplies resolve, read_word,
// observe_header, begin_node, emit_word and complete, as the callback table does. The DMA
// controller instantiates it with its own bus so its per-cycle steps call nothing through a
// pointer; dma_gpu_ll_advance runs it over a callback table.
#pragma once
#include "core/dma_gpu_ll.h"

namespace dma_gpu_ll_walk {

constexpr uint32_t kEnd = 0x00FFFFFFu;

template <class Bus> void finish(DmaGpuLinkedList* ll, Bus& bus) {
    ll->wait = 0;
    ll->active = 0;
    ll->state = 0;
    bus.complete(ll->faulted != 0);
}

// One step; returns false when the walk has ended.
template <class Bus> bool step(DmaGpuLinkedList* ll, Bus& bus, bool bounded) {
    switch (ll->state) {
    case 1: {
        if (bounded && ll->node_limit != 0 && ll->nodes_read >= ll->node_limit) {
            ll->faulted = 1;
            finish(ll, bus);
            return false;
        }
        ll->cur_addr = bus.resolve(ll->cur_addr);
        uint32_t header = bus.read_word(ll->cur_addr);
        bus.observe_header(ll->cur_addr, header);
        ++ll->nodes_read;
        ++ll->steps;
        ll->word_count = header >> 24;
        ll->words_done = 0;
        ll->next_link = header & kEnd;
        if (ll->word_count > 0) {
            ll->state = 2;
            ll->emit = 1;
            ll->wait = 0;
            return true;
        }
        ll->rank = ll->rank == -1 ? 0 : ll->rank + 1;
        ll->emit = bus.begin_node(ll->cur_addr, 0) != 0;
        if (ll->next_link == kEnd) {
            finish(ll, bus);
            return false;
        }
        ll->cur_addr = bus.resolve(ll->next_link);
        ll->wait = 1;
        return true;
    }
    case 2:
        ll->emit = bus.begin_node(ll->cur_addr, ll->word_count) != 0;
        ll->state = 3;
        ll->wait = 1;
        return true;
    case 3: {
        uint32_t a = bus.resolve(ll->cur_addr + 4u * ll->words_done + 4u);
        if (ll->emit) {
            uint32_t w = bus.read_word(a);
            bus.emit_word(a, w);
        }
        ++ll->steps;
        ++ll->words_done;
        if (ll->words_done >= ll->word_count) {
            if (ll->next_link == kEnd) {
                finish(ll, bus);
                return false;
            }
            ll->state = 1;
            ll->cur_addr = bus.resolve(ll->next_link);
        }
        ll->wait = 1;
        return true;
    }
    default:
        ll->faulted = 1;
        ll->active = 0;
        ll->state = 0;
        bus.complete(1);
        return false;
    }
}

// Lets `cycles` guest cycles pass, or runs to the end (see dma_gpu_ll_advance). In line, so a
// caller with a constant budget (the DMA's hold: one cycle a step) pays for no general loop.
template <class Bus> __attribute__((always_inline)) inline void advance(DmaGpuLinkedList* ll, uint32_t cycles, Bus& bus) {
    if (!ll->active || cycles == 0) return;
    bool run_to_end = cycles == DMA_GPU_LL_RUN_TO_END;
    if (!run_to_end && cycles < ll->wait) {
        ll->wait -= cycles;
        return;
    }
    uint64_t budget = cycles;
    for (;;) {
        if (!run_to_end) {
            if (budget < ll->wait) {
                ll->wait -= (uint32_t)budget;
                return;
            }
            budget -= ll->wait;
        }
        ll->wait = 0;
        if (!step(ll, bus, run_to_end)) return;
        // A step that leaves no wait (header -> begin) follows in the same cycle.
        if (!run_to_end && budget == 0 && ll->wait != 0) return;
    }
}

}  // namespace dma_gpu_ll_walk
