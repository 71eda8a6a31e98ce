// The command line: banner, switches into the settings, usage text, source and
// output names, opening the source, the header check and creating the output.
#pragma once

#include <cstdint>

namespace tetrapal {

// The decimal number at the start of text: leading white space skipped, one
// sign, digits up to the first non-digit; 0 without digits. Read at full value
// (saturating far beyond any switch's range), never wrapped.
int64_t read_number(const char* text);

// Applies one switch argument (it begins with "-") to the settings. 0 when the
// character after the "-" selects a switch, nonzero otherwise.
int16_t apply_switch(const char* arg);

// The program: returns the exit status.
int tetrapal_main(int argc, char** argv);

}  // namespace tetrapal
