#include "tvnstub/installer.h"

#include <algorithm>
#include <array>

#include "formats/crc32.h"
#include "formats/le_bytes.h"
#include "formats/szdd.h"
#include "tvnstub/texts.h"
#include "tvnstub/winapi/interrupts.h"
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

// Skips the 30 strings (an empty one is a single zero byte), keeping the checksums of
// the sixth when it holds them, then reads the unused 32-bit value, tool_size and
// sig_size. False when the file ends before all of it.
bool read_header_sizes(HFILE file, copy_header& header, piece_checksums& checksums) {
    int zeros = 0;
    std::array<char, formats::checksum_string_length + 1> text{};
    std::size_t length = 0;
    while (zeros < header_string_count) {
        uint8_t byte = 0;
        if (!read_exactly(file, &byte, 1)) return false;
        if (byte == 0) {
            if (zeros == formats::checksum_string_index)
                checksums.known = formats::copy_checksums_read(text.data(), length, checksums.tool, checksums.sig);
            ++zeros;
        } else if (zeros == formats::checksum_string_index) {
            if (length < text.size()) text[length] = static_cast<char>(byte);
            ++length;
        }
    }
    std::array<uint8_t, 12> bytes{};
    if (!read_exactly(file, bytes.data(), static_cast<UINT>(bytes.size()))) return false;
    header.tool_size = get32(&bytes[4]);
    header.sig_size = get32(&bytes[8]);
    return true;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// What an installation has made and not yet put in place, each by its path (empty:
// nothing): the run's temporary folder and the pieces' copies in it, the folder's mark
// beside it, the new files in the Windows directory, the old companion while it is
// moved aside, and the Windows directory with the folders above it that the installation
// had to make (from the one whose path is windows_made_from characters long).
struct installation {
    char temp_folder[temp_name_size] = {};
    char owner_mark[path_size] = {};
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
        if (owner_mark[0] != '\0') DeleteFile(owner_mark);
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

// Makes the mark "<folder>.<id>" of a new folder (mark: path_size bytes), exclusively,
// then the folder. False when the mark cannot be made or the folder cannot (with the
// mark removed again), with the error number in error (ERROR_FILE_EXISTS or
// ERROR_ALREADY_EXISTS when a name is taken).
bool make_marked_folder(const char* folder, char* mark, DWORD& error) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    char digits[9] = {};
    hex_digits(GetCurrentProcessId(), digits);
    const std::size_t length = static_cast<std::size_t>(lstrlen(folder)) + 1 + static_cast<std::size_t>(lstrlen(digits));
    if (length + 1 > path_size) return false;
    lstrcpy(mark, folder);
    lstrcat(mark, ".");
    lstrcat(mark, digits);
    file_guard made(CreateFile(mark, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0));
    if (!made.is_open()) {
        error = GetLastError();
        mark[0] = '\0';
        return false;
    }
    if (!made.close()) {
        error = GetLastError();
        DeleteFile(mark);
        mark[0] = '\0';
        return false;
    }
    if (CreateDirectory(folder, nullptr)) return true;
    error = GetLastError();
    DeleteFile(mark);
    mark[0] = '\0';
    return false;
}

// Makes a new file (file not null: its handle goes there) or folder (with its mark, into
// mark) under the first free number from one that differs between runs. A name taken is
// passed over; any other failure ends the search.
bool make_new(const char* folder, char* name, std::size_t size, HFILE* file, char* mark) {
    const DWORD start = GetTickCount();
    for (uint32_t attempt = 0; attempt < 0xFFFFu; ++attempt) {
        const auto number = static_cast<uint16_t>((start + attempt) % 0xFFFFu + 1u);
        if (!unique_name(folder, number, name, size)) break;
        if (file != nullptr) {
            *file = CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
            if (*file != HFILE_ERROR) return true;
            if (GetLastError() != ERROR_FILE_EXISTS) break;
        } else {
            DWORD error = 0;
            if (make_marked_folder(name, mark, error)) return true;
            if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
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

// The CRC-32 of the whole file, read from its start; one that cannot be read gives a
// value that is no file's (its reads are checked as they come: a short read ends it).
uint32_t file_crc(HFILE file) {
    if (_llseek(file, 0, 0) != 0) return 0;
    std::array<uint8_t, 4096> block{};
    uint32_t crc = 0;
    for (;;) {
        const UINT got = _lread(file, block.data(), static_cast<UINT>(block.size()));
        if (got == 0) return crc;
        if (got > block.size()) return ~crc;
        crc = formats::crc32_update(crc, block.data(), got);
    }
}

// Copies the piece of size bytes at position of the program file (which ends at
// file_end) into a new file in the temporary folder (copy_name), and expands that into
// the new file new_name of the Windows directory (this run's reserved name for it). True
// when both are whole and the new file is closed. A piece that does not lie wholly
// within the program file is damaged.
bool install_piece(HFILE file, uint64_t file_end, uint64_t position, uint32_t size, const char* temp_folder,
                   char* copy_name, char* new_name, bool check, uint32_t crc) {
    if (position > last_seek_position || position + size > file_end) return false;
    const LONG offset = static_cast<LONG>(position);
    if (_llseek(file, offset, 0) != offset) return false;
    file_guard copy(copy_piece_to_temp(file, size, temp_folder, copy_name));
    if (!copy.is_open()) return false;
    file_guard out(CreateFile(new_name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0));
    if (!out.is_open()) {
        new_name[0] = '\0';
        return false;
    }
    const bool expanded = expand_piece(copy.release(), size, out.file) && (!check || file_crc(out.file) == crc);
    // Closed before it is renamed into place: a program file still open for writing
    // could not be started.
    return out.close() && expanded;
}

// Renames a file of this run to another name of its own; the path is then the new one.
bool rename_own(char* path, const char* new_path) {
    if (!MoveFileEx(path, new_path, MOVEFILE_REPLACE_EXISTING)) return false;
    lstrcpy(path, new_path);
    return true;
}

// Both pieces into new files, then both into place; false at the first failure or
// interruption, with what was made left in made for removal.
bool install_pieces(HFILE file, const copy_header& header, const header_bounds& bounds,
                    const piece_checksums& checksums, const char* tool_path, installation& made) {
    // The pieces lie one after the other from header + 8 + data_offset, after the copy
    // header itself: a piece that would begin inside the launcher's own image or inside
    // the header, or an empty one, is damaged.
    const uint64_t tool_position = uint64_t{header.header_paragraph} * 16u + 8u + header.data_offset;
    if (bounds.start < 0 || bounds.length < 0) return false;
    const uint64_t header_start =
        std::max<uint64_t>(static_cast<uint64_t>(bounds.start), uint64_t{header.header_paragraph} * 16u);
    if (tool_position < header_start + static_cast<uint64_t>(bounds.length) || header.tool_size == 0 ||
        header.sig_size == 0)
        return false;

    folder_of(tool_path, made.windows);
    make_folders(made);
    const char* windows = made.windows;
    const DWORD id = GetCurrentProcessId();
    char temp_path[temp_name_size] = {};
    if (GetTempPath(static_cast<DWORD>(sizeof temp_path), temp_path) == 0) return false;
    if (!create_new_folder(temp_path, made.temp_folder, sizeof made.temp_folder, made.owner_mark)) return false;
    if (!reserved_name(windows, id, partial_tool_extension, made.new_tool, path_size) ||
        !reserved_name(windows, id, partial_sig_extension, made.new_sig, path_size) ||
        !reserved_name(windows, id, old_sig_extension, made.old_sig, path_size))
        return false;
    char old_sig[path_size] = {};
    lstrcpy(old_sig, made.old_sig);
    made.old_sig[0] = '\0';

    const LONG file_end = _llseek(file, 0, 2);
    if (file_end < 0 || pending_interruption() != 0) return false;
    const auto end = static_cast<uint64_t>(file_end);
    if (!install_piece(file, end, tool_position, header.tool_size, made.temp_folder, made.tool_copy, made.new_tool,
                       checksums.known, checksums.tool) ||
        pending_interruption() != 0)
        return false;
    if (!install_piece(file, end, tool_position + header.tool_size, header.sig_size, made.temp_folder,
                       made.sig_copy, made.new_sig, checksums.known, checksums.sig) ||
        pending_interruption() != 0)
        return false;

    // Both pieces are whole: from here on the renames run to their end. The new files
    // take the names that say so (the companion's first), then go into place.
    char ready[path_size] = {};
    if (!reserved_name(windows, id, new_sig_extension, ready, path_size) || !rename_own(made.new_sig, ready)) return false;
    if (!reserved_name(windows, id, new_tool_extension, ready, path_size) || !rename_own(made.new_tool, ready))
        return false;
    lstrcpy(made.old_sig, old_sig);
    if (!put_pair_in_place(tool_path, made.new_sig, made.new_tool, made.old_sig, false)) return false;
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
    header_bounds bounds;
    piece_checksums checksums;
    bounds.start = file.is_open() ? _llseek(file.file, 0, 1) : -1;
    if (bounds.start < 0 || !read_header_words(file.file, header)) header = copy_header{};
    if ((header.copy_flags & copy_carried_flag) == 0 || !read_header_sizes(file.file, header, checksums)) {
        MessageBox(0, required_text, required_caption, MB_OK | MB_ICONINFORMATION);
        return install_stop;
    }
    const LONG header_end = _llseek(file.file, 0, 1);
    bounds.length = header_end > bounds.start ? header_end - bounds.start : 0;

    // A running tool holds its files: the user may close it, or give up.
    if (GetModuleHandle(tool_module_name) != 0) {
        if (MessageBox(0, close_forms_text, close_forms_caption, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
            return install_stop;
        if (GetModuleHandle(tool_module_name) != 0) {
            MessageBox(0, still_running_text, still_running_caption, MB_OK | MB_ICONINFORMATION);
            return install_stop;
        }
    }

    // An interruption waits while the installation runs: before the renames it stops the
    // installation, which removes what it made; then it ends the run, when it is let
    // through. One that comes during the renames ends the run after them.
    bool installed = false;
    hold_interruptions();
    {
        installation made;
        installed = install_pieces(file.file, header, bounds, checksums, tool_path, made);
    }
    release_interruptions();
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
    return make_new(folder, name, size, &file, nullptr) ? file : HFILE_ERROR;
}

bool create_new_folder(const char* folder, char* name, std::size_t size, char* mark) {
    return make_new(folder, name, size, nullptr, mark);
}

HFILE copy_piece_to_temp(HFILE file, uint32_t size, const char* folder, char* name) {
    file_guard temp(create_new_file(folder, name, temp_name_size));
    if (!temp.is_open()) return HFILE_ERROR;
    local_block buffer = local_alloc(static_cast<UINT>(copy_buffer_size));
    bool complete = static_cast<bool>(buffer);

    const HCURSOR previous_cursor = SetCursor(LoadCursor(0, IDC_WAIT));
    uint32_t remaining = size;
    for (uint32_t block = 1; complete && remaining > 0; ++block) {
        // An interruption that waits ends the copy (every 64 blocks it is asked after).
        if (block % 64 == 0 && pending_interruption() != 0) {
            complete = false;
            break;
        }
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

void hex_digits(uint32_t number, char* digits) {
    int count = 1;
    while (count < 8 && (number >> (4 * count)) != 0) ++count;
    for (int digit = 0; digit < count; ++digit) {
        const unsigned nibble = static_cast<unsigned>(number >> (4 * (count - 1 - digit))) & 0xFu;
        digits[digit] = static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
    }
    digits[count] = '\0';
}

bool reserved_name(const char* folder, uint32_t id, const char* extension, char* name, std::size_t size) {
    char digits[9] = {};
    hex_digits(id, digits);
    const std::size_t length = static_cast<std::size_t>(lstrlen(folder)) + 1 + sizeof reserved_prefix - 1 +
                               static_cast<std::size_t>(lstrlen(digits)) + 1 + 3;
    if (length + 1 > size) {
        if (size > 0) name[0] = '\0';
        return false;
    }
    lstrcpy(name, folder);
    lstrcat(name, "\\");
    lstrcat(name, reserved_prefix);
    lstrcat(name, digits);
    lstrcat(name, ".");
    lstrcat(name, extension);
    return true;
}

bool put_pair_in_place(const char* tool_path, char* new_sig, char* new_tool, char* old_sig, bool sig_parked) {
    char sig_path[path_size] = {};
    lstrcpyn(sig_path, tool_path, static_cast<int16_t>(path_size));
    set_extension(sig_path, path_size, "SIG");

    bool had_sig = sig_parked;
    if (!sig_parked && new_sig[0] != '\0') {
        had_sig = MoveFileEx(sig_path, old_sig, MOVEFILE_REPLACE_EXISTING) != 0;
        if (!had_sig && GetLastError() != ERROR_FILE_NOT_FOUND) {
            old_sig[0] = '\0';
            return false;
        }
    }
    if (!had_sig) old_sig[0] = '\0';
    // Puts the old companion back, or takes away a new one that has no old one to go back
    // to; an old companion that cannot go back is not removed afterwards either: it is
    // the user's file.
    const auto put_old_sig_back = [&](bool new_sig_in_place) {
        if (had_sig) MoveFileEx(old_sig, sig_path, MOVEFILE_REPLACE_EXISTING);
        else if (new_sig_in_place) DeleteFile(sig_path);
        old_sig[0] = '\0';
    };
    if (new_sig[0] != '\0') {
        if (!MoveFileEx(new_sig, sig_path, MOVEFILE_REPLACE_EXISTING)) {
            put_old_sig_back(false);
            return false;
        }
        new_sig[0] = '\0';
    }
    if (!MoveFileEx(new_tool, tool_path, MOVEFILE_REPLACE_EXISTING)) {
        put_old_sig_back(true);
        return false;
    }
    new_tool[0] = '\0';
    return true;
}

}  // namespace tvnstub
