// An output file that replaces its destination only when the run has succeeded.
//
// A regular destination (or a new one) is written under a temporary name in the same
// folder, created exclusively, and renamed over the destination by output_commit; any
// other end (output_discard, the destructor, SIGINT, SIGTERM or SIGHUP) removes the
// temporary file and leaves the destination as it was. A destination that is a
// symbolic link is written through: the file it points to is replaced and the link
// stays. Devices, FIFOs, terminals and other files that are not regular are written
// directly, as are the names under /dev/ and /proc/ (/dev/stdout, /proc/self/fd/N),
// which stand for a descriptor the caller opened, and a writable destination whose
// folder takes no new file.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace common {

struct output_file {
    int fd = -1;                  // open for writing (and reading, when asked for)
    std::FILE* stream = nullptr;  // set by output_stream; it then owns fd
    std::string target;           // the file written or replaced
    std::string temp;             // the temporary file; empty when writing in place

    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file();
};

// Opens `name` for output. `read_back` opens the descriptor for reading too (for a
// stream opened "wb+"). A destination that exists, is regular and may not be written
// is refused with EACCES, as opening it in place would be. Returns 0, or -1 with errno
// set and nothing created.
int output_open(output_file& out, const char* name, bool read_back = false);

// A stdio stream over the output's descriptor, in `mode` ("wb" or "wb+"); the stream
// then owns the descriptor. Null (errno set) when fdopen fails.
std::FILE* output_stream(output_file& out, const char* mode);

// Closes the stream or descriptor; the result counts (a delayed write error shows
// here). Returns 0 or -1. The temporary file stays until commit or discard.
int output_close(output_file& out);

// Closes the output if it is still open and moves the temporary file over the
// destination. Returns 0, or -1 with errno set after removing the temporary file;
// the destination is then unchanged.
int output_commit(output_file& out);

// Closes the output without a word and removes the temporary file, if any.
void output_discard(output_file& out);

// True when `name` exists and is the file open on `fd` (same device and inode),
// whatever spelling, link or /proc/self/fd entry leads there.
bool names_open_file(const char* name, int fd);

// True when the descriptors `fd` and `other` are open on one regular file (same device
// and inode): a run that reads one and writes the other would destroy its own input.
// Terminals, pipes and devices are never the same file in this sense.
bool same_open_file(int fd, int other);

}  // namespace common
