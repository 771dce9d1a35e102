// Unprivileged check runner (see sio_unprivileged.h).
#include "sio_unprivileged.h"

#include <sys/wait.h>
#include <unistd.h>

namespace sio_test {

bool run_unprivileged(const std::function<bool()>& check) {
    if (geteuid() != 0) return check();
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The group goes first, because setgid would be refused once the root user id is gone.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // A check killed by a signal counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace sio_test
