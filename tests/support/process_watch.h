// A watch on a process that is not this one's child (a compiler's helper, another program's
// child): opened while the process runs, so a reused process id is never watched, it waits for the
// process's end (a zombie counts as ended) on the kernel's notice instead of sampling /proc.
#pragma once
#include <sys/types.h>

namespace psx_test {

class ProcessWatch {
public:
    explicit ProcessWatch(pid_t pid);
    ~ProcessWatch();
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;
    // False when the process was already gone (or the kernel offers no watch).
    bool valid() const { return fd_ >= 0; }
    // True once the process has ended, waiting up to timeout_ms for it.
    bool ended(int timeout_ms) const;

private:
    int fd_ = -1;
};

}  // namespace psx_test
