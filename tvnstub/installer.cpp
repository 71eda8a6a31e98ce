#include "tvnstub/installer.h"

#include <array>

#include "tvnstub/texts.h"
#include "tvnstub/winapi/lzexpand.h"
#include "tvnstub/winapi/user.h"

namespace tvnstub {

using namespace winapi;

namespace {

// Tries of FindResource and of AccessResource before the copy counts as absent.
constexpr int resource_tries = 10;
// The largest position _llseek can be asked for.
constexpr uint64_t last_seek_position = 0x7FFFFFFFu;

// Reads exactly count bytes; false when the file ends first or a read fails.
bool read_exactly(HFILE file, uint8_t* bytes, UINT count) {
    UINT done = 0;
    while (done < count) {
        const UINT got = _lread(file, bytes + done, static_cast<UINT>(count - done));
        if (got == 0 || got > count - done) return false;
        done = static_cast<UINT>(done + got);
    }
    return true;
}

uint16_t word_at(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t dword_at(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The header's first four words: header_paragraph, data_offset, layout (not used),
// copy_flags. False (and nothing kept) when fewer than eight bytes can be read.
bool read_header_words(HFILE file, copy_header& header) {
    std::array<uint8_t, 8> bytes{};
    if (!read_exactly(file, bytes.data(), static_cast<UINT>(bytes.size()))) return false;
    header.header_paragraph = word_at(&bytes[0]);
    header.data_offset = word_at(&bytes[2]);
    header.layout = word_at(&bytes[4]);
    header.copy_flags = word_at(&bytes[6]);
    return true;
}

// Skips the 30 strings (an empty one is a single zero byte), then reads the unused
// 32-bit value, tool_size and sig_size. False when the file ends before all of it.
bool read_header_sizes(HFILE file, copy_header& header) {
    int zeros = 0;
    while (zeros < header_string_count) {
        uint8_t byte = 0;
        if (!read_exactly(file, &byte, 1)) return false;
        if (byte == 0) ++zeros;
    }
    std::array<uint8_t, 12> bytes{};
    if (!read_exactly(file, bytes.data(), static_cast<UINT>(bytes.size()))) return false;
    header.tool_size = dword_at(&bytes[4]);
    header.sig_size = dword_at(&bytes[8]);
    return true;
}

// Copies the piece of size bytes at position of the program file into a temporary file
// and expands that into destination. A position no seek can reach holds no piece, and a
// temporary file that cannot be made skips the piece.
void install_piece(HFILE file, uint64_t position, uint32_t size, char* destination) {
    if (position > last_seek_position) return;
    const LONG offset = static_cast<LONG>(position);
    if (_llseek(file, offset, 0) != offset) return;
    local_block name = copy_piece_to_temp(file, size);
    if (name) expand_piece(name.get(), destination);
}

// Deletes "RORORUDI.EXE" in the Windows directory, left there by earlier versions of the
// tool; a file that is not there, or a directory too long for the path, is no matter.
void delete_obsolete_file() {
    std::array<char, obsolete_path_size> path{};
    const UINT length = GetWindowsDirectory(path.data(), static_cast<UINT>(obsolete_directory_limit));
    if (length == 0 || length + sizeof obsolete_file_name > path.size()) return;
    lstrcat(path.data(), obsolete_file_name);
    OFSTRUCT record{};
    OpenFile(path.data(), &record, OF_DELETE);
}

}  // namespace

int16_t install_tool_copy(HINSTANCE instance, char* tool_path) {
    HRSRC resource = 0;
    for (int attempt = 0; attempt < resource_tries && resource == 0; ++attempt)
        resource = FindResource(instance, copy_resource_name, RT_RCDATA);
    file_guard file(HFILE_ERROR);
    if (resource != 0)
        for (int attempt = 0; attempt < resource_tries && file.file == HFILE_ERROR; ++attempt)
            file.file = AccessResource(instance, resource);

    // A header that cannot be read counts as all zero: no copy is carried. So does one
    // that ends before its sizes.
    copy_header header;
    if (file.is_open() && !read_header_words(file.file, header)) header = copy_header{};
    if ((header.copy_flags & copy_carried_flag) == 0 || !read_header_sizes(file.file, header)) {
        MessageBox(0, required_text, required_caption, MB_OK | MB_ICONINFORMATION);
        return install_stop;
    }

    // A running tool holds its files: the user may close it, or give up.
    if (GetModuleHandle(tool_module_name) != 0) {
        if (MessageBox(0, close_forms_text, close_forms_caption, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
            return install_stop;
        if (GetModuleHandle(tool_module_name) != 0) {
            MessageBox(0, still_running_text, still_running_caption, MB_OK | MB_ICONINFORMATION);
            return install_stop;
        }
    }

    // The pieces lie one after the other from header + 8 + data_offset.
    const uint64_t tool_position = uint64_t{header.header_paragraph} * 16u + 8u + header.data_offset;
    install_piece(file.file, tool_position, header.tool_size, tool_path);
    set_extension(tool_path, path_size, "SIG");
    install_piece(file.file, tool_position + header.tool_size, header.sig_size, tool_path);
    set_extension(tool_path, path_size, "EXE");
    file.close();

    delete_obsolete_file();
    return install_installed;
}

local_block copy_piece_to_temp(HFILE file, uint32_t size) {
    // The system makes the file, under a name of its choosing; it is then opened by
    // that name only.
    local_block name = local_alloc(static_cast<UINT>(temp_name_size));
    if (!name || GetTempFileName(0, temp_prefix, 0, name.get()) == 0) return local_block();
    OFSTRUCT record{};
    file_guard temp(OpenFile(name.get(), &record, OF_CREATE));
    if (!temp.is_open()) return local_block();
    // Without a copy buffer the file stays empty: no name, so that nothing is expanded
    // from it.
    local_block buffer = local_alloc(static_cast<UINT>(copy_buffer_size));
    if (!buffer) return local_block();

    const HCURSOR previous_cursor = SetCursor(LoadCursor(0, IDC_WAIT));
    uint32_t remaining = size;
    while (remaining > 0) {
        const UINT got = _lread(file, buffer.get(), static_cast<UINT>(copy_buffer_size));
        if (got == 0 || got > copy_buffer_size) break;  // the end of the file, or a read error
        const UINT kept = got < remaining ? got : static_cast<UINT>(remaining);
        _lwrite(temp.file, buffer.get(), kept);
        remaining -= kept;
    }
    temp.close();
    SetCursor(previous_cursor);
    return name;
}

bool expand_piece(char* source, char* destination) {
    OFSTRUCT source_record{};
    OFSTRUCT destination_record{};
    lz_guard in(LZOpenFile(source, &source_record, OF_READ));
    if (!in.is_open()) return false;
    lz_guard out(LZOpenFile(destination, &destination_record, OF_CREATE));
    if (!out.is_open()) return false;
    return LZCopy(in.file, out.file) >= 0;
}

void set_extension(char* path, std::size_t size, const char* letters) {
    std::size_t length = 0;
    while (length < size && path[length] != '\0') ++length;
    if (length == size) return;

    std::size_t name_start = 0;
    for (std::size_t i = 0; i < length; ++i)
        if (path[i] == '\\' || path[i] == '/') name_start = i + 1;
    bool has_dot = false;
    std::size_t dot = 0;
    for (std::size_t i = name_start; i < length; ++i)
        if (path[i] == '.') {
            has_dot = true;
            dot = i;
        }
    if (!has_dot || dot + 4 >= size) return;

    std::size_t count = 0;
    for (; count < 3 && letters[count] != '\0'; ++count) path[dot + 1 + count] = letters[count];
    path[dot + 1 + count] = '\0';
}

}  // namespace tvnstub
