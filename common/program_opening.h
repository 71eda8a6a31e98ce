// The opening that every converter's driver answers before it reads anything else:
// --help (or -h) shows the program's usage on standard output, --version its version
// line (common/program_version.h); either ends the run with status 0.
//
// Each driver says where it looks, and what its help is:
//     if (argc == 2 && common::answer_opening(argv[1], "flatchar", program_version,
//                                             [] { print_banner(); print_usage(); }))
//         return 0;
// tetrapal and pictorn look at each of their leading switches in turn.
#pragma once

#include <cstring>

#include "common/program_version.h"

namespace common {

enum class opening { none, help, version };

// What `arg` asks for: "--help" and "-h" the help, "--version" the version line.
inline opening opening_of(const char* arg) {
    if (arg == nullptr) return opening::none;
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return opening::help;
    if (std::strcmp(arg, "--version") == 0) return opening::version;
    return opening::none;
}

// Answers `arg` when it asks for the help (calling `show_help`) or the version line of
// `name` `version`; returns whether it did, so that the driver then returns 0.
template <class Help>
bool answer_opening(const char* arg, const char* name, const char* version, Help&& show_help) {
    switch (opening_of(arg)) {
    case opening::help:
        show_help();
        return true;
    case opening::version:
        print_version(name, version);
        return true;
    case opening::none:
        break;
    }
    return false;
}

}  // namespace common
