// Makes sure standard input, output and error are open before a program opens any file,
// so that no file it opens takes their number and its messages never land in its output.
#pragma once

namespace common {

// Opens /dev/null in place of each of descriptors 0, 1 and 2 that is closed (read-write,
// so that reads find an empty input and messages go nowhere). Called first thing in
// main. Returns 0, or -1 when one could not be opened (the program may then go on).
int standard_descriptors_open();

}  // namespace common
