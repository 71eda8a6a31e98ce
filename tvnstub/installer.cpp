#include "tvnstub/installer.h"

#include <array>

#include "formats/le_bytes.h"
#include "formats/szdd.h"
#include "tvnstub/texts.h"
#include "tvnstub/winapi/lzexpand.h"
#include "tvnstub/winapi/user.h"

namespace tvnstub {

using namespace winapi;
using formats::get16;
using formats::get32;
using formats::szdd_header;
using formats::szdd_header_result;
using formats::szdd_header_size;
using formats::szdd_not_szdd;
using formats::szdd_read_header;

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

// The header's first four words: header_paragraph, data_offset, layout (not used),
// copy_flags. False (and nothing kept) when fewer than eight bytes can be read.
bool read_header_words(HFILE file, copy_header& header) {
    std::array<uint8_t, 8> bytes{};
    if (!read_exactly(file, bytes.data(), static_cast<UINT>(bytes.size()))) return false;
    header.header_paragraph = get16(&bytes[0]);
    header.data_offset = get16(&bytes[2]);
    header.layout = get16(&bytes[4]);
    header.copy_flags = get16(&bytes[6]);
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
    header.tool_size = get32(&bytes[4]);
    header.sig_size = get32(&bytes[8]);
    return true;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// What an installation has made and not yet put in place, each by its path (empty:
// nothing): the run's temporary folder and the pieces' copies in it, the new files in
// the Windows directory, the old companion while it is moved aside, and the Windows
// directory with the folders above it that the installation had to make (from the one
// whose path is windows_made_from characters long).
struct installation {
    char temp_folder[temp_name_size] = {};
    char tool_copy[temp_name_size] = {};
    char sig_copy[temp_name_size] = {};
    char new_tool[path_size] = {};
    char new_sig[path_size] = {};
    char old_sig[path_size] = {};
    char windows[path_size] = {};
    std::size_t windows_made_from = 0;
    installation() = default;
    installation(const installation&) = delete;
    installation& operator=(const installation&) = delete;
    // Everything still named is removed: the files first, then the emptied folders.
    ~installation() {
        for (char* name : {tool_copy, sig_copy, new_tool, new_sig, old_sig})
            if (name[0] != '\0') DeleteFile(name);
        if (temp_folder[0] != '\0') RemoveDirectory(temp_folder);
        remove_made_folders();
    }
    // From the Windows directory up to the first folder made, each while it is empty.
    void remove_made_folders() {
        if (windows_made_from == 0) return;
        std::size_t length = static_cast<std::size_t>(lstrlen(windows));
        while (length >= windows_made_from) {
            windows[length] = '\0';
            if (!RemoveDirectory(windows)) return;
            while (length > 0 && !is_separator(windows[length - 1])) --length;
            if (length < 2) return;
            --length;
        }
    }
};

// Writes folder, a separator unless it ends in one, temp_prefix, four hex digits of
// number and ".TMP" into name; false when that does not fit in size bytes.
bool unique_name(const char* folder, uint16_t number, char* name, std::size_t size) {
    const std::size_t folder_length = static_cast<std::size_t>(lstrlen(folder));
    const bool needs_separator = folder_length == 0 || !is_separator(folder[folder_length - 1]);
    const std::size_t length = folder_length + (needs_separator ? 1 : 0) + sizeof temp_prefix - 1 + 8;
    if (length + 1 > size) return false;
    lstrcpy(name, folder);
    if (needs_separator) lstrcat(name, "\\");
    lstrcat(name, temp_prefix);
    char digits[9] = {0, 0, 0, 0, '.', 'T', 'M', 'P', '\0'};
    for (int digit = 0; digit < 4; ++digit) {
        const unsigned nibble = static_cast<unsigned>(number >> (12 - 4 * digit)) & 0xFu;
        digits[digit] = static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
    }
    lstrcat(name, digits);
    return true;
}

// Makes a new file (file not null: its handle goes there) or folder under the first free
// number from one that differs between runs. A name taken is passed over; any other
// failure ends the search.
bool make_new(const char* folder, char* name, std::size_t size, HFILE* file) {
    const DWORD start = GetTickCount();
    for (uint32_t attempt = 0; attempt < 0xFFFFu; ++attempt) {
        const auto number = static_cast<uint16_t>((start + attempt) % 0xFFFFu + 1u);
        if (!unique_name(folder, number, name, size)) break;
        if (file != nullptr) {
            *file = CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
            if (*file != HFILE_ERROR) return true;
            if (GetLastError() != ERROR_FILE_EXISTS) break;
        } else {
            if (CreateDirectory(name, nullptr)) return true;
            if (GetLastError() != ERROR_ALREADY_EXISTS) break;
        }
    }
    if (size > 0) name[0] = '\0';
    return false;
}

// The folder part of path (without its last separator) into folder, of path_size bytes.
void folder_of(const char* path, char* folder) {
    lstrcpyn(folder, path, static_cast<int16_t>(path_size));
    std::size_t cut = 0;
    for (std::size_t i = 0; folder[i] != '\0'; ++i)
        if (is_separator(folder[i])) cut = i;
    folder[cut] = '\0';
}

// Makes the Windows directory and every missing folder above it; those that exist are
// left alone. Notes in made which were made.
void make_folders(installation& made) {
    char part[path_size] = {};
    lstrcpyn(part, made.windows, static_cast<int16_t>(path_size));
    if (part[0] == '\0') return;
    const auto make = [&](std::size_t length) {
        if (CreateDirectory(part, nullptr) && made.windows_made_from == 0) made.windows_made_from = length;
    };
    std::size_t i = 1;
    for (; part[i] != '\0'; ++i) {
        if (!is_separator(part[i])) continue;
        part[i] = '\0';
        make(i);
        part[i] = made.windows[i];
    }
    make(i);
}

// Copies the piece of size bytes at position of the program file (which ends at
// file_end) into a new file in the temporary folder (copy_name), and expands that into a
// new file in the Windows directory (new_name). True when both are whole and the new
// file is closed. A piece that does not lie wholly within the program file is damaged.
bool install_piece(HFILE file, uint64_t file_end, uint64_t position, uint32_t size, const char* temp_folder,
                   char* copy_name, const char* windows, char* new_name) {
    if (position > last_seek_position || position + size > file_end) return false;
    const LONG offset = static_cast<LONG>(position);
    if (_llseek(file, offset, 0) != offset) return false;
    file_guard copy(copy_piece_to_temp(file, size, temp_folder, copy_name));
    if (!copy.is_open()) return false;
    file_guard out(create_new_file(windows, new_name, path_size));
    if (!out.is_open()) return false;
    const bool expanded = expand_piece(copy.release(), size, out.file);
    // Closed before it is renamed into place: a program file still open for writing
    // could not be started.
    return out.close() && expanded;
}

// Puts the two new files in place: the companion first, then the tool's program file,
// which completes the installation. The old companion is moved aside meanwhile, so that
// it can come back when the tool's file cannot be replaced; afterwards it is removed
// with the rest.
bool put_in_place(installation& made, const char* windows, const char* tool_path) {
    char sig_path[path_size] = {};
    lstrcpyn(sig_path, tool_path, static_cast<int16_t>(path_size));
    set_extension(sig_path, path_size, "SIG");

    file_guard reserved(create_new_file(windows, made.old_sig, path_size));
    if (!reserved.is_open() || !reserved.close()) return false;
    const bool had_sig = MoveFileEx(sig_path, made.old_sig, MOVEFILE_REPLACE_EXISTING) != 0;
    if (!had_sig && GetLastError() != ERROR_FILE_NOT_FOUND) return false;

    // Puts the old companion back; when it cannot go back it is not removed afterwards
    // either: it is the user's file.
    const auto put_old_sig_back = [&]() {
        MoveFileEx(made.old_sig, sig_path, MOVEFILE_REPLACE_EXISTING);
        made.old_sig[0] = '\0';
    };
    if (!MoveFileEx(made.new_sig, sig_path, MOVEFILE_REPLACE_EXISTING)) {
        if (had_sig) put_old_sig_back();
        return false;
    }
    made.new_sig[0] = '\0';
    if (!MoveFileEx(made.new_tool, tool_path, MOVEFILE_REPLACE_EXISTING)) {
        if (had_sig) put_old_sig_back();
        else DeleteFile(sig_path);
        return false;
    }
    made.new_tool[0] = '\0';
    return true;
}

// Both pieces into new files, then both into place; false at the first failure, with
// what was made left in made for removal.
bool install_pieces(HFILE file, const copy_header& header, const char* tool_path, installation& made) {
    folder_of(tool_path, made.windows);
    make_folders(made);
    const char* windows = made.windows;
    char temp_path[temp_name_size] = {};
    if (GetTempPath(static_cast<DWORD>(sizeof temp_path), temp_path) == 0) return false;
    if (!create_new_folder(temp_path, made.temp_folder, sizeof made.temp_folder)) return false;

    // The pieces lie one after the other from header + 8 + data_offset.
    const uint64_t tool_position = uint64_t{header.header_paragraph} * 16u + 8u + header.data_offset;
    const LONG file_end = _llseek(file, 0, 2);
    if (file_end < 0) return false;
    const auto end = static_cast<uint64_t>(file_end);
    if (!install_piece(file, end, tool_position, header.tool_size, made.temp_folder, made.tool_copy, windows,
                       made.new_tool))
        return false;
    if (!install_piece(file, end, tool_position + header.tool_size, header.sig_size, made.temp_folder,
                       made.sig_copy, windows, made.new_sig))
        return false;
    if (!put_in_place(made, windows, tool_path)) return false;
    made.windows_made_from = 0;
    return true;
}

// Deletes "RORORUDI.EXE" in the Windows directory, left there by earlier versions of the
// tool; a file that is not there, or a directory too long for the path, is no matter.
void delete_obsolete_file() {
    std::array<char, obsolete_path_size> path{};
    const UINT length = GetWindowsDirectory(path.data(), static_cast<UINT>(obsolete_directory_limit));
    if (length == 0 || length + sizeof obsolete_file_name > path.size()) return;
    lstrcat(path.data(), obsolete_file_name);
    // DeleteFile rather than OpenFile's delete mode: the latter takes names of at most
    // 127 characters on Windows, and the Windows directory may be longer.
    DeleteFile(path.data());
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

    bool installed = false;
    {
        installation made;
        installed = install_pieces(file.file, header, tool_path, made);
    }
    // The next start names the tool's program file with the extension in capitals, as
    // the installation has always left it; the file system finds it in any case.
    set_extension(tool_path, path_size, "EXE");
    file.close();
    if (!installed) {
        MessageBox(0, cant_run_text, cant_run_caption, MB_OK | MB_ICONSTOP);
        return install_stop;
    }

    delete_obsolete_file();
    return install_installed;
}

HFILE create_new_file(const char* folder, char* name, std::size_t size) {
    HFILE file = HFILE_ERROR;
    return make_new(folder, name, size, &file) ? file : HFILE_ERROR;
}

bool create_new_folder(const char* folder, char* name, std::size_t size) { return make_new(folder, name, size, nullptr); }

HFILE copy_piece_to_temp(HFILE file, uint32_t size, const char* folder, char* name) {
    file_guard temp(create_new_file(folder, name, temp_name_size));
    if (!temp.is_open()) return HFILE_ERROR;
    local_block buffer = local_alloc(static_cast<UINT>(copy_buffer_size));
    bool complete = static_cast<bool>(buffer);

    const HCURSOR previous_cursor = SetCursor(LoadCursor(0, IDC_WAIT));
    uint32_t remaining = size;
    while (complete && remaining > 0) {
        const UINT got = _lread(file, buffer.get(), static_cast<UINT>(copy_buffer_size));
        // The end of the file before the piece's end, or a read error.
        if (got == 0 || got > copy_buffer_size) {
            complete = false;
            break;
        }
        const UINT kept = got < remaining ? got : static_cast<UINT>(remaining);
        if (_lwrite(temp.file, buffer.get(), kept) != kept) complete = false;
        remaining -= kept;
    }
    SetCursor(previous_cursor);
    if (complete) return temp.release();
    temp.close();
    DeleteFile(name);
    name[0] = '\0';
    return HFILE_ERROR;
}

bool expand_piece(HFILE source, uint32_t size, HFILE destination) {
    file_guard copy(source);
    // The length the piece must expand to: its SZDD header's, or a plain piece's size.
    std::array<uint8_t, szdd_header_size> head{};
    if (_llseek(copy.file, 0, 0) != 0) return false;
    const UINT got = _lread(copy.file, head.data(), static_cast<UINT>(head.size()));
    if (got > head.size() || _llseek(copy.file, 0, 0) != 0) return false;
    szdd_header szdd;
    const szdd_header_result kind = szdd_read_header(head.data(), got, szdd);
    const uint32_t expected = kind == szdd_not_szdd ? size : szdd.length;

    const HFILE compressed = LZInit(copy.file);
    if (compressed < 0) return false;
    copy.release();
    lz_guard in(compressed);
    const LONG written = LZCopy(in.file, destination);
    return written >= 0 && static_cast<uint32_t>(written) == expected;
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
