// Whether a folder's file system folds the case of names (as FAT and case-folding
// ext4 or tmpfs folders do), found by making a file and looking it up in upper case.
#pragma once

#include <filesystem>
#include <fstream>
#include <system_error>

namespace testsupport {

inline bool folds_case(const std::filesystem::path& dir) {
    const std::filesystem::path probe = dir / "case-probe";
    { std::ofstream(probe) << "x"; }
    std::error_code ec;
    const bool folds = std::filesystem::exists(dir / "CASE-PROBE", ec);
    std::filesystem::remove(probe, ec);
    return folds;
}

}  // namespace testsupport
