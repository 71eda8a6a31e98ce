// The line that a program's --version prints: its own name and version, then the
// version of the package it comes from, as in "tetrapal 1.0 (converters 1.0)".
#pragma once

#include <cstdio>

#ifndef CONVERTERS_VERSION
#error "CONVERTERS_VERSION (the package's version) is set by the build"
#endif

namespace common {

inline void print_version(const char* name, const char* version)
{
    std::printf("%s %s (converters %s)\n", name, version, CONVERTERS_VERSION);
}

}  // namespace common
