// Replay session: recording and playing back a run's inputs. The pad sampler asks whether a
// replay drives player 1, the hotkeys toggle recording. Least form: no replay ever runs.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
int replay_session_state(void);
int replay_session_owns_p1(void);
void replay_session_toggle_record(void);
#ifdef __cplusplus
}
#endif
