// Diagnostic records of the controller port: a trace of every routed byte, a ring of raised
// interrupts 7, a ring of complete memory-card transactions, card hand-off events, ACK-arm audits
// and pacing counters. Written on the emulation thread as a side effect of the port; read by the
// debug server, freeze heartbeat and route observer through these getters. Never steers emulation.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIO_TRACE_CAP 1048576u
#define SIO_IRQ_CAP 1048576u
#define SIO_TXN_CAP 65536u
#define SIO_HANDOFF_CAP 256u

typedef struct SioTraceEntry {
    uint32_t seq;
    uint8_t tx, rx;
    uint8_t mc_before, mc_after;
    uint8_t dev_before, dev_after;
    uint16_t ctrl;
    uint32_t func;
    uint8_t aborted;
    uint8_t countdown;
    uint8_t in_exception;
    uint8_t probe;
    uint32_t sr;
    uint8_t slot_state[2];
} SioTraceEntry;

typedef struct SioIrqEntry {
    uint32_t seq;
    uint32_t byte_seq;
    uint32_t istat_before, istat_after;
    uint32_t mc_state;
    uint32_t device;
    uint32_t ctrl;
    uint32_t func;
    uint32_t probe;
    uint8_t source, port, delay;
} SioIrqEntry;

typedef struct SioCardTxn {
    uint32_t seq;
    uint32_t first_byte_seq;
    uint32_t last_byte_seq;
    uint32_t opener;
    uint32_t closer;
    uint8_t port;
    uint8_t cmd;
    uint16_t sector;
    uint16_t acks;
    uint8_t end_state;
    uint8_t end_type;
    uint16_t count;
    uint8_t sent[256];
    uint8_t answered[256];
} SioCardTxn;

typedef struct SioCardHandoff {
    uint8_t kind;
    uint8_t byte;
    uint16_t mask;
    uint32_t store_pc;
    uint32_t func;
    uint32_t ctrl;
    uint32_t stat;
    uint32_t mc_state;
    uint64_t cycle;
} SioCardHandoff;

typedef struct SioArmAudit {
    uint32_t exchanges, armed_irq, no_ack, ack_without_irq_enable;
    uint32_t last_ctrl, last_stat_before, last_stat_after, last_countdown;
} SioArmAudit;

typedef struct SioArmAudits {
    SioArmAudit card, pad, none;
} SioArmAudits;

// The ring getters hand out the ring (null until its first record), the next index and the count.
uint32_t sio_get_trace(const SioTraceEntry** ring, uint32_t* index);
uint32_t sio_get_seq(void);
// The word sio_get_seq answers, for readers that test it on every access.
const uint32_t* sio_seq_word(void);
uint32_t sio_get_irq_ring(const SioIrqEntry** ring, uint32_t* index);
uint32_t sio_get_card_txns(const SioCardTxn** ring, uint32_t* index, int* open);
const SioCardTxn* sio_get_card_txn_live(void);
const SioCardHandoff* sio_get_card_handoff(uint32_t* index, uint32_t* count);
uint32_t sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);
void sio_get_card_arm_audit(SioArmAudits* out);
uint32_t sio_get_card_arm_countdown_after(void);
uint64_t sio_get_pace_state(uint64_t out[16]);
void sio_get_burst_stats(uint64_t out[10]);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);

#ifdef __cplusplus
}
#endif
