// The switches of the command line into the settings record: one table of
// letter, setting, range and fall-back, and the three switches with rules of
// their own (-d, -f and -w).
#pragma once

#include <cstdint>

#include "tetrapal/run/console.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {

// The decimal number at the start of text: leading white space skipped, one
// sign, digits up to the first non-digit; 0 without digits. Read at full value
// (saturating far beyond any switch's range), never wrapped.
int64_t read_number(const char* text);

// Applies one switch argument (it begins with "-") to `cfg`; on a terminal a
// replaced value is noted on `con`. 0 when the character after the "-" selects a
// switch, nonzero otherwise.
int16_t apply_switch(settings& cfg, const console& con, const char* arg);

}  // namespace tetrapal
