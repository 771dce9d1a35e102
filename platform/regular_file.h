// Opening a file whose name comes from outside (the command line, a setting, a sidecar, a chain
// file): opening a FIFO for reading blocks until a writer appears, a device may never end and a
// folder throws from a stream deep inside a reader. These open without blocking, look at what was
// opened and take only a regular file. Any thread.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// Opens `path` read-only with O_NONBLOCK|O_CLOEXEC (symbolic links followed), checks the opened
// entry with fstat and returns its descriptor (blocking again, close-on-exec) when it is a
// regular file. Otherwise -1, with `why` (when given) saying what the name holds, without the
// path: "is a folder, not a file", "is a named pipe (FIFO), not a file", "does not exist", ...
int psx_open_regular_file(const char* path, std::string* why = nullptr);

// The same as a stdio stream for binary reading ("rb"); null with `why` set.
std::FILE* psx_fopen_regular_file(const char* path, std::string* why = nullptr);

// The whole regular file at `path` into `out`. A file larger than `max_bytes` is refused (it is
// never read past that), as is anything psx_open_regular_file refuses; false with `why` set.
bool psx_read_regular_file(const char* path, std::string& out, std::string* why,
                           size_t max_bytes);
