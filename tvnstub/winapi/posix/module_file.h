// The running program's own file, where its resources are read.
#pragma once

#include <string>

namespace winapi {

// When not empty, the file taken as the running program's own (for tests of the calls
// that read it); otherwise the system names it.
extern std::string module_file_override;

// The host path of the running program's file, or "" when it cannot be named.
std::string module_file();

}  // namespace winapi
