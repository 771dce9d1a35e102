// Least form of the mod runtime's private-disc query: no mod ever prepares a private disc.
#pragma once
#include <string>
namespace AmbertideV4 {
std::string mod_runtime_effective_disc_path();
}
