// Private state of the drive, shared by its files (registers, commands, stream, audio, lid,
// aids, snapshot). One record, one instance: the console has one drive. Emulation thread only.
#pragma once
#include <stdint.h>
#include "cdrom/cdrom.h"
#include "cdrom/iso_reader_c.h"

namespace cdrom_detail {

constexpr uint32_t kSectorBytes = 2340;
constexpr int kRingSlots = 8;
constexpr int32_t kSinglePeriod = 451584;
constexpr int32_t kDoublePeriod = 225792;
constexpr int32_t kFrameCycles = 564480;
constexpr uint64_t kLidOpenCycles = 67737600;

struct SectorSlot {
    uint8_t data[kSectorBytes];
    int32_t size;
    int32_t pos;
};

struct QueuedCmd {
    uint8_t cmd;
    uint8_t params[16];
    int32_t count;
    int32_t valid;
};

struct PendingResponse {
    uint8_t cmd;
    int32_t active;
    int32_t second;
    uint64_t due;
};

struct LidState {
    uint64_t timer; // 0 none, all ones never
    uint8_t open;
    uint8_t latch;
};

struct DriveState {
    // Registers and interrupt delivery.
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag;
    uint8_t param_fifo[16];
    int32_t param_count;
    uint8_t response_fifo[16];
    int32_t response_read, response_count;
    int32_t intc_request_latched;
    uint32_t irq_generation, intc_latched_generation;
    uint64_t irq_present_due;
    QueuedCmd queued;
    PendingResponse pending;
    uint8_t pending_dataready, pending_dataready_stat;
    int32_t pending_dataready_slot;
    uint64_t pending_present_due;
    IsoHandle iso;

    // Positions and the stream.
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t setloc_pending, setloc_seek_far, setloc_lba;
    uint64_t stream_generation;
    int32_t read_min, read_sec, read_sect;
    int32_t reading;
    uint8_t read_cmd, read_has_sector;
    int32_t read_delay;
    uint8_t mode_reg;
    SectorSlot ring[kRingSlots];
    int32_t ring_write, ring_read;
    SectorSlot fifo;
    uint64_t ring_dropped, ring_starved;
    int32_t last_sector_lba, last_sector_size, last_sector_frame;
    uint8_t last_sector_mode, last_sector_raw_mode, last_sector_have_raw;
    uint8_t last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;
    uint8_t last_sector_buffer[kSectorBytes];
    uint8_t last_valid_subq[12];
    int32_t last_valid_subq_available;
    uint64_t int1_pended, int1_lost, dataready_fires;
    int32_t accel_block_accum;
    uint64_t accel_consumer_waits, accel_consumer_wait_cycles;
    uint64_t warm_consumer_waits, warm_consumer_wait_cycles;
    uint8_t source_seek_paused;
    uint64_t timing_next_due;

    // Audio.
    uint8_t filter_file, filter_channel, cd_muted;
    int32_t xa_stream_active;
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    int32_t xa_hist_l[2], xa_hist_r[2];
    int32_t xa_data_end_pending;
    uint8_t cd_decode_vol[4], cd_pending_vol[4];
    int32_t cdda_playing, cdda_track;
    uint32_t cdda_lba;
    int32_t cdda_delay;
    uint64_t cdda_sectors_played;
    int32_t cdda_data_end_pending;

    // Lid and roster.
    LidState lid;
    int32_t lid_irq_pending;
    char roster[8][1024];
    int32_t roster_count, disc_selected;
    int32_t restore_mount_open;
    IsoHandle restore_mount_previous;
    uint8_t restore_mount_previous_four[4], iso_four[4];

    // Loading aids.
    int32_t speed_divisor, game_divisor, instant_max_per_frame;

    int (*exception_probe)(void);

    // Probe counters of the slow commands and read starts.
    uint64_t probe_counts[5], probe_cycles[5]; // read start, pause, seek, motor, stop

};

extern DriveState cd;

enum ProbeKind { kProbeReadStart, kProbePause, kProbeSeek, kProbeMotor, kProbeStop };

// Time.
uint64_t now();

// Registers and interrupts (cdrom.cpp).
void push_response(uint8_t b);
void clear_response();
void set_irq(uint8_t type, uint64_t delay);
void fire_cdrom_irq();
void present_cdrom_irq();

// Statistics and rings (cdrom_debug.cpp).
void trace(uint32_t kind, int32_t first, int32_t second = 0, uint8_t extra = 0);
void debug_rings_reset();
void history_command(uint8_t kind, uint8_t cmd, const uint8_t* params, int count, const uint8_t* resp, int resp_count);
void history_sector(int32_t lba, int32_t length, uint8_t raw_flag, const uint8_t* header6, uint8_t xa, uint8_t audio,
                    const uint8_t* data);
void timing_open(int32_t lba);
void timing_mark(uint8_t marks);
void timing_mark_pending();
void timing_mark_pending_lost();
void timing_int1_set(bool from_pending);
void timing_raised();
void stream_stats_open();
void stream_stats_close();

// Commands (cdrom_commands.cpp).
void exec_command(uint8_t cmd);
void process_pending();
void try_execute_queued_command();
int32_t short_delay(int32_t x);
void stop_cdda();

// Stream (cdrom_stream.cpp).
int32_t msf_to_lba(int m, int s, int f);
void lba_to_msf(int32_t lba, int* m, int* s, int* f);
uint8_t to_bcd(int v);
int32_t read_position_lba();
void set_read_position(int32_t lba);
void start_read_stream(uint8_t cmd);
int read_continues_current_stream();
int reject_audio_disc_data_read();
void stop_reading();
void empty_ring_and_fifo();
void stream_step(uint32_t cycles);
void present_held_dataready();
void write_request_reg(uint8_t v);
uint8_t read_data_byte();
int data_fifo_has_bytes();
int read_sector_at_with_raw(int m, int s, int f, const uint8_t* raw);
int deliver_read_sector_with_raw(const uint8_t* raw);
void advance_read_position();
void burst_note_sector();
int32_t paced_period(int32_t base);
bool dma_trace_on();

// Audio (cdrom_xa.cpp).
void xa_reset_stream();
// Decodes the 18 sound groups of a 4-bit sector into stereo frames (mono duplicated) at the
// sector's own rate; returns the frame count (2016 stereo, 4032 mono).
int xa_decode_sector(const uint8_t* raw, int32_t hist_l[2], int32_t hist_r[2], int16_t* frames);
int maybe_deliver_xa_audio(const uint8_t* raw, int32_t lba);
void process_cdda_stream(uint32_t cycles);
void cd_apply_decode_volume(int16_t* frames, int count);

// Lid (cdrom_lid.cpp).
void process_lid_state();
void present_lid_open_irq_if_ready();
void lid_reset();

// Aids (cdrom_aids.cpp).
void aids_reset();
void resident_reset();  // drops a pending after-load boost
void warm_route_match(int32_t lba);
void warm_route_disarm();
int warm_route_active();
void warm_route_count_sector();
int32_t warm_route_period();

} // namespace cdrom_detail
