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
#include <new>

#include "common/program_version.h"
#include "tvnpack/files.h"
#include "tvnpack/szdd_compress.h"
#include "tvnstub/winapi/lzexpand.h"
#include "tvnstub/winapi/version_block.h"

namespace tvnpack {

namespace {

// The same text goes to stderr after a wrong command line and to stdout when help is asked for.
const char* const usage_text =
    "usage: tvnpack launcher --stub STUB --package FILE [--tool TOOL --sig SIG] [--store] -o OUT\n"
    "       tvnpack version FILE --comments TEXT [-o OUT]\n"
    "       tvnpack list FILE\n"
    "       tvnpack compress IN OUT\n"
    "       tvnpack expand IN OUT\n";

// Gives back exit_usage so that a command can end with "return usage(...)". With a null problem,
// the text is printed without a line of complaint.
int usage(const char* problem) {
    if (problem != nullptr) std::fprintf(stderr, "tvnpack: %s\n", problem);
    std::fprintf(stderr, "%s", usage_text);
    return exit_usage;
}

int failed(const std::string& message) {
    std::fprintf(stderr, "tvnpack: %s\n", message.c_str());
    return exit_failed;
}

// Reads errno when it builds the message, so it has to be called straight after the call that
// failed, before anything else can change errno.
int failed_errno(const std::string& what, const std::string& path) {
    return failed(what + " " + path + ": " + std::strerror(errno));
}

std::string base_name(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
            if (arg == "--stub") request.stub = value;
            if (arg == "--package") request.package = value;
            if (arg == "--tool") request.tool = value;
            if (arg == "--sig") request.sig = value;
            if (arg == "-o") out_path = value;
        } else {
            return usage(("launcher: unexpected argument " + arg).c_str());
        }
    }
    if (request.stub.empty() || request.package.empty() || out_path.empty()) {
        return usage("launcher: --stub, --package and -o are needed");
    }
    std::vector<uint8_t> launcher;
    std::string error;
    if (!build_launcher(request, launcher, error)) return failed(error);
    // The launcher is a program: it may run wherever it may be read.
    uint32_t mode = file_mode(request.stub, 0755);
    mode |= (mode & 0444) >> 2;
    if (!write_file(out_path, launcher, mode)) return failed_errno("cannot write", out_path);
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
    if (out_path.empty()) out_path = path;

    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes)) return failed_errno("cannot read", path);
    carried_file file;
    if (split_resources(std::move(bytes), file) == winapi::resource_damaged) {
        return failed(path + " ends in a damaged resource directory");
    }
    std::vector<uint8_t> block = winapi::version_resource({{"Comments", comments}});
    if (block.empty()) return failed("the comments text is too long for a version resource");
    std::erase_if(file.entries, [](const winapi::resource_entry& e) { return e.type == "#16"; });
    // The version resource starts at a multiple of 4, like every node inside it.
    file.bytes.resize((file.bytes.size() + 3) & ~std::size_t{3}, 0);
    if (file.bytes.size() > 0xFFFFFFFFu - block.size()) return failed(path + " is too large to carry resources");
    file.entries.push_back({"#16", "#1", static_cast<uint32_t>(file.bytes.size()), static_cast<uint32_t>(block.size())});
    file.bytes.insert(file.bytes.end(), block.begin(), block.end());
    std::vector<uint8_t> out;
    if (!join_resources(file, out)) return failed(path + " is too large to carry resources");
    if (!write_file(out_path, out, file_mode(path, 0644))) return failed_errno("cannot write", out_path);
    return exit_ok;
}

std::string type_label(const std::string& type) {
    if (type == "#3") return "ICON";
    if (type == "#10") return "RCDATA";
    if (type == "#14") return "GROUP_ICON";
    if (type == "#16") return "VERSION";
    return type;
}

int list_command(int argc, char* argv[]) {
    if (argc != 3) return usage("list: one FILE is needed");
    std::string path = argv[2];
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes)) return failed_errno("cannot read", path);
    std::vector<winapi::resource_entry> entries;
    winapi::resource_result r = winapi::resource_read_file(bytes.data(), bytes.size(), entries);
    if (r == winapi::resource_none) return failed(path + " carries no resources");
    if (r == winapi::resource_damaged) return failed(path + " ends in a damaged resource directory");
    std::printf("%-12s %-16s %10s %10s\n", "type", "name", "offset", "size");
    for (const winapi::resource_entry& e : entries) {
        std::printf("%-12s %-16s %10" PRIu32 " %10" PRIu32, type_label(e.type).c_str(), e.name.c_str(), e.offset,
                    e.size);
        winapi::version_node node;
        if (e.type == "#16" && winapi::version_block_valid(bytes.data() + e.offset, e.size) &&
            winapi::version_find(bytes.data() + e.offset, "\\StringFileInfo\\040904E4\\Comments", node)) {
            std::string text(reinterpret_cast<const char*>(bytes.data() + e.offset + node.value),
                             strnlen(reinterpret_cast<const char*>(bytes.data() + e.offset + node.value),
                                     node.value_length));
            std::printf("  Comments \"%s\"", text.c_str());
        }
        std::printf("\n");
    }
    return exit_ok;
}

int compress_command(int argc, char* argv[]) {
    if (argc != 4) return usage("compress: IN and OUT are needed");
    std::string in_path = argv[2];
    std::vector<uint8_t> bytes;
    if (!read_file(in_path, bytes)) return failed_errno("cannot read", in_path);
    std::string name = base_name(in_path);
    std::vector<uint8_t> packed = szdd_compress(bytes.data(), bytes.size(), static_cast<uint8_t>(name.empty() ? 0 : name.back()));
    if (packed.empty()) return failed(in_path + " is too large for an SZDD file (4 GiB or more)");
    if (!write_file(argv[3], packed, 0644)) return failed_errno("cannot write", argv[3]);
    return exit_ok;
}

int expand_command(int argc, char* argv[]) {
    if (argc != 4) return usage("expand: IN and OUT are needed");
    winapi::OFSTRUCT in_record{};
    winapi::OFSTRUCT out_record{};
    winapi::HFILE in = winapi::LZOpenFile(argv[2], &in_record, OF_READ);
    if (in < 0) return failed_errno("cannot open", argv[2]);
    winapi::HFILE out = winapi::LZOpenFile(argv[3], &out_record, OF_CREATE);
    if (out < 0) {
        winapi::LZClose(in);
        return failed_errno("cannot create", argv[3]);
    }
    winapi::LONG result = winapi::LZCopy(in, out);
    winapi::LZClose(in);
    winapi::LZClose(out);
    if (result < 0) {
        std::fprintf(stderr, "tvnpack: expanding %s failed (LZCopy %" PRId32 ")\n", argv[2], result);
        return exit_failed;
    }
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
        if (command == "compress") return compress_command(argc, argv);
        if (command == "expand") return expand_command(argc, argv);
    } catch (const std::bad_alloc&) {
        return failed("out of memory");
    }
    return usage(("unknown command " + command).c_str());
}

}  // namespace tvnpack
