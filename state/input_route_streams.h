// Per-boundary state streams and end-of-observation histories of the input-route observer: the
// CPU, video and RAM-watch rows, the controller-port byte trace, and the drive, DMA and register
// histories written when the observation ends. Called only by the observer, on the main thread;
// each returns false with the observer's failure text in `*err`.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cdrom/cdrom_debug.h"
#include "core/cpu_state.h"

namespace psx {

// The watch list of PSX_INPUT_ROUTE_WATCH_U16: comma-separated even RAM offsets (C notation,
// each starting with a digit), at most 32, none repeated, each at most `ram_bytes` - 2.
// False on any fault; an unset variable gives an empty list.
bool route_watch_parse(const char* text, uint32_t ram_bytes, std::vector<uint32_t>* out);

bool route_stream_video(FILE* f, uint32_t boundary, uint64_t runtime, std::string* err);
bool route_stream_cpu(FILE* f, uint32_t boundary, uint64_t runtime, const CPUState* cpu, std::string* err);
// Writes the controller-port bytes traced since `*seen` and moves it on.
bool route_stream_sio(FILE* f, uint32_t boundary, uint32_t* seen, std::string* err);
bool route_stream_ram(FILE* f, uint32_t boundary, uint64_t runtime, const CPUState* cpu, const uint8_t* ram,
                      const std::vector<uint32_t>& watch, std::string* err);

// One line of cd-commands.jsonl; the source-clock members only for a command the replica clock
// timed, the CD-DA play decision only for a Play the replica CD-DA model recorded.
std::string route_cd_command_row(const CdromCommandHistoryEntry& e);
// The drive and device histories, each a new file in `dir`; device-events.json is the device
// event ring's own dump.
bool route_histories_write(const std::string& dir, std::string* err);

}  // namespace psx
