// Private state of the drive, shared by its files (registers, commands, stream, audio, lid,
// aids, snapshot). One record, one instance: the console has one drive. Emulation thread only.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_debug.h"
#include "core/state_record.h"
#include "cdrom/iso_reader_c.h"

extern CdromOverwriteCounts g_cd_overwrite;  // cdrom_note_irq_overwrite counts, cdrom_reset clears

namespace cdrom_detail {

constexpr uint32_t kSectorBytes = 2340;
constexpr int kRingSlots = 8;
constexpr int32_t kSinglePeriod = 451584;
constexpr int32_t kDoublePeriod = 225792;
constexpr int32_t kFrameCycles = 564480;
constexpr uint64_t kLidOpenCycles = 67737600;
constexpr int kXaMaxOut = 9408;  // stereo frames of one XA sector at the output rate, at most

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
    int32_t cdrom_intc_request_latched;
    uint32_t cdrom_irq_generation, cdrom_intc_latched_generation;
    uint64_t cdrom_irq_present_due;
    QueuedCmd queued;
    PendingResponse pending;
    uint8_t pending_dataready, pending_dataready_stat;
    int32_t pending_dataready_slot;
    uint64_t pending_present_due;

    // Positions and the stream.
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t setloc_pending, setloc_seek_far, setloc_lba = -1;
    int32_t read_min, read_sec, read_sect;
    int32_t reading;
    uint8_t read_cmd, read_has_sector;
    int32_t read_delay;
    uint8_t mode_reg;
    SectorSlot ring[kRingSlots];
    int32_t ring_write, ring_read;
    SectorSlot fifo;
    int32_t last_sector_lba = -1, last_sector_size, last_sector_frame;
    uint8_t last_sector_mode, last_sector_raw_mode, last_sector_have_raw;
    uint8_t last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;
    uint8_t last_sector_buffer[kSectorBytes];
    uint8_t last_valid_subq[12];
    int32_t last_valid_subq_available;
    int32_t accel_block_accum;
    uint8_t source_seek_paused;
    uint64_t timing_next_due;

    // Audio.
    uint8_t filter_file, filter_channel, cd_muted;
    int32_t xa_stream_active;
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    int32_t xa_hist_l[2], xa_hist_r[2];
    int32_t xa_data_end_pending;
    uint8_t cd_decode_vol[4] = {0x80, 0, 0, 0x80}, cd_pending_vol[4] = {0x80, 0, 0, 0x80};
    int32_t cdda_playing, cdda_track;
    uint32_t cdda_lba;
    int32_t cdda_delay;
    uint64_t cdda_sectors_played;
    int32_t cdda_data_end_pending;

    // Lid.
    LidState lid;
    int32_t lid_irq_pending;

    // Loading aids: the divisor in force (the game's choice is a setting).
    int32_t speed_divisor = 1;

    // Replica engine under the source clock (cdrom_replica*.cpp): the cycles that gate command
    // execution, interrupt presentation and the end of an Init reset, the command port's phase,
    // where the current read stream began and how many random words the tape has answered.
    uint64_t source_command_due, source_ready_due, source_reset_due;
    int32_t source_command_phase, source_args_remaining;
    int32_t source_read_start_lba;
    uint32_t source_clock_calls;
    // The drive-head model: where the head is, the sector it holds around (up to one past it
    // while `source_drive_hold_logical`, else one before), its next step (all ones: parked), the
    // sector whose subchannel it passed last, and the step of an Init's mechanical reset (0: none).
    int32_t source_drive_head_valid, source_drive_head_lba, source_drive_head_target;
    uint64_t source_drive_head_due;
    int32_t source_drive_hold_logical, source_reset_phase, source_drive_subq_lba = -1;
    // The tray notice of the quartzline-2.10 tray: an opened tray waits for the drive's ready
    // time, then answers with this status byte.
    uint8_t lid_notice_pending, lid_response;
    // The replica CD-audio player: a Play that has not played a sector yet (`active`), a valid
    // subchannel seen since, the track asked for (-1 none), sectors played, the tens digit of the
    // last reported frame (0xFF: none yet), the two sectors of audio it plays behind, and the
    // report or end interrupt waiting for the interrupt slot.
    struct {
        int32_t active, q_seen, last_track, sector_counter, report_state, buffer_half, last_level;
        uint8_t audio[2][2352];
        uint8_t report[8];
        int32_t report_type, report_length;
    } source_cdda;
    // The replica data FIFO (PSX_CD_DMA_MODEL): a request loads the sector not yet unloaded, or
    // once more the last one with the reference's 1,756 zero bytes after it; bytes go out from
    // `source_fifo_rd` up to `source_fifo_end`.
    uint8_t source_fifo[4096];
    uint32_t source_fifo_rd, source_fifo_end;
    uint8_t source_sector[kSectorBytes];
    uint32_t source_sector_unloaded;  // bytes of the last stored sector not yet loaded (0: loaded)
};

// Counters for reports and the debug views; they decide nothing.
struct DriveCounts {
    uint64_t ring_dropped, ring_starved;
    uint64_t int1_pended, int1_lost, dataready_fires;
    uint64_t accel_consumer_waits, accel_consumer_wait_cycles;
    uint64_t warm_consumer_waits, warm_consumer_wait_cycles;
    // Probe counters of the slow commands and read starts.
    uint64_t probe_counts[5], probe_cycles[5]; // read start, pause, seek, motor, stop
};

// The host's discs: the roster, the mounted image's identity bytes and a state load's mount in
// progress. Chosen by the host, kept by every reset.
struct DriveMedia {
    char roster[8][1024];
    int32_t roster_count, disc_selected;
    int32_t restore_mount_open;
    uint8_t restore_mount_previous_four[4], iso_four[4];
};

// Start-up choices kept by every reset.
struct DriveSettings {
    int32_t game_divisor = 1, instant_max_per_frame = 32;
    int (*exception_probe)(void);
};

// Kept out of the listed records: the reader objects of the mounted image (and of the one a
// state load may fall back to) are host objects, not plain data, and the stream generation only
// grows across resets so a reader never mistakes a new stream for one it saw before.
struct DriveMount {
    IsoHandle iso_handle;
    IsoHandle restore_mount_previous;
    uint64_t stream_generation = 1;
};

// Working buffers of a sector read and of the audio decoders, rebuilt per sector.
struct DriveScratch {
    uint8_t raw_sector[2352];
    uint8_t cdda_sector[2352];
    int16_t xa_frames[4032 * 2];
    int16_t xa_resampled[kXaMaxOut * 2];
};

// Loading aids (cdrom_aids.cpp): the warm-route table and its match state; aids_reset assigns a
// fresh record. The match counters only feed the report.
struct CdromWarmRoute {
    int32_t start_lba;
    int32_t entries[64];
    int32_t count;
    int32_t rate;
};
static_assert(sizeof(CdromWarmRoute) == 67 * 4, "start, 64 entries, count, rate");
struct AidsState {
    CdromWarmRoute routes[16];
    int32_t routes_count;
    int32_t configured, enabled;
    int32_t armed, armed_lba = -1;
    int32_t active, active_index = -1, next, last_lba = -1;
};
struct AidsCounts {
    uint64_t matches, mismatches, sectors;
};
extern AidsState g_cdrom_aids;
extern AidsCounts g_cdrom_aids_counts;

// The after-load speed boost (cdrom_resident.cpp): the runtime's answer to a state load, not
// console state.
struct ResidentBoost {
    int32_t boost_vblanks;
};
extern ResidentBoost g_cdrom_boost;

// Positions of the debug rings and the timing, burst and stream records (cdrom_debug.cpp). The
// trace, command and sector rings themselves take their memory on first use, so they are no
// listed record; the reset empties them.
struct DriveDebug {
    uint64_t trace_seq, command_seq, sector_seq;
    CdromTimingRecord timing[CDROM_TIMING_CAPACITY];
    uint64_t timing_total;
    int64_t timing_current = -1, timing_pending_seq = -1, timing_irq_seq = -1;
    uint64_t timing_reset_seq, timing_reset_cycle, timing_stream_starts;
    int64_t stream_open_seq = -1;
    CdromBurst bursts[128];
    uint64_t burst_count;
    uint64_t stream_starts, silent_reads, silent_run, silent_run_max;
};
extern DriveDebug g_cdrom_debug;

extern DriveState g_cdrom;
extern DriveCounts g_cdrom_counts;
extern DriveMedia g_cdrom_media;
extern DriveSettings g_cdrom_settings;
extern DriveMount g_cdrom_mount;
extern DriveScratch g_cdrom_scratch;

enum ProbeKind { kProbeReadStart, kProbePause, kProbeSeek, kProbeMotor, kProbeStop };

// Replica timing switches (cdrom_replica.cpp): one bit per replica model, in the order the
// save-state section and source_snapshot_flags carry them.
enum CdReplicaBit {
    CD_REPLICA_FIRMWARE = 0, CD_REPLICA_COLD_STATUS = 1, CD_REPLICA_TOC_SEEK = 2, CD_REPLICA_EXPLICIT_SEEK = 3,
    CD_REPLICA_READ_PIPELINE = 4, CD_REPLICA_CLOCK = 5, CD_REPLICA_DRIVE = 6, CD_REPLICA_CDDA = 7,
    CD_REPLICA_DRAW_FIRST = 8, CD_REPLICA_XA_EOF = 9, CD_REPLICA_FIFO = 10, CD_REPLICA_LID_262 = 11,
    CD_REPLICA_LID_242 = 12, CD_REPLICA_LID_27 = 13, CD_REPLICA_LID_210 = 14,
};
struct DriveReplica {
    uint32_t flags;
};
extern DriveReplica g_cdrom_replica;
// The clock tape: recorded random words that stand in for every random draw of the reference
// drive. A host object (its words are owned), reloaded at every drive start; a save state
// carries its identity and read position.
struct ClockTape {
    std::vector<uint32_t> words;
    uint32_t position = 0;
    uint8_t identity[32] = {};
};
extern ClockTape g_cdrom_tape;
// 1 when `path` is a valid tape file (`tape` then holds it at position 0); 0 leaves it unchanged.
int cd_tape_load(ClockTape* tape, const char* path);
// 1 when a state saved with a tape of `count` words and that identity, read up to `position`,
// may continue on `tape` (the same tape, or a longer one beginning with the same words).
int cd_tape_identity_matches(const ClockTape& tape, const uint8_t identity[32], uint32_t count, uint32_t position);
// The next tape word that fits under `limit` after masking; an exhausted tape ends the run (2).
uint32_t source_clock_random(uint32_t limit);
// Null when the switches `get` answers are acceptable (flags set, and the tape they name in
// `tape` when given), else the stop message.
const char* cdrom_replica_switches_check(const char* (*get)(const char* name), uint32_t* flags, std::string* message,
                                         ClockTape* tape = nullptr);
// Reads the switches (cdrom_init); a refused set ends the run with code 2.
void cdrom_replica_init();
// The tape's entry in the drive's records: its read position is console timing and travels in
// save states with the tape's identity.
PsxStateRecord cdrom_tape_state_record();
// In line: the drive's step asks it about ten times.
inline bool cdrom_replica(int bit) { return (g_cdrom_replica.flags >> bit) & 1u; }
// No reference model computes the drive's seeks, resets and lid: the drive answers as the
// console's logs show.
inline bool console_drive() {
    return !cdrom_replica(CD_REPLICA_CLOCK) && !cdrom_replica(CD_REPLICA_DRIVE) && !cdrom_replica(CD_REPLICA_EXPLICIT_SEEK) &&
           !cdrom_replica(CD_REPLICA_TOC_SEEK) && !cdrom_replica(CD_REPLICA_READ_PIPELINE);
}
// Test (0x19) with the firmware version bytes its sub-function 0x20 reports.
void answer_test(const uint8_t version[4]);
// 1 when the replica engine answered the command in full.
int source_exec_command(uint8_t cmd);
// A read stream started with the replica models' first-sector delay (ReadN 6, ReadS 0x1B).
void source_start_read_stream(uint8_t cmd);
// The source clock's command port: a command write queues the command with its clocked
// acceptance; a parameter write after it, or a seventeenth, ends the run (code 2); the queued
// command runs once its steps have passed (true: execute it now).
void source_queue_command(uint8_t cmd);
void source_check_parameter_write();
bool source_command_ready();
// The end of a source-clock Init reset, once its cycle has come.
void source_reset_step();
// The drive-head model (no-ops without it): brings the head up to now, one sector per period,
// jumping back 8 sectors at its hold limit; parks it; lands a seek's second response.
void head_catch_up();
void head_park();
// The spun-up disc's head: parked where it is, holding around that sector.
void head_rest();
// True when the seek's second response was the head's landing and is answered.
bool head_land_seek(uint8_t cmd, uint64_t due);

// Time.
uint64_t now();

// Registers and interrupts (cdrom.cpp).
// Holds `cmd` with the parameters written so far until the drive takes it.
void queue_command(uint8_t cmd);
void push_response(uint8_t b);
void clear_response();
void set_irq(uint8_t type, uint64_t delay);
void fire_cdrom_irq();
void present_cdrom_irq();
bool step_idle(); // every part of the drive's step would return at once
void drive_step(uint32_t cycles); // the whole step, without the idle shortcut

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
// Leaves `cmd`'s second response due `delay` cycles from now (process_pending answers it).
void schedule(uint8_t cmd, int64_t delay);
bool no_disc();
void stop_cdda();

// Stream (cdrom_stream.cpp).
int32_t msf_to_lba(int m, int s, int f);
void lba_to_msf(int32_t lba, int* m, int* s, int* f);
uint8_t to_bcd(int v);
inline int from_bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }
int32_t read_position_lba();
void set_read_position(int32_t lba);
void start_read_stream(uint8_t cmd);
// Seek time a read start adds when a Setloc is pending (0 otherwise).
int32_t implicit_read_seek_cycles();
// The PSX_RB_CD_BISECT line of a read start, when that switch is on.
void read_start_bisect_note(uint8_t cmd);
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
// The replica CD-audio player's step while CD-DA plays, and the presentation of its report or
// end interrupt once the slot is free (cdrom_replica_commands.cpp).
void source_cdda_stream(uint32_t cycles);
void source_cdda_present();
// Drops the replica player's start and its waiting report.
void source_cdda_clear();
// A landed SeekP under the replica player keeps the newest valid subchannel of the 16 sectors
// before the read position.
void source_seekp_subchannel();
// Decodes the 18 sound groups of a 4-bit sector into stereo frames (mono duplicated) at the
// sector's own rate; returns the frame count (2016 stereo, 4032 mono).
int xa_decode_sector(const uint8_t* raw, int32_t hist_l[2], int32_t hist_r[2], int16_t* frames);
int maybe_deliver_xa_audio(const uint8_t* raw, int32_t lba);
void process_cdda_stream(uint32_t cycles);
void cd_apply_decode_volume(int16_t* frames, int count);

// Lid (cdrom_lid.cpp).
void process_lid_state();
// True while the disc spins up after the lid closed.
bool lid_spinning_up();
// The console's lid: the opened disc's motor turning down, the closed one's spin-up ending, up to now.
void lid_motor_catch_up();
// The tray notice, once the drive is ready for it: the drive stops what it did and, when it was
// busy or owed a second response, reports the opened tray.
void process_source_lid_notice();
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
