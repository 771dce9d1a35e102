// Drive statistics and debug rings: the event trace, command and sector histories, per-sector
// timing records with their JSON summary, silent-read counters and the live-state record read
// by the debug server, the crash report and the host frame's probes. Emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CDROM_TRACE_CAPACITY 65536u
#define CDROM_HISTORY_CAPACITY 8192u
#define CDROM_TIMING_CAPACITY 4096u

typedef struct CdromTraceEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t guest_ra;
    int32_t first;
    int32_t second;
    uint32_t current_func;
    uint32_t last_store_pc;
    uint32_t host_frame;
    uint32_t i_stat;
    uint8_t kind;
    uint8_t extra;
    uint8_t index_reg, stat_reg, irq_enable, irq_flag, param_count, response_read, response_count;
    uint8_t fifo_unread, request_reg, mode_reg;
    uint8_t pending_cmd, pending_active, reading, read_cmd;
    int32_t fifo_pos;
    int32_t fifo_size;
    int32_t pending_cycles;
    int32_t read_delay;
} CdromTraceEntry;

// Inputs and results of the last Play of the replica CD-DA model, copied into the command
// history entry of that Play (recorded = 1). The replica model is not in this build: nothing
// records one, and the observer's rows leave the member out.
typedef struct CdromCddaPlayDebug {
    uint64_t cycle, computed_due_cycle, head_due_cycle;
    uint32_t origin_lba, target_lba, head_lba, head_target_lba, lower_bound_cycles, jitter_cycles, delay_cycles;
    uint32_t random_cursor_before, random_cursor_after, random_calls_before, random_calls_after;
    uint8_t recorded, new_seek, requested_track, motor, paused, mode, was_playing, was_seeking, setloc_pending,
        head_valid;
    uint8_t reserved[2];
} CdromCddaPlayDebug;
#ifdef __cplusplus
static_assert(sizeof(CdromCddaPlayDebug) == 80, "the replica Play record is 80 bytes");
#endif

typedef struct CdromCommandHistoryEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t host_frame;
    uint32_t current_func;
    uint32_t last_store_pc;
    uint32_t i_stat;
    uint8_t kind; // 0x43 executed, 0x51 queued
    uint8_t cmd;
    uint8_t param_count;
    uint8_t params[16];
    uint8_t stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t setloc_min, setloc_sec, setloc_sect, read_min, read_sec, read_sect;
    uint8_t read_cmd, reading, pending_cmd, pending_active, queued_cmd, queued_valid, replica_clock;
    uint64_t replica_tape;  // the replica clock tape's position (low half) and call count (high)
    CdromCddaPlayDebug replica_cdda;
    uint8_t response_count;
    uint8_t responses[16];
} CdromCommandHistoryEntry;

typedef struct CdromSectorHistoryEntry {
    uint64_t seq;
    int32_t lba;
    int32_t length;
    uint32_t host_frame;
    uint8_t mode_reg;
    uint8_t raw_read;
    uint8_t header[6]; // sector mode, file, channel, submode, coding, stored-as-data
    uint8_t decoded_xa;
    uint8_t taken_audio;
    uint16_t copied;
    uint8_t data[128];
} CdromSectorHistoryEntry;

typedef struct CdromTimingRecord {
    uint64_t seq;
    uint64_t due_cycle;
    uint64_t read_cycle;
    uint64_t int1_cycle;
    uint64_t raised_cycle;
    uint32_t host_frame;
    int32_t lba;
    uint8_t marks; // 0x01 data, 0x02 FIFO while DMA, 0x04 held back, 0x08 replaced, 0x10 INT1 set, 0x20 raised
} CdromTimingRecord;

typedef struct CdromDebugSnapshot {
    uint64_t trace_count;
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t setloc_min, setloc_sec, setloc_sect, pending_cmd, queued_cmd, queued_valid, queued_count;
    int32_t disc_present, param_count, response_read, response_count, fifo_pos, fifo_unread, fifo_size;
    int32_t reading, read_min, read_sec, read_sect;
    uint8_t read_cmd, filter_file, filter_channel, cd_muted;
    int32_t read_delay, irq_present_cycles, pending_active, pending_cycles, pending_second, speed_divisor;
    int32_t i_stat, last_sector_lba, last_sector_size, last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped, accel_consumer_waits, accel_consumer_wait_cycles;
    uint8_t pending_dataready;
} CdromDebugSnapshot;

typedef struct CdromLastSectorInfo {
    int32_t fifo_unread;
    int32_t fifo_pos;
    int32_t fifo_size;
    int32_t last_sector_lba;
    int32_t last_sector_size;
    int32_t last_sector_frame;
    uint8_t last_sector_mode;
    uint8_t last_sector_have_raw;
} CdromLastSectorInfo;

typedef struct CdromBurst {
    uint32_t first_frame;
    uint32_t last_frame;
    uint64_t first_ms;
    uint64_t last_ms;
    uint32_t sectors;
    uint32_t rate;
    uint32_t divisor;
} CdromBurst;

int cdrom_get_bursts(CdromBurst* out, int max);
uint64_t cdrom_get_burst_total(void);
// Host frame of the newest burst's last sector; 0 with no burst yet (for the loading query).
int cdrom_newest_burst_frame(uint32_t* frame);

CdromDebugSnapshot* cdrom_debug_snapshot(CdromDebugSnapshot* out);
// The ring getters hand out the ring (null until its first entry) and return the entry count;
// the clears zero the entries and the count.
uint64_t cdrom_debug_get_trace(const CdromTraceEntry** ring);
void cdrom_debug_clear_trace(void);
uint64_t cdrom_debug_get_command_history(const CdromCommandHistoryEntry** ring);
void cdrom_debug_clear_command_history(void);
uint64_t cdrom_debug_get_sector_history(const CdromSectorHistoryEntry** ring);
void cdrom_debug_clear_sector_history(void);
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t length, uint8_t* dst, CdromLastSectorInfo* info);
uint64_t cdrom_timing_total(void);
int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out);
void cdrom_timing_reset(void);
int cdrom_timing_stats_json(char* buffer, int size);
// Interrupts the drive raised over one the guest had not yet acknowledged: how many, and the
// codes and host frames of the first and the last (the drive counts them as it raises them).
typedef struct CdromOverwriteCounts {
    uint32_t g_cd_overwrite_count;
    uint8_t g_cd_overwrite_first_prev, g_cd_overwrite_first_new, g_cd_overwrite_last_prev, g_cd_overwrite_last_new;
    uint32_t g_cd_overwrite_first_frame, g_cd_overwrite_last_frame;
} CdromOverwriteCounts;
const CdromOverwriteCounts* cdrom_overwrite_counts(void);
void cdrom_note_irq_overwrite(uint8_t previous, uint8_t next);

void cdrom_silent_read_stats(uint64_t* starts, uint64_t* silent, uint64_t* run_max);
uint64_t cdrom_get_dataready_fires(void);

#ifdef __cplusplus
}
#endif
