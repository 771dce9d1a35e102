// GPU linked-list walker. A node of n words costs n + 1 cycles (header, then one per word), an
// empty node one cycle. Time-stepped walks have no bound of their own (the guest can stop them
// through CHCR); a run to the end is bounded by the node limit so a cyclic chain cannot hang.
#include "core/dma_gpu_ll.h"

#include <string.h>

static_assert(sizeof(DmaGpuLinkedList) == 44, "walker record is its 44-byte snapshot form");

namespace {

constexpr uint32_t kEnd = 0x00FFFFFFu;

uint32_t resolve(const DmaGpuLinkedListOps* ops, void* user, uint32_t a) {
    return ops->resolve ? ops->resolve(user, a) : a;
}

void finish(DmaGpuLinkedList* ll, const DmaGpuLinkedListOps* ops, void* user) {
    ll->wait = 0;
    ll->active = 0;
    ll->state = 0;
    if (ops->complete) ops->complete(user, ll->faulted != 0);
}

void fault(DmaGpuLinkedList* ll, const DmaGpuLinkedListOps* ops, void* user) {
    ll->faulted = 1;
    finish(ll, ops, user);
}

// One step; returns false when the walk has ended.
bool step(DmaGpuLinkedList* ll, const DmaGpuLinkedListOps* ops, void* user, bool bounded) {
    switch (ll->state) {
    case 1: {
        if (bounded && ll->node_limit != 0 && ll->nodes_read >= ll->node_limit) {
            fault(ll, ops, user);
            return false;
        }
        ll->cur_addr = resolve(ops, user, ll->cur_addr);
        uint32_t header = ops->read_word(user, ll->cur_addr);
        if (ops->observe_header) ops->observe_header(user, ll->cur_addr, header);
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
        ll->emit = ops->begin_node ? (ops->begin_node(user, ll->cur_addr, 0) != 0) : 1;
        if (ll->next_link == kEnd) {
            finish(ll, ops, user);
            return false;
        }
        ll->cur_addr = resolve(ops, user, ll->next_link);
        ll->wait = 1;
        return true;
    }
    case 2:
        ll->emit = ops->begin_node ? (ops->begin_node(user, ll->cur_addr, ll->word_count) != 0) : 1;
        ll->state = 3;
        ll->wait = 1;
        return true;
    case 3: {
        uint32_t a = resolve(ops, user, ll->cur_addr + 4u * ll->words_done + 4u);
        if (ll->emit) {
            uint32_t w = ops->read_word(user, a);
            if (ops->emit_word) ops->emit_word(user, a, w);
        }
        ++ll->steps;
        ++ll->words_done;
        if (ll->words_done >= ll->word_count) {
            if (ll->next_link == kEnd) {
                finish(ll, ops, user);
                return false;
            }
            ll->state = 1;
            ll->cur_addr = resolve(ops, user, ll->next_link);
        }
        ll->wait = 1;
        return true;
    }
    default:
        ll->faulted = 1;
        ll->active = 0;
        ll->state = 0;
        if (ops->complete) ops->complete(user, 1);
        return false;
    }
}

} // namespace

void dma_gpu_ll_start(DmaGpuLinkedList* ll, uint32_t addr, uint32_t node_limit) {
    memset(ll, 0, sizeof *ll);
    ll->active = 1;
    ll->state = 1;
    ll->start_addr = addr;
    ll->cur_addr = addr;
    ll->wait = 1;
    ll->node_limit = node_limit;
    ll->rank = -1;
}

void dma_gpu_ll_cancel(DmaGpuLinkedList* ll) { memset(ll, 0, sizeof *ll); }

void dma_gpu_ll_advance(DmaGpuLinkedList* ll, uint32_t cycles, const DmaGpuLinkedListOps* ops, void* user) {
    if (!ll->active || cycles == 0 || !ops || !ops->read_word) return;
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
        if (!step(ll, ops, user, run_to_end)) return;
        // A step that leaves no wait (header -> begin) follows in the same cycle.
        if (!run_to_end && budget == 0 && ll->wait != 0) return;
    }
}
