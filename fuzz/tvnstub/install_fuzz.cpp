// The installer on any copy header: install_tool_copy on a program file made of the
// input (less its first byte, k) and a resource directory whose "Z1" (RT_RCDATA) starts
// at 16 x k, where a launcher made by tvnpack has its copy header; in a private Windows
// directory holding an older tool and companion, and a private temporary folder.
// An installation is whole or absent: either the tool's two files are exactly what the
// pieces the header points at expand to (each piece inside the file, an SZDD piece
// expanded to the end of an item and to its header's length, any other piece as it is),
// or the older two are there unchanged. The Windows directory never holds anything else,
// and the temporary folder is empty afterwards.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/resource_directory.h"
#include "formats/szdd.h"
#include "fuzz/support/scratch.h"
#include "tvnstub/installer.h"
#include "tvnstub/winapi/posix/module_file.h"

using namespace winapi;
using namespace formats;

namespace {

std::string windows_dir;
std::string temp_dir;

const std::vector<uint8_t> older_tool = {'o', 'l', 'd', ' ', 't', 'o', 'o', 'l'};
const std::vector<uint8_t> older_sig = {'o', 'l', 'd', ' ', 's', 'i', 'g'};

uint32_t dword_at(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The copy header at data, when it has the carried flag and its strings and sizes all
// arrive: where the first piece starts (in the file) and the two sizes.
struct pieces_view {
    uint64_t tool_position = 0;
    uint32_t tool_size = 0;
    uint32_t sig_size = 0;
};
bool header_complete(const uint8_t* data, std::size_t size, pieces_view& view) {
    if (size < 8 || (data[7] & 0x80) == 0) return false;
    std::size_t at = 8;
    for (int zeros = 0; zeros < 30; ++at) {
        if (at >= size) return false;
        if (data[at] == 0) ++zeros;
    }
    if (size - at < 12) return false;
    const uint64_t paragraph = static_cast<uint64_t>(data[0] | data[1] << 8);
    const uint64_t data_offset = static_cast<uint64_t>(data[2] | data[3] << 8);
    view.tool_position = paragraph * 16u + 8u + data_offset;
    view.tool_size = dword_at(data + at + 4);
    view.sig_size = dword_at(data + at + 8);
    return true;
}

// What the piece of size bytes at position of file installs as; false when it installs
// as nothing (it runs past the file's end, or it is an SZDD file that is damaged, ends
// inside an item or does not expand to its header's length).
bool expected_install(const std::vector<uint8_t>& file, uint64_t position, uint32_t size, std::vector<uint8_t>& out) {
    if (position > file.size() || size > file.size() - position) return false;
    const uint8_t* piece = file.data() + position;
    szdd_header header;
    switch (szdd_read_header(piece, size, header)) {
        case szdd_not_szdd: out.assign(piece, piece + size); return true;
        case szdd_ok: break;
        default: return false;
    }
    szdd_expander state;
    szdd_expand_begin(state);
    out.clear();
    std::vector<uint8_t> block(4096);
    std::size_t at = szdd_header_size;
    while (at < size) {
        std::size_t produced = 0;
        at += szdd_expand_block(state, piece + at, size - at, block.data(), block.size(), &produced);
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(produced));
        if (out.size() > header.length) return false;
    }
    return szdd_expand_complete(state) && out.size() == header.length;
}

// The folder's entries by name, and their bytes.
bool folder_holds(const std::string& dir, const std::vector<uint8_t>& tool, const std::vector<uint8_t>& sig) {
    std::error_code ec;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        (void)entry;
        ++count;
    }
    std::vector<uint8_t> exe;
    std::vector<uint8_t> companion;
    return count == 2 && fuzzsupport::read_file(dir + "/Tolvane.exe", exe) && exe == tool &&
           fuzzsupport::read_file(dir + "/Tolvane.SIG", companion) && companion == sig;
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

    fuzzsupport::write_file(windows_dir + "/Tolvane.exe", older_tool.data(), older_tool.size());
    fuzzsupport::write_file(windows_dir + "/Tolvane.SIG", older_sig.data(), older_sig.size());

    const int16_t answer = tvnstub::install_tool_copy(winapi_instance, tool_path);
    // The path names the tool's program file again afterwards (its extension may come
    // back in capitals: file names are looked up without regard to case).
    if (strcasecmp(tool_path, tool.c_str()) != 0) std::abort();
    // The header is read from the file handle AccessResource gives, which goes on past
    // the resource's end into the directory; the pieces are read from the whole file.
    pieces_view view;
    const bool complete = header_complete(file.data() + entry.offset, file.size() - entry.offset, view);
    std::vector<uint8_t> tool_bytes;
    std::vector<uint8_t> sig_bytes;
    const bool installable = complete && expected_install(file, view.tool_position, view.tool_size, tool_bytes) &&
                             expected_install(file, view.tool_position + view.tool_size, view.sig_size, sig_bytes);
    // An installable copy may still end in install_stop: a tool that is running (the
    // launcher's own tests start one, for moments) makes the installer ask, and no one
    // answers.
    if (answer == tvnstub::install_installed) {
        if (!installable || !folder_holds(windows_dir, tool_bytes, sig_bytes)) std::abort();
    } else if (!folder_holds(windows_dir, older_tool, older_sig)) {
        std::abort();
    }
    std::error_code ec;
    if (!std::filesystem::is_empty(temp_dir, ec) || ec) std::abort();
    fuzzsupport::empty_dir(windows_dir);
    return 0;
}
