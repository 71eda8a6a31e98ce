// linemend: gives every lone carriage return a line feed.
#pragma once

namespace linemend {

// The whole program: arguments, opens, block loop, messages. Returns the exit code.
int run(int argc, char* argv[]);

}  // namespace linemend
