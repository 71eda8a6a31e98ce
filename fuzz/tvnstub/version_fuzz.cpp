// Version resources: the node walk (version_block_valid, VerQueryValue) on the block
// itself, and the launcher's version test on a tool file that carries the block as its
// version resource. Every value VerQueryValue finds lies inside the root node; the
// version test finds the tool wanting (needs install) whenever its version resource is
// not a well-formed tree, and leaves the state alone when it finds no "Comments" value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/resource_directory.h"
#include "formats/version_block.h"
#include "fuzz/support/scratch.h"
#include "tvnstub/launcher.h"
#include "tvnstub/winapi/ver.h"

using namespace formats;
using namespace winapi;

namespace {

const char* const queries[] = {
    "\\",
    "\\StringFileInfo\\040904E4\\Comments",
    "\\StringFileInfo\\040904E4",
    "\\StringFileInfo",
    "\\VarFileInfo\\Translation",
    "\\\\stringfileinfo\\\\040904e4\\comments\\",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::size_t root = size >= 2 ? static_cast<std::size_t>(data[0] | data[1] << 8) : 0;
    const bool valid = root >= 4 && root <= size && version_block_valid(data, root);
    if (version_block_valid(data, size) && !(root <= size && version_block_valid(data, root))) std::abort();

    bool has_comments = false;
    if (valid) {
        for (const char* query : queries) {
            LPVOID value = nullptr;
            UINT length = 0;
            if (VerQueryValue(data, query, &value, &length) == 0) continue;
            const auto* at = static_cast<const uint8_t*>(value);
            if (at < data || at + length > data + root || length == 0) std::abort();
            if (query == queries[1]) has_comments = true;
        }
    }

    // The tool file: the block, then a directory with it as the version resource.
    std::vector<uint8_t> tool(data, data + size);
    resource_entry entry;
    entry.type = "#16";
    entry.name = "#1";
    entry.offset = 0;
    entry.size = static_cast<uint32_t>(size);
    const std::vector<uint8_t> directory = resource_write_directory({entry}, static_cast<uint32_t>(size));
    if (directory.empty()) std::abort();
    tool.insert(tool.end(), directory.begin(), directory.end());
    const std::string path = fuzzsupport::scratch_path("tool.exe");
    fuzzsupport::write_file(path, tool.data(), tool.size());

    if (path.size() + 1 > tvnstub::path_size) std::abort();
    std::memcpy(tvnstub::tool_path, path.c_str(), path.size() + 1);
    tvnstub::run_state = tvnstub::state_as_found;
    tvnstub::version_test();
    if (!valid && tvnstub::run_state != tvnstub::state_needs_install) std::abort();
    if (valid && !has_comments && tvnstub::run_state != tvnstub::state_as_found) std::abort();
    return 0;
}
