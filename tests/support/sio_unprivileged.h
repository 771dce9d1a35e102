// Runs a check where file permissions apply. Under root (as in the build containers) the check
// runs in a forked child that drops to an unprivileged user; otherwise it runs in place.
#pragma once
#include <functional>

namespace sio_test {

// True when `check` returned true (in the child, when one was needed).
bool run_unprivileged(const std::function<bool()>& check);

}  // namespace sio_test
