// A private unnamed temporary file: open for reading and writing, seekable, with no name
// in any folder, so that nothing is left behind however the run ends.
//
// Uses: an output that must be written with seeks but goes to a pipe, a FIFO or a
// terminal (written whole into the private file, copied out at success); an input that
// must be read twice but comes from a pipe (copied in once, then read and rewound at
// will); a destination whose folder takes no new file (converted into the private file
// and copied over the destination only at success).
//
//     common::private_file copy;
//     if (common::private_file_copy_of(copy, STDIN_FILENO) != 0) ...  // errno says why
//     read(copy.fd, ...); lseek(copy.fd, 0, SEEK_SET); read(copy.fd, ...);
//     std::FILE* source = common::private_file_stream(copy, "rb");      // or as a stream
#pragma once

#include <sys/types.h>

#include <cstdio>

namespace common {

struct private_file {
    int fd = -1;  // open for reading and writing; closed by the destructor

    private_file() = default;
    private_file(const private_file&) = delete;
    private_file& operator=(const private_file&) = delete;
    ~private_file();
};

// Makes a new empty private file in the folder TMPDIR names (or /tmp): an O_TMPFILE file
// where the file system has them, otherwise a file created exclusively under mode 0600
// and unlinked at once (with the ending signals held meanwhile). Returns 0, or -1 with
// errno set.
int private_file_open(private_file& file);

// Closes the file (its data go with it).
void private_file_close(private_file& file);

// Hands the file over to a stdio stream in `mode` ("rb", "wb+", ...): the stream then owns
// it (fclose ends it) and `file` holds nothing. Null, with errno set and `file` as it
// was, when fdopen fails.
std::FILE* private_file_stream(private_file& file, const char* mode);

// Makes a private file holding everything read from `from` until its end, positioned at
// its start. Returns 0, or -1 with errno set (a read or write error; the file is closed).
int private_file_copy_of(private_file& file, int from);

// Writes the whole content of `file` (from its start, whatever its position) to `to`
// at `to`'s current position. Returns 0, or -1 with errno set.
int private_file_copy_out(int file, int to);

// Writes the whole content of `file` over the regular file open on `to`, from its start,
// and cuts `to` to that length. Returns 0, or -1 with errno set; `to` may then hold part
// of the new content.
int private_file_overwrite(int file, int to);

}  // namespace common
