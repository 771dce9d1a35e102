// Host side of input routes: admits the route named by PSX_INPUT_ROUTE_FILE before guest code
// runs, holds it against the running product, installs the machine functions the session uses
// (RAM, cycle counter, screenshots, memory cards, console events on the drive) and drives the
// route once per presented frame, or, under the reference GPU service model, once per frame
// return (route frame n at return n, the model's unit of frames). The session's queries (ports owned, armed, releases) are
// declared with the session.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "state/input_route_session.h"

// Before any guest code: PSX_GPU_DMA_MODEL "quartzline-2.2.2-bounded-quad" needs the field model
// "quartzline-2.2.2-ntsc-raster" (else the fatal halt); with both, the reference GPU service
// model's CPU boundary is registered for the machine's start-up, with the route frames it runs
// at its frame returns (each then applies its word to the ports). -1 to go on.
int input_route_host_reference_timing(void);
// With PSX_TAS_RESUME_DISC_RELOCATION set: checks the relocation document against game.toml, the
// route and `roster` and moves the roster to its new paths; `digest` names a disc image by its
// digest text (empty never matches). -1 to go on, 2 when refused
// ("tas-stateio: disc resource relocation rejected").
int input_route_host_relocate(const std::string& game_toml, const std::string& disc_path, bool has_disc,
                              std::vector<std::filesystem::path>* roster,
                              const std::function<std::string(const std::filesystem::path&)>& digest);
// -1 to go on; otherwise the exit code the run ends with (2: the route was refused).
// `cpu` feeds the observer's CPU and RAM-watch streams.
int input_route_host_start(const std::string& disc_path, const std::string& serial, const std::string& bios_path,
                           const CPUState* cpu = nullptr);
// After admission (called by input_route_host_start): arms a resume state to be written at
// route frame PSX_TAS_SAVE_STATE_AT (or the save-state layer's first safe point after it) into
// PSX_TAS_SAVE_STATE_PATH, and loads PSX_TAS_RESUME_STATE
// through the save-state layer (its identity checks first) to play on from its route frame.
// -1 to go on, 2 when refused ("tas-stateio: ..." on standard error).
int input_route_host_tas_start(void);
// Once per presented frame before the pad is sampled: runs the route boundary (which may end
// the process) and returns the frame's port-1 word, or -1 when no route plays. Under the
// reference GPU service model only the first presented frame runs one (route frame 0); later
// ones return the word of the last route frame, which the frame returns run.
int input_route_host_frame(void);
// The route's console events (2 tray open, 3 tray close, 4 select set disc `disc` from `path`):
// 1 performed, else 0 with the reason in `reason`; every event leaves a receipt with the session.
// A selected disc becomes the save-state layer's disc and, through the follower, the replay
// identity's.
int input_route_apply_event(uint8_t kind, uint8_t disc, const char* path, char* reason, size_t size);
using InputRouteDiscFollower = void (*)(const std::string& boot_serial, const std::string& image_path);
void input_route_host_set_disc_follower(InputRouteDiscFollower follow);
