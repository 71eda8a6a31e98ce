// The installer's reading of the copy header: install_tool_copy on a program file made
// of the input (less its first byte, k) and a resource directory whose "Z1" (RT_RCDATA)
// starts at 16 x k, where a launcher made by tvnpack has its copy header; in a private
// Windows directory and temporary folder. Without the whole first eight bytes, or without the carried flag, or
// when the 30 strings and the sizes do not all arrive before the file ends, nothing is
// installed; otherwise
// the pieces the header points at (inside this same file) are copied and expanded. The
// Windows directory never holds anything but the tool's two files.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/support/scratch.h"
#include "tvnstub/installer.h"
#include "tvnstub/winapi/posix/module_file.h"
#include "tvnstub/winapi/resource_directory.h"

using namespace winapi;

namespace {

std::string windows_dir;
std::string temp_dir;

// True when the header has the carried flag and its strings and sizes all arrive.
bool header_complete(const uint8_t* data, std::size_t size) {
    if (size < 8 || (data[7] & 0x80) == 0) return false;
    std::size_t at = 8;
    for (int zeros = 0; zeros < 30; ++at) {
        if (at >= size) return false;
        if (data[at] == 0) ++zeros;
    }
    return size - at >= 12;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::null_stdin();
    windows_dir = fuzzsupport::scratch_path("windows");
    temp_dir = fuzzsupport::scratch_path("temp");
    std::filesystem::create_directory(windows_dir);
    std::filesystem::create_directory(temp_dir);
    setenv("WINDIR", windows_dir.c_str(), 1);
    setenv("TMPDIR", temp_dir.c_str(), 1);
    module_file_override = fuzzsupport::scratch_path("stub.exe");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> file(data + 1, data + size);
    resource_entry entry;
    entry.type = "#10";
    entry.name = "Z1";
    entry.offset = static_cast<uint32_t>(std::min<std::size_t>(16u * data[0], file.size()));
    entry.size = static_cast<uint32_t>(file.size() - entry.offset);
    const std::vector<uint8_t> directory = resource_write_directory({entry}, static_cast<uint32_t>(file.size()));
    if (directory.empty()) std::abort();
    file.insert(file.end(), directory.begin(), directory.end());
    fuzzsupport::write_file(module_file_override, file.data(), file.size());

    char tool_path[tvnstub::path_size] = {};
    const std::string tool = windows_dir + "\\Tolvane.exe";
    if (tool.size() + 1 > sizeof tool_path) std::abort();
    std::memcpy(tool_path, tool.c_str(), tool.size() + 1);

    const int16_t answer = tvnstub::install_tool_copy(winapi_instance, tool_path);
    // The path names the tool's program file again afterwards (its extension may come
    // back in capitals: file names are looked up without regard to case).
    if (strcasecmp(tool_path, tool.c_str()) != 0) std::abort();
    // A complete header may still end in install_stop: a tool that is running (the
    // launcher's own tests start one, for moments) makes the installer ask, and no one
    // answers.
    // The header is read from the file handle AccessResource gives, which goes on past
    // the resource's end into the directory.
    const bool complete = header_complete(file.data() + entry.offset, file.size() - entry.offset);
    if (answer == tvnstub::install_installed && !complete) std::abort();
    std::error_code ec;
    for (const auto& made : std::filesystem::directory_iterator(windows_dir, ec)) {
        const std::string name = made.path().filename().string();
        if (answer != tvnstub::install_installed || (name != "Tolvane.exe" && name != "Tolvane.SIG")) std::abort();
    }
    fuzzsupport::empty_dir(windows_dir);
    fuzzsupport::empty_dir(temp_dir);
    return 0;
}
