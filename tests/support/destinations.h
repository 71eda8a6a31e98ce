// What the tests of a program's destination file share: whether a folder's file
// system folds the case of names, and the permission bits to give an existing
// destination.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>
#include <vector>

namespace testsupport {

// True where the file system of `dir` folds the case of names (as FAT and
// case-folding ext4 or tmpfs folders do): a file made there is found in upper case.
inline bool folds_case(const std::filesystem::path& dir) {
    const std::filesystem::path probe = dir / "case-probe";
    { std::ofstream(probe) << "x"; }
    std::error_code ec;
    const bool folds = std::filesystem::exists(dir / "CASE-PROBE", ec);
    std::filesystem::remove(probe, ec);
    return folds;
}

// Modes for an existing destination: two that a replacement must keep, and a
// read-only one that must be refused. The superuser may write any file, so for it
// the read-only mode is left out, which is said on standard output.
inline std::vector<std::filesystem::perms> destination_modes() {
    using std::filesystem::perms;
    std::vector<perms> modes = {perms(0640), perms(0604)};
    if (geteuid() == 0) {
        std::cout << "read-only destination not tried: the superuser may write any file\n";
    } else {
        modes.push_back(perms(0444));
    }
    return modes;
}

inline bool owner_may_write(std::filesystem::perms mode) {
    return (mode & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
}

}  // namespace testsupport
