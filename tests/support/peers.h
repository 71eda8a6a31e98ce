// Cross-checks against software nobody here wrote. Outside CI a missing peer skips the
// test with a message saying what to install; with CI=true it fails the test instead,
// so that a cross-check can never pass by not running.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// True when `command` is found on PATH.
bool have_command(const std::string& command);

// True when running under CI (the environment variable CI is "true").
bool in_ci();

// Runs a shell command line, returns its exit status (-1 if it could not run).
int run_shell(const std::string& command_line);

}  // namespace testsupport

// Use at the top of a cross-check test: REQUIRE_PEER("convert", "imagemagick");
#define REQUIRE_PEER(command, package)                                                   \
    do {                                                                                 \
        if (!::testsupport::have_command(command)) {                                     \
            if (::testsupport::in_ci()) {                                                \
                FAIL() << "peer '" << (command) << "' missing; install Debian package "  \
                       << (package);                                                     \
            }                                                                            \
            GTEST_SKIP() << "peer '" << (command) << "' missing; install Debian package " \
                         << (package);                                                   \
        }                                                                                \
    } while (0)

// For a peer that is a library linked at build time: the test is compiled only when
// the library was found; otherwise this stands in its place.
#define PEER_LIBRARY_MISSING(package)                                                    \
    do {                                                                                 \
        if (::testsupport::in_ci()) {                                                    \
            FAIL() << "peer library missing at build time; install Debian package "      \
                   << (package);                                                         \
        }                                                                                \
        GTEST_SKIP() << "peer library missing at build time; install Debian package "    \
                     << (package);                                                       \
    } while (0)
