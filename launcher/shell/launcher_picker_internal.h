// The built-in browser's record and the desktop dialog's failure, for the picker itself and its
// tests, which drive the browser field by field; the rest of the launcher reads them through
// launcher_picker.h.
#pragma once
#include "launcher/shell/launcher_picker.h"

extern BuiltinPicker g_picker;
extern bool g_native_picker_failed;
