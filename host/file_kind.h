// What a path that is not a regular file is, in the words the loader and the
// tools refuse it with: "is a FIFO (a named pipe), not a regular file".
// POSIX only; the Win32 build asks the system in its own terms.
#pragma once

#include <sys/stat.h>

namespace wesk::host {

inline const char* not_regular_file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder, not a regular file";
    if (S_ISFIFO(mode)) return "is a FIFO (a named pipe), not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

}  // namespace wesk::host
