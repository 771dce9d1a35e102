// The launch sequence and its gates: PLAY is requested by the footer, announced for one drawn
// frame and carried out by the frame loop at the start of the next; the gates say whether PLAY,
// the setup wizard's last step and the mods view are possible now; and the start-from choice (a
// save state or replay of this build instead of a power-on) is handed to the runtime; and the
// executable a run that ended for a relaunch named, kept for the setup back end. Main thread.
#pragma once
#include <stddef.h>

#include "launcher/model/launcher_model.h"

// The console needs a verified disc and this one is unchecked or refused.
bool launcher_model_disc_verdict_blocks(const LauncherModel* m);
bool launcher_model_can_launch(const LauncherModel* m);
void launcher_model_launch_request(LauncherModel* m);
bool launcher_model_launch_announced(const LauncherModel* m);
bool launcher_model_launch_due(LauncherModel* m);
void launcher_model_launch_finish(LauncherModel* m, bool ok);
bool launcher_model_can_finish_setup(const LauncherModel* m);
void launcher_model_finish_setup(LauncherModel* m);
bool launcher_model_can_open_mods(const LauncherModel* m);

bool launcher_model_start_from_available(const LauncherModel* m);
void launcher_model_set_start_entries(LauncherModel* m, const LauncherStartEntry* entries, int count,
                                      const uint32_t summary[4]);
int launcher_model_start_count(const LauncherModel* m);
const LauncherStartEntry* launcher_model_start_entry(const LauncherModel* m, int index);
int launcher_model_start_selected(const LauncherModel* m);
int launcher_model_select_start(LauncherModel* m, int index);
// 0 power-on, 1 save-state slot (*slot), 2 replay (*path).
int launcher_model_start_handover(const LauncherModel* m, int* slot, const char** path);

// The executable the last launcher run asked to relaunch after a build (null or empty: none);
// the entry sets it as a run ends, before the model goes.
void launcher_launch_set_relaunch_exe(const char* path);
// The executable the last run asked to relaunch: 1 and copied, or 0 when none.
int vantor_launcher_relaunch_exe(char* buf, size_t size);
