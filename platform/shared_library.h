/* Loading native code modules: open, look up by name, list the exported functions whose names
 * begin with a prefix (read from the file's dynamic symbol table), close. The compiled-code loader
 * and its tests call it on any thread; handles are plain dlopen handles. */
#ifndef PSX_PLATFORM_SHARED_LIBRARY_H
#define PSX_PLATFORM_SHARED_LIBRARY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <string>
#include <vector>
extern "C" {
#endif

/* Null on failure with the loader's reason in err (when given). RTLD_NOW | RTLD_LOCAL: a module
 * with an unresolved symbol is refused at once rather than failing at first call. */
void* psx_library_open(const char* path, char* err, size_t err_size);
void* psx_library_symbol(void* handle, const char* name);
void psx_library_close(void* handle);

#ifdef __cplusplus
}

/* Exported function names of the module file at path that begin with prefix, in the order the
 * dynamic symbol table stores them; false when the file is no readable 64-bit ELF object or has
 * no dynamic symbol table. Every offset is bounds-checked against the file size. */
bool psx_library_exports(const std::string& path, const char* prefix, std::vector<std::string>* out);
#endif

#endif
