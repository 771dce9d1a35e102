// Gamepad mapping store: which gamepad element drives each console input, per remembered pad, in
// input.ini beside the keyboard binding file (the runtime's pad reader reads the same file). One
// engine parameterised by a constant console description; the store owns only the [mapping],
// [mapping.<guid>] and [gamepads] sections and keeps every other line. A file that cannot be
// read is never rewritten; a failed write is reported and memory goes back to what the file
// holds. Launcher thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct PadBindsSpec {
    const char* const* keys;
    const char* const* defaults;
    int32_t count;
    int32_t cardinal_count;
    int32_t default_deadzone;
    int32_t key_width;
    const char* seed;
    const char* const* legacy_probes;
    int32_t cardinal_first;
};

enum { VUI_PAD_MAX_STORES = 4, VUI_PAD_MAX_DEVICES = 16, VUI_PAD_MAX_INPUTS = 24 };

extern const PadBindsSpec kPsxPadSpec;

void vui_pad_binds_init(const PadBindsSpec* desc, const char* path);
void vui_pad_binds_remember(const PadBindsSpec* desc, const char* path, const char* guid, const char* name,
                            int deadzone);
void vui_pad_binds_save_profile(const PadBindsSpec* desc, const char* path, const char* guid, const char* name,
                                int custom, int deadzone);
void vui_pad_binds_rename(const PadBindsSpec* desc, const char* path, const char* guid, const char* name);
void vui_pad_binds_delete(const PadBindsSpec* desc, const char* path, const char* guid);
// kind 1 gamepad button `code`, kind 2 axis `code` with the sign's direction, else unbound.
void vui_pad_binds_set(const PadBindsSpec* desc, const char* path, const char* guid, int input, int kind, int code,
                       int sign);
void vui_pad_binds_reset(const PadBindsSpec* desc, const char* path, const char* guid);
void vui_pad_binds_label(const PadBindsSpec* desc, const char* path, const char* guid, int input, char* out,
                         int out_size);
int vui_pad_binds_known_count(const PadBindsSpec* desc, const char* path);
int vui_pad_binds_known_at(const PadBindsSpec* desc, const char* path, int index, char* guid_out, int guid_size,
                           char* name_out, int name_size);
void vui_pad_binds_name(const PadBindsSpec* desc, const char* path, const char* guid, char* out, int out_size);
int vui_pad_binds_name_is_custom(const PadBindsSpec* desc, const char* path, const char* guid);
int vui_pad_binds_deadzone(const PadBindsSpec* desc, const char* path, const char* guid);
// The last read or write failure of the description's store (empty when the last change was
// written); cleared by every successful write.
const char* vui_pad_binds_error(const PadBindsSpec* desc);
// The folder of `base` (up to the later of "/" and "\") followed by `file_name`.
void vui_pad_binds_sibling_path(const char* base, const char* file_name, char* out, int out_size);
// Drops every claimed store (tests start each case from nothing).
void vui_pad_binds_forget_all(void);

// The PlayStation pad's store: the operations above bound to kPsxPadSpec.
void vui_psx_pad_binds_init(const char* path);
void vui_psx_pad_binds_label(const char* path, const char* guid, int input, char* out, int out_size);
void vui_psx_pad_binds_set(const char* path, const char* guid, int input, int kind, int code, int sign);
void vui_psx_pad_binds_reset(const char* path, const char* guid);
void vui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void vui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone);
void vui_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
void vui_psx_pad_binds_delete(const char* path, const char* guid);
int vui_psx_pad_binds_known_count(const char* path);
int vui_psx_pad_binds_known_at(const char* path, int index, char* guid_out, int guid_size, char* name_out,
                               int name_size);
void vui_psx_pad_binds_name(const char* path, const char* guid, char* out, int out_size);
int vui_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int vui_psx_pad_binds_deadzone(const char* path, const char* guid);
