// An output file that changes its destination only when the run has succeeded, and then
// whole.
//
// What a destination is decided from the file the name leads to (opened without
// truncating it, then fstat), never from the name:
// - a regular file (or a new one) is written under a temporary name in the folder of the
//   file itself (a symbolic link is followed to its target, which is replaced while the
//   link stays; a dangling link's target is created only at success), created
//   exclusively, and renamed over it by output_commit;
// - a regular file that cannot be replaced so (its folder takes no new file, or a sticky
//   folder keeps another user's file from being renamed over) is converted into a private
//   unnamed temporary file and copied over the destination only at success;
// - a file that one of the descriptors the program inherited is open on for writing
//   (`prog in /dev/stdout >> log`, /proc/self/fd/N, a link to either) is written through
//   that descriptor, at its end when it was opened for appending: a regular one gets the
//   whole output at success from a private file, never truncated or replaced;
// - a device, FIFO, socket or terminal is written directly, never replaced (through a
//   private file copied out at success when a seekable output was asked for and the
//   destination cannot seek).
// Any other end (output_discard, the destructor, a signal that ends the run) removes the
// temporary file and leaves the destination as it was. See common/ending_signals.h for
// the signals.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace common {

// What the caller needs of the output's descriptor.
enum output_flags : unsigned {
    output_read_back = 1u,  // open for reading too (for a stream opened "wb+")
    output_seekable = 2u,   // lseek and pwrite work on it, whatever the destination
};

struct output_file {
    int fd = -1;                  // what the program writes; open for writing (and reading, when asked)
    std::FILE* stream = nullptr;  // set by output_stream; it then owns fd
    std::string target;           // the file written or replaced
    std::string temp;             // the temporary file beside it; empty when there is none
    int content = -1;             // a private file's second descriptor, kept until the commit copies it
    int copy_to = -1;             // the destination the private file is copied into at commit
    bool overwrite = false;       // copy_to is a regular file whose content the copy replaces

    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file();
};

// Opens `name` for output, as described above; `flags` is a combination of output_flags
// (a bool `true` asks for read_back). A destination that exists, is regular and may not
// be written is refused with EACCES, as opening it in place would be. Returns 0, or -1
// with errno set and nothing created or changed.
int output_open(output_file& out, const char* name, unsigned flags = 0);

// Opens an already open descriptor (standard output for "-") as the output: a regular
// file gets the whole output at success, at the descriptor's position or end; anything
// else is written directly (through a private file when output_seekable is asked for and
// it cannot seek). The descriptor itself stays open. Returns 0, or -1 with errno set.
int output_open_descriptor(output_file& out, int fd, unsigned flags = 0);

// A stdio stream over the output's descriptor, in `mode` ("wb" or "wb+"); the stream
// then owns the descriptor. Null (errno set) when fdopen fails.
std::FILE* output_stream(output_file& out, const char* mode);

// Closes the stream or descriptor; the result counts (a delayed write error shows
// here). Returns 0 or -1. Nothing reaches the destination until commit.
int output_close(output_file& out);

// Closes the output if it is still open and puts it in place: the rename over the
// destination, or the copy of the private file into it, with the ending
// signals held meanwhile; from then on they no longer end the run. Returns 0, or -1 with
// errno set after removing the temporary file; the destination is then unchanged.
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
