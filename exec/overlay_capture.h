/* Code capture for the compiler: CD-ROM DMA loads kept as regions with private copies, and
 * evidence snapshots (RAM plus the interpreter's executed-PC and dispatch-entry bitmaps) written as
 * capture files: the latest file, a content-addressed history beside it and an optional
 * immutable copy announced in an addendum. The DMA hooks and the shutdown steps run on the
 * emulation thread; snapshots are committed by the preserve writer, the periodic writer
 * (overlay_autocapture) or synchronously. */
#ifndef PSX_EXEC_OVERLAY_CAPTURE_H
#define PSX_EXEC_OVERLAY_CAPTURE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int overlay_capture_set_path(const char* path);
void overlay_capture_set_out_dir(const char* folder);
void overlay_capture_init(const char* folder);
void overlay_capture_set_enabled(int on);
void overlay_capture_configure_history(int enabled, const char* immutable_dir, const char* game_id);
void overlay_capture_on_dma(uint32_t addr, uint32_t len, const uint8_t* bytes);
void overlay_capture_before_dma(uint32_t addr, uint32_t len);
int overlay_capture_write_json(void);
int overlay_capture_count(void);
uint32_t overlay_capture_get_region_crc(uint32_t addr, uint32_t size);
int overlay_capture_queue_report_json(char* buf, int size);
void overlay_capture_wait_pending(void);
/* Whether capture became active (the first CD-ROM load after the game's own code started). */
int overlay_capture_active(void);
/* The latest capture file's path. */
const char* overlay_capture_path(void);
/* Tests: what the preserve writer waits between retries with (null: a real sleep). */
void overlay_capture_set_retry_sleep(void (*sleep)(unsigned ms));
/* Tests: every table, counter, thread and setting back to the program's start. */
void overlay_capture_forget(void);

/* Periodic capture and compile requests (overlay_autocapture.cpp). */
void overlay_autocapture_set_enabled(int on);
void overlay_autocapture_tick(void);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile);
const char* overlay_autocapture_gate_name(void);
uint64_t overlay_autocapture_ms_since_sample(void);
void overlay_autocapture_get_gates(int* capture_active, int* write_state, int* job_present, uint32_t* job_attempts,
                                   int* request_pending, uint32_t* provider_attempts);
void overlay_autocapture_shutdown(void);
/* Tests: the millisecond clock of the time gates (null: the host's monotonic clock). */
void overlay_autocapture_set_clock(uint64_t (*now_ms)(void));
void overlay_autocapture_forget(void);
/* The machine reset: the gates, clocks and counts of a fresh process; the switch kept. */
void overlay_autocapture_machine_reset(void);

#ifdef __cplusplus
}

#include "core/state_record.h"

/* The periodic capture's gates and counts (scratch; the switch within them is kept by the reset). */
const PsxStateRecord* overlay_autocapture_state_records(size_t* count);

#include <string>
#include <vector>

/* One evidence snapshot; owned by whoever holds it (periodic job, preserve queue, writer). */
struct CaptureSnapshot {
    std::vector<uint8_t> ram;
    std::vector<uint32_t> dispatch_pcs, dispatch_segs, exec_pcs, pages;
    uint32_t page_words = 0;
    uint64_t signature = 0, sequence = 0, retry_frame = 0;
    uint32_t attempts = 0, queue_attempts = 0;
};

/* A copy of all RAM and the evidence bitmaps with the pages of [start, end) (RAM offsets),
 * widened by one page each side, selected; null when memory cannot be had. */
CaptureSnapshot* overlay_capture_snapshot_create(uint32_t start, uint32_t end);
/* Writes and commits: the signature, 0 on failure. */
uint64_t overlay_capture_commit_snapshot(CaptureSnapshot* snap, const char* reason);
/* Hands a snapshot to the preserve writer (it owns it then); false when it cannot. */
bool overlay_capture_preserve_enqueue(CaptureSnapshot* snap);
/* Clears all four evidence bitmaps. */
void overlay_capture_clear_evidence(void);
/* Shutdown hand-over of a periodic job that is not committed (overlay_autocapture). */
CaptureSnapshot* overlay_autocapture_take_job(void);
#endif

#endif
