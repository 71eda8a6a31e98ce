// tvnpack's command line and its commands.
//   tvnpack launcher --stub STUB --package FILE [--tool TOOL --sig SIG] [--store] -o OUT
//   tvnpack version FILE --comments TEXT [-o OUT]
//   tvnpack list FILE
//   tvnpack compress IN OUT
//   tvnpack expand IN OUT
#include "tvnpack/tvnpack.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/output_file.h"
#include "common/program_version.h"
#include "formats/copy_header.h"
#include "formats/resource_directory.h"
#include "formats/szdd.h"
#include "formats/version_block.h"
#include "tvnpack/files.h"
#include "tvnpack/pe_stub.h"
#include "tvnpack/szdd_files.h"

namespace tvnpack {

namespace {

const char* const usage_text =
    "usage: tvnpack launcher --stub STUB --package FILE [--tool TOOL --sig SIG] [--store] -o OUT\n"
    "       tvnpack version FILE --comments TEXT [-o OUT]\n"
    "       tvnpack list FILE\n"
    "       tvnpack compress IN OUT\n"
    "       tvnpack expand IN OUT\n";

int usage(const char* problem) {
    if (problem != nullptr) std::fprintf(stderr, "tvnpack: %s\n", problem);
    std::fprintf(stderr, "%s", usage_text);
    return exit_usage;
}

int failed(const std::string& message) {
    std::fprintf(stderr, "tvnpack: %s\n", message.c_str());
    return exit_failed;
}

int failed_errno(const std::string& what, const std::string& path) {
    return failed(what + " " + path + ": " + std::strerror(errno));
}

// The output refused when it names one of the open inputs (same device and inode,
// whatever the spelling): writing it would destroy what is being read. Exit 2 with
// nothing changed, or 0 when out is none of them.
int refuse_input_as_output(const std::string& out, const std::vector<named_input*>& inputs) {
    for (const named_input* in : inputs) {
        if (in->fd >= 0 && common::names_open_file(out.c_str(), in->fd))
            return failed(out + " is the input " + in->path + ": the output must be another file");
    }
    return exit_ok;
}

int launcher_command(int argc, char* argv[]) {
    launcher_request request;
    std::string out_path;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--store") {
            request.store = true;
        } else if ((arg == "--stub" || arg == "--package" || arg == "--tool" || arg == "--sig" || arg == "-o") &&
                   has_value) {
            std::string value = argv[++i];
            if (arg == "--stub") request.stub.path = value;
            if (arg == "--package") request.package.path = value;
            if (arg == "--tool") request.tool.path = value;
            if (arg == "--sig") request.sig.path = value;
            if (arg == "-o") out_path = value;
        } else {
            return usage(("launcher: unexpected argument " + arg).c_str());
        }
    }
    if (request.stub.path.empty() || request.package.path.empty() || out_path.empty()) {
        return usage("launcher: --stub, --package and -o are needed");
    }
    if (request.tool.path.empty() != request.sig.path.empty()) return usage("launcher: --tool and --sig go together");
    // Each input is opened once and read from that descriptor; one that cannot be opened
    // is reported when it is read.
    const std::vector<named_input*> inputs = {&request.stub, &request.package, &request.tool, &request.sig};
    std::vector<std::unique_ptr<fd_guard>> open_inputs;
    for (named_input* in : inputs) {
        if (in->path.empty()) continue;
        in->fd = open_input(in->path);
        open_inputs.push_back(std::make_unique<fd_guard>(in->fd));
    }
    if (int refused = refuse_input_as_output(out_path, inputs)) return refused;
    std::vector<uint8_t> launcher;
    std::string error;
    if (!build_launcher(request, launcher, error)) return failed(error);
    // The launcher is a program: it may run wherever it may be read.
    if (!write_file(out_path, launcher, file_mode(request.stub.fd, 0755), true)) return failed_errno("cannot write", out_path);
    return exit_ok;
}

int version_command(int argc, char* argv[]) {
    std::string path;
    std::string out_path;
    std::string comments;
    bool have_comments = false;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--comments" && i + 1 < argc) {
            comments = argv[++i];
            have_comments = true;
        } else if (arg == "-o" && i + 1 < argc) {
            out_path = argv[++i];
        } else if (path.empty() && !arg.starts_with("-")) {
            path = arg;
        } else {
            return usage(("version: unexpected argument " + arg).c_str());
        }
    }
    if (path.empty() || !have_comments) return usage("version: a FILE and --comments TEXT are needed");
    fd_guard in(open_input(path));
    if (in.fd < 0) return failed_errno("cannot read", path);
    if (out_path.empty()) {
        out_path = path;  // stamped in place: read whole before it is replaced
    } else if (common::names_open_file(out_path.c_str(), in.fd)) {
        return failed(out_path + " is the input " + path + ": leave out -o to stamp the file in place");
    }

    std::vector<uint8_t> bytes;
    if (!read_file(in.fd, bytes)) return failed_errno("cannot read", path);
    if (pe_image(bytes)) {
        return failed(path + " is a Windows program: its version resource is compiled in (a VERSIONINFO given to "
                             "windres), and tvnpack cannot change it");
    }
    carried_file file;
    if (split_resources(std::move(bytes), file) == formats::resource_damaged) {
        return failed(path + " ends in a damaged resource directory");
    }
    std::vector<uint8_t> block = formats::version_resource({{"Comments", comments}});
    if (block.empty()) return failed("the comments text is too long for a version resource");
    std::erase_if(file.entries, [](const formats::resource_entry& e) { return e.type == formats::version_type_key; });
    // The version resource starts at a multiple of 4, like every node inside it.
    file.bytes.resize((file.bytes.size() + 3) & ~std::size_t{3}, 0);
    if (file.bytes.size() > 0xFFFFFFFFu - block.size()) return failed(path + " is too large to carry resources");
    file.entries.push_back({formats::version_type_key, "#1", static_cast<uint32_t>(file.bytes.size()), static_cast<uint32_t>(block.size())});
    file.bytes.insert(file.bytes.end(), block.begin(), block.end());
    std::vector<uint8_t> out;
    if (!join_resources(file, out)) return failed(path + " is too large to carry resources");
    if (!write_file(out_path, out, file_mode(in.fd, 0644), false)) return failed_errno("cannot write", out_path);
    return exit_ok;
}

std::string type_label(const std::string& type) {
    if (type == "#3") return "ICON";
    if (type == formats::rcdata_type_key) return "RCDATA";
    if (type == "#14") return "GROUP_ICON";
    if (type == formats::version_type_key) return "VERSION";
    return type;
}

// What a launcher's copy header (at position) says: its flags, each piece (where, how
// large, how carried, its checksum and whether the piece still matches it) and the
// package.
void print_copy_header(const std::vector<uint8_t>& bytes, uint32_t position) {
    formats::copy_header_view view;
    if (position > bytes.size() || !formats::copy_header_read(bytes.data() + position, bytes.size() - position, view)) {
        std::printf("copy header at %" PRIu32 ": cut short\n", position);
        return;
    }
    const formats::copy_header& h = view.header;
    const bool carried = (h.copy_flags & formats::copy_carried_flag) != 0;
    const uint64_t header_position = uint64_t{h.header_paragraph} * 16u;
    std::printf("copy header at %" PRIu32 ": header_paragraph 0x%04X (at %" PRIu64 "), layout %u, flags 0x%04X, %s\n",
                position, h.header_paragraph, header_position, h.layout, h.copy_flags,
                carried ? "a copy of the tool is carried" : "no copy of the tool");
    uint32_t crcs[2] = {};
    const std::string& text = view.strings[formats::checksum_string_index];
    const bool checked = formats::copy_checksums_read(text.data(), text.size(), crcs[0], crcs[1]);
    const uint64_t tool_position = uint64_t{h.header_paragraph} * 16u + 8u + h.data_offset;
    const uint64_t positions[2] = {tool_position, tool_position + h.tool_size};
    const uint32_t sizes[2] = {h.tool_size, h.sig_size};
    const char* names[2] = {"tool piece", "companion piece"};
    for (int i = 0; carried && i < 2; ++i) {
        std::printf("  %-16s at %10" PRIu64 " %10" PRIu32 " bytes", names[i], positions[i], sizes[i]);
        if (positions[i] + sizes[i] > bytes.size()) {
            std::printf(", beyond the end of the file\n");
            continue;
        }
        const std::vector<uint8_t> piece(bytes.begin() + static_cast<long>(positions[i]),
                                         bytes.begin() + static_cast<long>(positions[i] + sizes[i]));
        formats::szdd_header szdd;
        const bool compressed = formats::szdd_read_header(piece.data(), piece.size(), szdd) == formats::szdd_ok;
        if (compressed) std::printf(", SZDD (expands to %" PRIu32 ")", szdd.length);
        else std::printf(", stored");
        uint32_t crc = 0;
        const bool whole = installed_crc(piece, crc);
        if (checked) std::printf(", CRC-32 %08" PRIX32 " (%s)", crcs[i], whole && crc == crcs[i] ? "matches" : "does not match");
        else std::printf(", no checksum");
        std::printf("\n");
    }
    std::printf("  %-16s at %10" PRIu64 "\n", "package", header_position + h.package_offset);
}

// A Windows stub or launcher: the image and its overlay, the resources that the launcher
// uses (compiled in), and the copy header in "Z1".
int list_pe(const std::string& path, const std::vector<uint8_t>& bytes) {
    const uint32_t image_end = pe_image_end(bytes);
    if (image_end == 0) return failed(path + " is a Windows program with a damaged section table");
    std::printf("Windows program (%s): image %" PRIu32 " bytes, overlay %zu bytes\n",
                pe_is_pe32_plus(bytes) ? "PE32+" : "PE32", image_end, bytes.size() - image_end);
    std::printf("%-12s %-16s %10s %10s\n", "type", "name", "offset", "size");
    pe_block z1;
    const bool has_z1 = pe_find_rcdata(bytes, formats::copy_resource_name, z1);
    for (const char* name : {formats::package_resource_name, formats::copy_resource_name}) {
        pe_block block;
        if (pe_find_rcdata(bytes, name, block))
            std::printf("%-12s %-16s %10" PRIu32 " %10" PRIu32 "\n", "RCDATA", name, block.position, block.size);
    }
    pe_block version;
    if (pe_find_type(bytes, 16, version)) {
        std::printf("%-12s %-16s %10" PRIu32 " %10" PRIu32, "VERSION", "", version.position, version.size);
        std::string comments;
        if (pe_version_comments(bytes, version, comments)) std::printf("  Comments \"%s\"", comments.c_str());
        std::printf("\n");
    }
    formats::copy_header_view view;
    if (has_z1 && formats::copy_header_read(bytes.data() + z1.position, z1.size, view) &&
        view.header.header_paragraph != 0)
        print_copy_header(bytes, z1.position);
    else if (has_z1)
        std::printf("copy header in Z1: empty (a bare stub)\n");
    return exit_ok;
}

int list_command(int argc, char* argv[]) {
    if (argc != 3) return usage("list: one FILE is needed");
    std::string path = argv[2];
    fd_guard in(open_input(path));
    std::vector<uint8_t> bytes;
    if (!read_file(in.fd, bytes)) return failed_errno("cannot read", path);
    if (pe_image(bytes)) return list_pe(path, bytes);
    std::vector<formats::resource_entry> entries;
    formats::resource_result r = formats::resource_read_file(bytes.data(), bytes.size(), entries);
    if (r == formats::resource_none) return failed(path + " carries no resources");
    if (r == formats::resource_damaged) return failed(path + " ends in a damaged resource directory");
    std::printf("%-12s %-16s %10s %10s\n", "type", "name", "offset", "size");
    for (const formats::resource_entry& e : entries) {
        std::printf("%-12s %-16s %10" PRIu32 " %10" PRIu32, type_label(e.type).c_str(), e.name.c_str(), e.offset,
                    e.size);
        formats::version_node node;
        if (e.type == formats::version_type_key && formats::version_block_valid(bytes.data() + e.offset, e.size) &&
            formats::version_find(bytes.data() + e.offset, "\\StringFileInfo\\040904E4\\Comments", node)) {
            std::string text(reinterpret_cast<const char*>(bytes.data() + e.offset + node.value),
                             strnlen(reinterpret_cast<const char*>(bytes.data() + e.offset + node.value),
                                     node.value_length));
            std::printf("  Comments \"%s\"", text.c_str());
        }
        std::printf("\n");
    }
    if (const formats::resource_entry* z1 = formats::resource_find(entries, formats::copy_resource_name, formats::rcdata_type_key))
        print_copy_header(bytes, z1->offset);
    return exit_ok;
}

// compress IN OUT and expand IN OUT: IN opened exactly as named, OUT through the shared
// output file, which replaces it only when the whole run has succeeded.
int stream_command(int argc, char* argv[], bool compress) {
    if (argc != 4) return usage(compress ? "compress: IN and OUT are needed" : "expand: IN and OUT are needed");
    const std::string in_path = argv[2];
    const std::string out_path = argv[3];
    fd_guard in(open_input(in_path));
    if (in.fd < 0) return failed_errno("cannot open", in_path);
    if (common::names_open_file(out_path.c_str(), in.fd)) {
        return failed(out_path + " is the input " + in_path + ": the output must be another file");
    }
    common::output_file out;
    if (common::output_open(out, out_path.c_str()) != 0) return failed_errno("cannot write", out_path);
    std::string error;
    bool ok = compress ? compress_file(in.fd, in_path, out, error) : expand_file(in.fd, out, error);
    if (!ok) {
        common::output_discard(out);
        return failed((compress ? "compressing " : "expanding ") + in_path + " failed: " + error);
    }
    if (common::output_commit(out) != 0) return failed_errno("cannot write", out_path);
    return exit_ok;
}

}  // namespace

int run(int argc, char* argv[]) {
    if (argc < 2) return usage(nullptr);
    std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        std::printf("%s", usage_text);
        return exit_ok;
    }
    if (command == "--version") {
        common::print_version("tvnpack", CONVERTERS_VERSION);
        return exit_ok;
    }
    try {
        if (command == "launcher") return launcher_command(argc, argv);
        if (command == "version") return version_command(argc, argv);
        if (command == "list") return list_command(argc, argv);
        if (command == "compress") return stream_command(argc, argv, true);
        if (command == "expand") return stream_command(argc, argv, false);
    } catch (const std::bad_alloc&) {
        return failed("out of memory");
    }
    return usage(("unknown command " + command).c_str());
}

}  // namespace tvnpack
