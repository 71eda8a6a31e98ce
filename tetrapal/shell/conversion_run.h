// The conversion run: with both files open, builds the tone tables, has the
// palette made, converts and writes the image, closes the files, prints the
// report, and puts the output in place only when the conversion succeeded.
#pragma once

#include <cstdio>
#include <memory>

#include "common/output_file.h"

namespace tetrapal {

// Set by any step after the output file was created that fails: the select
// cache, a row that cannot be read or converted, memory, a short write.
extern bool conv_error;

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Runs the conversion with the source open and checked by tga_open and the
// output opened (its stream set) and empty. Closes both files; the output
// replaces its destination at success and is discarded otherwise. Returns the
// exit status: 0, or 1 after a palette error or a conversion error.
int conversion_run(file_ptr source, common::output_file& output);

}  // namespace tetrapal
