// The conversion run: with both files open, builds the tone tables, has the
// palette made, converts and writes the image row by row, closes the files,
// prints the report, and puts the output in place only when the conversion
// succeeded.
#pragma once

#include <cstdio>
#include <memory>

#include "common/file_handles.h"
#include "common/output_file.h"
#include "tetrapal/formats/tga_reader.h"
#include "tetrapal/run/console.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {

using common::file_ptr;

// The source and the output as the command line gave them, for the lines a
// script reads under -q.
struct run_names {
    const char* source;
    const char* output;
};

// Runs the conversion with `source` open and checked by `reader` (its first
// block loaded) and the output opened (its stream set) and empty. Closes both
// files; the output replaces its destination at success and is discarded
// otherwise. Returns the exit status: 0, or 1 after a palette error or a
// conversion error.
int conversion_run(const settings& cfg, const console& con, tga_reader& reader, file_ptr source,
                   common::output_file& output, const run_names& names);

}  // namespace tetrapal
