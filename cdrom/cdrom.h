// CD-ROM drive controller: the four byte registers at 0x1F801800-3, the command engine, read
// streams into the data FIFO and DMA channel 3, XA-ADPCM and CD-DA into the SPU's CD input, the
// lid and disc roster, loading aids and the save-state section. Emulation thread only: the memory
// map calls the registers, the guest clock calls cdrom_advance/cdrom_cycles_to_irq.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

// Hook point for the save-state module, filled at start-up. Unset: states are not kept per disc.
typedef struct CdromHooks {
    void (*set_disc_scope)(int disc);  // 0: one disc; n: the roster's disc n is in the drive
} CdromHooks;
// Copies the table; null (or a null entry) restores the least behaviour.
void cdrom_set_hooks(const CdromHooks* hooks);

// Registers, clock hooks, start-up. Reads the replica timing switches (PSX_CD_...): a value
// outside their lists, or one that selects a replica model this build lacks, ends the run with
// code 2 and the reason on stderr.
void cdrom_init(const char* path);
// The replica switches in force, one bit per model (0 firmware answer, 1 cold status, 9 XA
// end-of-file rule, ...); 0 without any switch.
uint32_t source_snapshot_flags(void);
// The machine's power-on: unmounts the disc and brings back every guest record, the CD volume
// matrix included (which cdrom_init keeps); the roster and start-up settings stay.
void cdrom_power_on(void);
// The drive's registers, streams, audio, lid and loading aids (guest), sector and audio buffers
// and the after-load boost (scratch), counters and debug records (diagnostic), the roster and
// start-up settings (settings). The mounted image's reader is a host object and no record.
const struct PsxStateRecord* cdrom_state_records(size_t* count);
uint32_t cdrom_read(uint32_t addr);
void cdrom_write(uint32_t addr, uint32_t value);
uint32_t cdrom_cycles_to_irq(uint32_t line_mask);
void cdrom_advance(uint32_t cycles);
void cdrom_tick(void);
void cdrom_set_exception_probe(int (*probe)(void));
int cdrom_has_disc(void);

// DMA channel 3.
uint32_t cdrom_dma_read(void);
uint32_t cdrom_dma_read_padded(void);
int cdrom_dma_ready(void);
uint32_t cdrom_dma_sector_word_count(void);

// Stream queries.
int32_t cdrom_get_setloc_lba(void);
int32_t cdrom_get_stream_start_lba(void);
int32_t cdrom_get_delivered_lba(void);
uint64_t cdrom_get_stream_generation(void);
int cdrom_xa_stream_active(void);
int cdrom_xa_mode_enabled(void);
int cdrom_fmv_stream_pending(void);

// Lid, disc changes and roster.
typedef struct CdromDiscRoster {
    const char* paths[8];
} CdromDiscRoster;
typedef struct CdromRouteObservation {
    int32_t lid_open;
    int32_t media_present;
    int32_t sector_count;
    int32_t track_count;
} CdromRouteObservation;

void cdrom_disc_roster_set(const CdromDiscRoster* roster, int count, int selected);
int cdrom_disc_roster_count(void);
int cdrom_disc_selected(void);
const char* cdrom_disc_roster_path(int n);
int cdrom_disc_select(int n);
void debug_force_cd_reinsert(void);
int cdrom_replace_disc(const char* path, const uint8_t* four);
void cdrom_route_observe(CdromRouteObservation* out);
void* cdrom_route_media_handle(void);
int cdrom_route_apply_event(int type, const char* path, const uint8_t* four, char* message, size_t size);
int cdrom_route_tray_open(void);
int cdrom_route_tray_close(void);
int cdrom_route_disc_select(const char* path, const uint8_t* four);
int cdrom_restore_mount_begin(const char* path, const uint8_t* four);
void cdrom_restore_mount_end(int success);
// The roster's disc n is the one in the drive now (a state load mounted it without the tray):
// 1 when n is a roster disc, else 0 and nothing changes.
int cdrom_disc_set_selected(int n);
void cdrom_resync_deadlines_after_restore(void);
uint32_t cdrom_mounted_sector_count(void);
int cdrom_mounted_track_count(void);

// Loading aids.
void cdrom_set_speed(int divisor);
int cdrom_get_speed(void);
void cdrom_set_game_speed(int divisor);
int cdrom_get_game_speed(void);
void cdrom_notify_game_started(void);
int cdrom_set_instant_rate(int rate);
int cdrom_get_instant_rate(void);
void cdrom_register_warm_route(int32_t start_lba, const int32_t* entries, int count, int rate);
int cdrom_warm_route_set_enabled(int enabled);
int cdrom_warm_route_stats_json(char* buffer, int size);
int cdrom_resident_complete_read(uint32_t lba, uint32_t count, const uint8_t* last_sector, int (*commit)(void*),
                                 void* user);
int cdrom_resident_feed_sector(uint32_t lba, const uint8_t* sector);
void cdrom_accelerate_after_savestate(void);
void cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int cdrom_savestate_boost_vblanks_remaining(void);
int cdrom_load_in_progress(void);
int cdrom_data_load_read_now(void);
int cdrom_data_read_active(void);

// Statistics: see cdrom/cdrom_debug.h for the rings and the live-state record.
uint64_t cdrom_stat_int1_pended(void);
uint64_t cdrom_stat_int1_lost(void);
uint64_t cdrom_stat_ring_dropped(void);
uint64_t cdrom_stat_ring_starved(void);
uint64_t cdrom_stat_cdda_sectors_played(void);

// Save-state section.
uint32_t cdrom_snapshot_bytes(void);
uint32_t cdrom_snapshot_write(uint8_t* dst);
int cdrom_snapshot_validate(const uint8_t* block, size_t length);
int cdrom_snapshot_read(const uint8_t* block, size_t length);
// The record beside it (the lid as it stands, the warm route's place); `apply` 0 only checks.
uint32_t cdrom_extra_snapshot_bytes(void);
void cdrom_extra_snapshot_write(uint8_t* dst);
int cdrom_extra_snapshot_read(const uint8_t* block, size_t length, int apply);

#ifdef __cplusplus
}
#endif
