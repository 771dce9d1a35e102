// Least form of the mod runtime's private-disc query: the stock disc is always mounted.
#include "host/leastform_discsel_mod_runtime.h"
namespace AmbertideV4 {
std::string mod_runtime_effective_disc_path() { return {}; }
}
