// Laying out a launcher:
//   [the stub's own bytes][zeros to a multiple of 16]
//   [copy header][tool piece][sig piece][package]   <- resource "VER" (RT_RCDATA)
//    ^ first 16 bytes                                <- resource "Z1"  (RT_RCDATA)
//   [resource directory and footer]
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/copy_header.h"
#include "formats/crc32.h"
#include "formats/szdd.h"
#include "formats/szdd_compress.h"
#include "tvnpack/files.h"
#include "tvnpack/pe_stub.h"
#include "tvnpack/tvnpack.h"

namespace tvnpack {

namespace {

std::string base_name(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An ELF program: the form of this system's programs, the POSIX launcher among them.
bool elf_program(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

bool starts_like_szdd(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= formats::szdd_magic.size() &&
           std::memcmp(bytes.data(), formats::szdd_magic.data(), formats::szdd_magic.size()) == 0;
}

// A piece as the installer expands it: our SZDD file, or the file itself; and the CRC-32
// of the file it installs as (checked false when that cannot be known).
bool make_piece(const named_input& input, bool store, std::vector<uint8_t>& piece, uint32_t& crc, bool& checked,
                std::string& error) {
    const std::string& path = input.path;
    std::vector<uint8_t> bytes;
    if (!read_file(input.fd, bytes)) {
        error = "cannot read " + path;
        return false;
    }
    if (store && bytes.empty()) {
        std::fprintf(stderr,
                     "tvnpack: note: %s is empty: it is carried compressed, since a stored piece of 0 bytes "
                     "reads as a missing one\n",
                     path.c_str());
        store = false;
    }
    if (store) {
        if (starts_like_szdd(bytes)) {
            std::fprintf(stderr, "tvnpack: note: %s is an SZDD file: it is stored as it is and expanded when installed\n",
                         path.c_str());
        }
        piece = std::move(bytes);
        checked = installed_crc(piece, crc);
        if (!checked) {
            std::fprintf(stderr,
                         "tvnpack: note: %s does not expand whole: the launcher carries no checksums of its pieces\n",
                         path.c_str());
        }
    } else {
        crc = formats::crc32_update(0, bytes.data(), bytes.size());
        checked = true;
        std::string name = base_name(path);
        auto missing = static_cast<uint8_t>(name.empty() ? 0 : name.back());
        piece = formats::szdd_compress(bytes.data(), bytes.size(), missing);
        if (piece.empty()) {
            error = path + " is too large for an SZDD file (4 GiB or more)";
            return false;
        }
    }
    if (piece.size() > 0xFFFFFFFFu) {
        error = "the piece made of " + path + " is 4 GiB or more; the copy header cannot describe it";
        return false;
    }
    return true;
}

}  // namespace

bool installed_crc(const std::vector<uint8_t>& piece, uint32_t& crc) {
    formats::szdd_header header;
    const formats::szdd_header_result kind = formats::szdd_read_header(piece.data(), piece.size(), header);
    if (kind == formats::szdd_not_szdd) {
        crc = formats::crc32_update(0, piece.data(), piece.size());
        return true;
    }
    if (kind != formats::szdd_ok) return false;
    auto expander = std::make_unique<formats::szdd_expander>();
    formats::szdd_expand_begin(*expander);
    std::vector<uint8_t> out(65536);
    crc = 0;
    uint64_t total = 0;
    std::size_t at = formats::szdd_header_size;
    while (at < piece.size()) {
        std::size_t produced = 0;
        at += formats::szdd_expand_block(*expander, piece.data() + at, piece.size() - at, out.data(), out.size(),
                                         &produced);
        crc = formats::crc32_update(crc, out.data(), produced);
        total += produced;
    }
    return formats::szdd_expand_complete(*expander) && total == header.length;
}

bool build_launcher(const launcher_request& request, std::vector<uint8_t>& out, std::string& error) {
    bool carried = !request.tool.path.empty();
    if (carried != !request.sig.path.empty()) {
        error = "--tool and --sig go together";
        return false;
    }
    std::vector<uint8_t> stub_bytes;
    if (!read_file(request.stub.fd, stub_bytes)) {
        error = "cannot read the stub " + request.stub.path;
        return false;
    }
    // A Windows stub's resources are compiled in: it keeps its image (an old overlay is
    // dropped), and the copy header goes into its "VER" and "Z1" as well. Any other stub
    // is a program of this system, which carries its resources at its end.
    const bool windows_stub = pe_image(stub_bytes);
    if (!windows_stub && !elf_program(stub_bytes)) {
        error = "the stub " + request.stub.path +
                " is neither a launcher stub of this system (an ELF program, such as tvnstub) nor a Windows "
                "program (a PE image, such as tvnstub.exe)";
        return false;
    }
    if (windows_stub) {
        const uint32_t image_end = pe_image_end(stub_bytes);
        if (image_end == 0) {
            error = "the Windows stub " + request.stub.path + " has a damaged section table";
            return false;
        }
        stub_bytes.resize(image_end);
        // A signature covers the stub as it was, and lay in the overlay that is dropped;
        // the finished launcher is to be signed.
        if (pe_clear_security(stub_bytes)) {
            std::fprintf(stderr,
                         "tvnpack: note: %s is signed: its signature does not cover the launcher and is left out "
                         "(sign the finished launcher)\n",
                         request.stub.path.c_str());
        }
    }
    carried_file launcher;
    if (split_resources(std::move(stub_bytes), launcher) == formats::resource_damaged) {
        error = "the stub " + request.stub.path + " ends in a damaged resource directory";
        return false;
    }
    // A stub that is itself a launcher gives up its old package.
    std::erase_if(launcher.entries, [](const formats::resource_entry& e) {
        return e.type == formats::rcdata_type_key &&
               (e.name == formats::package_resource_name || e.name == formats::copy_resource_name);
    });
    std::vector<uint8_t> tool_piece;
    std::vector<uint8_t> sig_piece;
    uint32_t tool_crc = 0;
    uint32_t sig_crc = 0;
    bool tool_checked = false;
    bool sig_checked = false;
    if (carried && (!make_piece(request.tool, request.store, tool_piece, tool_crc, tool_checked, error) ||
                    !make_piece(request.sig, request.store, sig_piece, sig_crc, sig_checked, error))) {
        return false;
    }
    std::vector<uint8_t> package;
    if (!read_file(request.package.fd, package)) {
        error = "cannot read the package " + request.package.path;
        return false;
    }

    std::vector<uint8_t>& bytes = launcher.bytes;
    bytes.resize((bytes.size() + 15) & ~std::size_t{15}, 0);
    std::size_t header_position = bytes.size();
    if (header_position > max_header_position) {
        char text[400];
        std::snprintf(text, sizeof text,
                      "the stub %s is too large: %zu bytes, and the copy header must start within the first "
                      "%u bytes of the launcher (its position in 16-byte units is 16 bits); use a stub built "
                      "without debug information (strip it)",
                      request.stub.path.c_str(), header_position, static_cast<unsigned>(max_header_position));
        error = text;
        return false;
    }

    formats::copy_header header;
    header.header_paragraph = static_cast<uint16_t>(header_position / 16);
    header.copy_flags = carried ? formats::copy_carried_flag : 0;
    std::vector<std::string> strings = {
        "tvnpack copy header 1", carried ? base_name(request.tool.path) : "", carried ? base_name(request.sig.path) : "",
        carried ? (request.store ? "stored" : "SZDD") : "", base_name(request.package.path)};
    if (carried && tool_checked && sig_checked) strings.push_back(formats::copy_checksums_text(tool_crc, sig_crc));
    std::size_t header_size = formats::copy_header_size(strings);
    if (header_size - 8 > 0xFFFF) {
        error = "the file names are too long: the pieces would start beyond the reach of data_offset";
        return false;
    }
    header.data_offset = static_cast<uint16_t>(header_size - 8);
    header.tool_size = static_cast<uint32_t>(tool_piece.size());
    header.sig_size = static_cast<uint32_t>(sig_piece.size());
    uint64_t package_offset = uint64_t{header_size} + tool_piece.size() + sig_piece.size();
    uint64_t end = header_position + package_offset + package.size();
    if (end > 0xFFFFFFFFu - 0x100000u) {
        error = "the launcher would be 4 GiB or more; resources cannot lie beyond that";
        return false;
    }
    header.package_offset = static_cast<uint32_t>(package_offset);

    std::vector<uint8_t> header_bytes = formats::copy_header_bytes(header, strings);
    bytes.insert(bytes.end(), header_bytes.begin(), header_bytes.end());
    bytes.insert(bytes.end(), tool_piece.begin(), tool_piece.end());
    bytes.insert(bytes.end(), sig_piece.begin(), sig_piece.end());
    bytes.insert(bytes.end(), package.begin(), package.end());

    if (windows_stub) {
        if (!pe_write_copy_header(bytes, header_bytes, error)) return false;
        out = std::move(bytes);
        return true;
    }
    auto position = static_cast<uint32_t>(header_position);
    launcher.entries.push_back({formats::rcdata_type_key, formats::package_resource_name, position,
                                static_cast<uint32_t>(bytes.size() - header_position)});
    launcher.entries.push_back({formats::rcdata_type_key, formats::copy_resource_name, position,
                                formats::copy_resource_size});
    if (!join_resources(launcher, out)) {
        error = "the resource directory cannot be laid out";
        return false;
    }
    return true;
}

}  // namespace tvnpack
