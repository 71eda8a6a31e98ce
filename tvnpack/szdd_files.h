// Compressing a file into the SZDD format and expanding one, streamed from a descriptor
// to an output file in blocks: memory stays the same whatever the size of the file.
#pragma once

#include <string>

#include "common/output_file.h"

namespace tvnpack {

// Compresses what can be read from in (named in_name; its last character is recorded
// in the header) into out. An input whose size is known up front gets it in the header
// and must keep it while it is read; for one read from a pipe the header's length is
// written at the end, which needs an output that can be sought. False, with the reason
// in error, when it cannot be done; out is then left for the caller to discard.
bool compress_file(int in, const std::string& in_name, common::output_file& out, std::string& error);

// Expands the SZDD file read from in into out, or copies a file in any other form
// unchanged. A file that ends inside the magic or the header, data that end inside a
// match, and data that expand to another length than the header states are damaged:
// false, with the reason in error (the expansion stops as soon as it runs past the
// stated length).
bool expand_file(int in, common::output_file& out, std::string& error);

}  // namespace tvnpack
