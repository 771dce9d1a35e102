// Native shared objects through the dynamic loader (see the header).
#include "platform/shared_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include "platform/regular_file.h"

void* psx_shared_library_open(const std::string& path, std::string* why) {
    std::string kind;
    const int fd = psx_open_regular_file(path.c_str(), &kind);
    if (fd < 0) {
        if (why) *why = kind;
        return nullptr;
    }
    close(fd);
    dlerror();
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib && why) {
        const char* text = dlerror();
        *why = text ? text : "the loader refused it";
    }
    return lib;
}

void* psx_shared_library_symbol(void* library, const char* name, std::string* why) {
    if (!library || !name) {
        if (why) *why = "no library";
        return nullptr;
    }
    dlerror();
    void* sym = dlsym(library, name);
    if (!sym && why) *why = std::string("does not export ") + name;
    return sym;
}

void psx_shared_library_close(void* library) {
    if (library) dlclose(library);
}
