// Native shared objects loaded at run time (mod plug-ins): open, look a symbol up, close. Only a
// regular file is opened, so a folder or a pipe named by a package never reaches the loader.
// Main thread; a handle is never shared between threads while it is being closed.
#pragma once
#include <string>

// Opens the shared object at `path` with every symbol bound now and kept local to it. Null, with
// `why` set (the loader's own text where it gives one), when it is not a regular file or the
// loader refuses it.
void* psx_shared_library_open(const std::string& path, std::string* why);
// The address of the exported symbol `name`, or null with `why` set when it is not exported.
void* psx_shared_library_symbol(void* library, const char* name, std::string* why);
// Null is accepted. Code of the library must not run after this.
void psx_shared_library_close(void* library);
