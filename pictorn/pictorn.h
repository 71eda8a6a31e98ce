// pictorn: the first image of a GIF file to an OS/2 1.x bitmap of 1, 4 or 8 bits per pixel.
// The driver: arguments, files, the header, decoding into the bitmap writer, messages.
#pragma once

namespace pictorn {

// The whole program; returns the exit code.
int run(int argc, char* argv[]);

}  // namespace pictorn
