// Adds the host-side command families to the debug server's table (see the header).
#include "host/debug/debug_host_commands.h"

#include <filesystem>
#include <system_error>

#include "debug/debug_server.h"
#include "platform/confined_file.h"

void debug_host_commands_install(void) {
    debug_command_add_family(debug_video_commands);
    debug_command_add_family(debug_openxr_commands);
    debug_command_add_family(debug_ws_commands);
    debug_command_add_family(debug_present_commands);
    debug_command_add_family(debug_render_pass_commands);
    debug_command_add_family(debug_device_commands);
}

bool debug_output_subfolder(const char* name, std::string* out) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(fs::absolute(debug_server_output_dir(), ec), ec);
    const fs::path rel(name ? name : "");
    bool inside = !rel.empty() && rel.is_relative();
    for (const fs::path& part : rel) inside = inside && part != "..";
    if (!inside) return false;
    // Made without following a link: a link inside the folder must not have a folder made outside.
    const char* why = nullptr;
    if (!psx_make_confined_dir(root.c_str(), rel.c_str(), &why)) return false;
    fs::path dir = fs::weakly_canonical(root / rel, ec);
    const std::string r = root.string() + "/", d = dir.string() + "/";
    if (ec || d.compare(0, r.size(), r) != 0 || !fs::is_directory(dir, ec)) return false;
    *out = dir.string();
    return true;
}
