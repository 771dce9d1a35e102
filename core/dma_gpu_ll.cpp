// GPU linked-list walker. A node of n words costs n + 1 cycles (header, then one per word), an
// empty node one cycle. Time-stepped walks have no bound of their own (the guest can stop them
// through CHCR); a run to the end is bounded by the node limit so a cyclic chain cannot hang.
#include "core/dma_gpu_ll.h"
#include "core/dma_gpu_ll_walk.h"

#include <string.h>

static_assert(sizeof(DmaGpuLinkedList) == 44, "walker record is its 44-byte snapshot form");

namespace {

// The callback table as a walker bus; the optional entries default as documented.
struct TableBus {
    const DmaGpuLinkedListOps* ops;
    void* user;
    uint32_t resolve(uint32_t a) { return ops->resolve ? ops->resolve(user, a) : a; }
    uint32_t read_word(uint32_t a) { return ops->read_word(user, a); }
    void observe_header(uint32_t a, uint32_t h) {
        if (ops->observe_header) ops->observe_header(user, a, h);
    }
    int begin_node(uint32_t a, uint32_t n) { return ops->begin_node ? ops->begin_node(user, a, n) : 1; }
    void emit_word(uint32_t a, uint32_t w) {
        if (ops->emit_word) ops->emit_word(user, a, w);
    }
    void complete(int faulted) {
        if (ops->complete) ops->complete(user, faulted);
    }
};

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
    if (!ops || !ops->read_word) return;
    TableBus bus{ops, user};
    dma_gpu_ll_walk::advance(ll, cycles, bus);
}
