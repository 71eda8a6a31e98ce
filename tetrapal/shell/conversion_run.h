// The conversion run: with both files open, builds the tone tables, has the
// palette made, converts and writes the image, closes the files, prints the
// report and deletes the output after a failed conversion.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace tetrapal {

// Set by any step after the output file was created that fails: the select
// cache, a row that cannot be read or converted, memory, a short write.
extern bool conv_error;

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Runs the conversion with the source open and checked by tga_open and the
// output created and empty, under the joined name `output_name`. Closes both
// files. Returns the exit status (0 on every ending).
int conversion_run(file_ptr source, file_ptr output, const std::string& output_name);

}  // namespace tetrapal
