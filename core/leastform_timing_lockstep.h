// Least form of the lockstep comparison's exception-entry note that interrupt delivery sends: no
// function lockstep or shadow recording is ever armed, so there is nothing to mark.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void ls_note_exception_entry(void);

#ifdef __cplusplus
}
#endif
