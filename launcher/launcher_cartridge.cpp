// Battery saves and light-gun switches (see the header). Every write goes through a temporary
// file renamed into place, so an interrupted import or backup never leaves a half-written save.
#include "launcher/launcher_cartridge.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "launcher/launcher_bindings.h"
#include "platform/atomic_file.h"

namespace {

constexpr long long kSaveMax = 16ll << 20;

const char* sram_of(const LauncherModel* m) {
    return m && m->game && m->game->sram_path && *m->game->sram_path ? m->game->sram_path : nullptr;
}

// The whole file; false (with the reason) when it is missing, not a file or too large.
bool read_save(const char* path, std::string* out, std::string* error) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = std::string("cannot read ") + path;
        return false;
    }
    if (st.st_size > kSaveMax) {
        if (error) *error = std::string(path) + " is too large for a cartridge save";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        if (error) *error = std::string("cannot read ") + path;
        return false;
    }
    return true;
}

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Copies an existing save to "<save>.bak"; true when there was none.
bool backup(const char* save, std::string* error) {
    if (!exists(save)) return true;
    std::string data;
    if (!read_save(save, &data, error)) return false;
    return psx::atomic_write_file(std::string(save) + ".bak", data, error);
}

// Flips a host-kept switch: -1 when it was on, else 1.
void flip_host(int32_t* v) { *v = *v > 0 ? -1 : 1; }

}  // namespace

bool launcher_model_import_sram(LauncherModel* m, const char* path, std::string* error) {
    const char* save = sram_of(m);
    if (!save || !path || !*path) {
        if (error) *error = save ? "no file chosen" : "this game keeps no cartridge save";
        return false;
    }
    std::string data;
    if (!read_save(path, &data, error) || !backup(save, error)) return false;
    return psx::atomic_write_file(save, data, error);
}

bool launcher_model_clear_sram(LauncherModel* m, std::string* error) {
    const char* save = sram_of(m);
    if (!save) {
        if (error) *error = "this game keeps no cartridge save";
        return false;
    }
    if (!backup(save, error)) return false;
    if (std::remove(save) != 0 && exists(save)) {
        if (error) *error = std::string("cannot remove ") + save;
        return false;
    }
    return true;
}

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
    if (!m || !m->game || !m->game->offers_zapper) return;
    if (m->game->offers_host_shortcuts) return flip_host(&m->settings.zapper_mouse);
    if (m->binds) launcher_binds_set_zapper(m->binds, !m->binds->zapper_mouse, m->binds->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
    if (!m || !m->game || !m->game->offers_zapper) return;
    if (m->game->offers_host_shortcuts) return flip_host(&m->settings.zapper_crosshair);
    if (m->binds) launcher_binds_set_zapper(m->binds, m->binds->zapper_mouse, !m->binds->zapper_crosshair);
}
