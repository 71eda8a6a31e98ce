// The installer's pieces on their own: the extension rewrite, the exact copy of a piece
// into a new file, the whole expansion of one file into another, and new names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "support/run_program.h"
#include "tvnstub/installer.h"
#include "tvnstub/winapi/kernel.h"
#include "tvnstub/winapi/posix/host_path.h"
#include "tvnstub/winapi/user.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::temp_dir;
using testsupport::write_file;

TEST(SetExtension, ReplacesTheExtensionOfTheFileNameOnly) {
    const struct {
        const char* path;
        const char* letters;
        std::size_t size;
        const char* expected;
    } cases[] = {
        {"C:\\WINDOWS\\Tolvane.exe", "SIG", 144, "C:\\WINDOWS\\Tolvane.SIG"},
        {"C:\\WINDOWS\\Tolvane.SIG", "EXE", 144, "C:\\WINDOWS\\Tolvane.EXE"},
        {"C:\\WIN.DIR\\Tolvane.exe", "SIG", 144, "C:\\WIN.DIR\\Tolvane.SIG"},   // a dot in the directory
        {"/tmp/win.d/x\\Tolvane.exe", "SIG", 144, "/tmp/win.d/x\\Tolvane.SIG"},
        {"/tmp/win.dir/Tolvane.exe", "SIG", 144, "/tmp/win.dir/Tolvane.SIG"},   // "/" separates as "\" does
        {"C:\\WIN.DIR\\Tolvane", "SIG", 144, "C:\\WIN.DIR\\Tolvane"},           // no extension: unchanged
        {"C:\\Tolvane.tar.gz", "SIG", 144, "C:\\Tolvane.tar.SIG"},              // the last dot
        {"a.b", "SIG", 144, "a.SIG"},                                           // a shorter extension grows
        {"x.", "EXE", 144, "x.EXE"},
        {"ab.c", "SIG", 7, "ab.SIG"},                                           // just fits
        {"ab.c", "SIG", 6, "ab.c"},                                             // would not fit: unchanged
    };
    for (const auto& c : cases) {
        char path[144] = {};
        std::strcpy(path, c.path);
        tvnstub::set_extension(path, c.size, c.letters);
        EXPECT_STREQ(path, c.expected) << c.path << " size " << c.size;
    }
}

TEST(SetExtension, LeavesAPathWithoutItsZeroAlone) {
    char path[6] = {'a', '.', 'e', 'x', 'e', 'x'};
    tvnstub::set_extension(path, sizeof path, "SIG");
    EXPECT_EQ(std::string(path, sizeof path), "a.exex");
}

// Bytes that differ from one position to the next, so that a copy from the wrong place shows.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// A name the installer made (a Windows path, "\\" before the file name) as the host names it.
fs::path host(const char* name) { return winapi::host_path(name); }

// Reads what the handle gives from the start of its file.
std::string read_back(winapi::HFILE file) {
    std::string bytes;
    if (winapi::_llseek(file, 0, 0) != 0) return "(no seek)";
    char block[256];
    for (;;) {
        const winapi::UINT got = winapi::_lread(file, block, sizeof block);
        if (got == 0 || got > sizeof block) break;
        bytes.append(block, got);
    }
    return bytes;
}

// A copy is complete or absent: exactly the piece's bytes, or no file at all when the
// program file ends before the piece does.
TEST(CopyPieceToTemp, CopiesExactlyThePieceOrNothing) {
    const std::string file = pattern(3000);
    const struct {
        winapi::LONG position;
        uint32_t size;
    } cases[] = {
        {0, 0},     {0, 1},      {7, 499},    {7, 500},    {7, 501},   {100, 1000}, {13, 1234},
        {2500, 499}, {2500, 500}, {2500, 501}, {2999, 1},  {3000, 0},   // up to the end
        {2999, 5},  {3000, 10},  {0, 0xFFFFFFFFu}, {2000, 1001},            // past it
    };
    for (const auto& c : cases) {
        temp_dir dir;
        write_file(dir.path / "program", file);
        const std::string folder = dir.path.string() + "/copies";
        fs::create_directory(folder);

        winapi::OFSTRUCT record{};
        const winapi::HFILE source = winapi::OpenFile((dir.path / "program").c_str(), &record, OF_READ);
        ASSERT_GT(source, 0);
        ASSERT_EQ(winapi::_llseek(source, c.position, 0), c.position);
        const winapi::HCURSOR arrow = winapi::LoadCursor(0, IDC_ARROW);
        winapi::SetCursor(arrow);
        char name[tvnstub::temp_name_size] = {};
        tvnstub::file_guard copy(tvnstub::copy_piece_to_temp(source, c.size, folder.c_str(), name));
        winapi::_lclose(source);
        // The hourglass is shown only while the piece is copied.
        EXPECT_EQ(winapi::SetCursor(arrow), arrow);

        const std::string label = "at " + std::to_string(c.position) + " size " + std::to_string(c.size);
        const bool whole = uint64_t{static_cast<uint32_t>(c.position)} + c.size <= file.size();
        if (!whole) {
            EXPECT_FALSE(copy.is_open()) << label;
            EXPECT_STREQ(name, "") << label;
            EXPECT_TRUE(fs::is_empty(folder)) << label << ": a partial copy was left";
            continue;
        }
        ASSERT_TRUE(copy.is_open()) << label;
        const fs::path made = host(name);
        EXPECT_EQ(made.parent_path(), folder) << label;
        EXPECT_EQ(made.filename().string().substr(0, 3), "TVN") << label;
        EXPECT_EQ(read_back(copy.file), file.substr(static_cast<std::size_t>(c.position), c.size)) << label;
    }
}

TEST(CopyPieceToTemp, MakesANewFileForEachPiece) {
    temp_dir dir;
    write_file(dir.path / "program", "abcdef");
    winapi::OFSTRUCT record{};
    const winapi::HFILE source = winapi::OpenFile((dir.path / "program").c_str(), &record, OF_READ);
    ASSERT_GT(source, 0);
    char first_name[tvnstub::temp_name_size] = {};
    char second_name[tvnstub::temp_name_size] = {};
    tvnstub::file_guard first(tvnstub::copy_piece_to_temp(source, 2, dir.path.c_str(), first_name));
    // The copy reads whole blocks, so the next piece is reached by a seek.
    ASSERT_EQ(winapi::_llseek(source, 2, 0), 2);
    tvnstub::file_guard second(tvnstub::copy_piece_to_temp(source, 2, dir.path.c_str(), second_name));
    winapi::_lclose(source);
    ASSERT_TRUE(first.is_open());
    ASSERT_TRUE(second.is_open());
    EXPECT_STRNE(first_name, second_name);
    EXPECT_EQ(read_back(first.file), "ab");
    EXPECT_EQ(read_back(second.file), "cd");
}

TEST(CopyPieceToTemp, FailsWhenNoFileCanBeMadeInTheFolder) {
    temp_dir dir;
    write_file(dir.path / "program", "abcdef");
    write_file(dir.path / "a file", "not a folder");
    winapi::OFSTRUCT record{};
    const winapi::HFILE source = winapi::OpenFile((dir.path / "program").c_str(), &record, OF_READ);
    ASSERT_GT(source, 0);
    for (const fs::path& folder : {dir.path / "not-there", dir.path / "a file", fs::path(std::string(120, 'd'))}) {
        char name[tvnstub::temp_name_size] = {};
        EXPECT_EQ(tvnstub::copy_piece_to_temp(source, 4, folder.c_str(), name), HFILE_ERROR) << folder;
        EXPECT_STREQ(name, "") << folder;
    }
    winapi::_lclose(source);
    EXPECT_EQ(testsupport::read_file(dir.path / "a file"), "not a folder");
}

// A compressed file of the file compression utility, made by hand: a group of three
// literals "abc" and a match of 6 bytes from the window position where "abc" went.
const std::string szdd_abc = std::string("SZDD\x88\xF0\x27\x33" "A_", 10) + std::string("\x09\0\0\0", 4) +
                             std::string("\x07" "abc" "\xF0\xF3", 6);

// szdd_abc with its header's length (offset 10) set to length.
std::string szdd_abc_stating(uint8_t length) {
    std::string bytes = szdd_abc;
    bytes[10] = static_cast<char>(length);
    return bytes;
}

// A piece expands whole or counts as failed: the data must end where an item ends, the
// SZDD header must be of mode 'A', and the expanded length must be the header's (for a
// plain piece, its size).
TEST(ExpandPiece, SucceedsOnlyForAWholeExpansion) {
    std::string mode_b = szdd_abc;
    mode_b[8] = 'B';
    const std::string plain = std::string("plain bytes\r\n\x1A\0tail", 19);
    const struct {
        const char* name;
        std::string piece;
        bool ok;
        std::string expected;
    } cases[] = {
        {"compressed", szdd_abc, true, "abcabcabc"},
        {"plain", plain, true, plain},
        {"empty", "", true, ""},
        {"compressed, cut inside a match", szdd_abc.substr(0, szdd_abc.size() - 1), false, ""},
        {"compressed, header states one byte more", szdd_abc_stating(10), false, ""},
        {"compressed, header states one byte less", szdd_abc_stating(8), false, ""},
        {"compressed, header states 0", szdd_abc_stating(0), false, ""},
        {"compression mode 'B'", mode_b, false, ""},
        {"the SZDD magic and no more", szdd_abc.substr(0, 8), false, ""},
        {"a header cut short", szdd_abc.substr(0, 12), false, ""},
        {"the header alone, stating 0 bytes", szdd_abc_stating(0).substr(0, 14), true, ""},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        write_file(dir.path / "copy", c.piece);
        winapi::OFSTRUCT record{};
        // The copy is handed over at its end, as copy_piece_to_temp leaves it.
        const winapi::HFILE copy = winapi::OpenFile((dir.path / "copy").c_str(), &record, OF_READ);
        ASSERT_GT(copy, 0) << c.name;
        winapi::_llseek(copy, 0, 2);
        char name[tvnstub::path_size] = {};
        tvnstub::file_guard out(tvnstub::create_new_file(dir.path.c_str(), name, sizeof name));
        ASSERT_TRUE(out.is_open()) << c.name;
        EXPECT_EQ(tvnstub::expand_piece(copy, static_cast<uint32_t>(c.piece.size()), out.file), c.ok) << c.name;
        out.close();
        if (c.ok) {
            EXPECT_EQ(read_file(host(name)), c.expected) << c.name;
        }
    }
}

// New files and folders take a free name of the form TVNxxxx.TMP, never one that
// anything bears already; a folder is marked beside it with this process's id.
TEST(CreateNew, TakesAFreeNameOnly) {
    temp_dir dir;
    const std::string folder = dir.path.string();
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        char name[tvnstub::path_size] = {};
        tvnstub::file_guard made(tvnstub::create_new_file(folder.c_str(), name, sizeof name));
        ASSERT_TRUE(made.is_open());
        EXPECT_TRUE(names.insert(name).second) << name;
        char folder_name[tvnstub::path_size] = {};
        char mark[tvnstub::path_size] = {};
        ASSERT_TRUE(tvnstub::create_new_folder(folder.c_str(), folder_name, sizeof folder_name, mark));
        EXPECT_TRUE(names.insert(folder_name).second) << folder_name;
        EXPECT_TRUE(fs::is_directory(host(folder_name))) << folder_name;
        char id[16] = {};
        std::snprintf(id, sizeof id, ".%X", static_cast<unsigned>(getpid()));
        EXPECT_EQ(std::string(mark), std::string(folder_name) + id);
        EXPECT_TRUE(fs::is_regular_file(host(mark))) << mark;
    }
    for (const auto& name : names) {
        const std::string file = host(name.c_str()).filename().string();
        EXPECT_EQ(file.size(), 11u) << name;
        EXPECT_EQ(file.substr(0, 3), "TVN") << name;
        EXPECT_EQ(file.substr(7), ".TMP") << name;
    }
    // A folder whose names would not fit: nothing made, no name.
    char small[20] = {};
    EXPECT_EQ(tvnstub::create_new_file(folder.c_str(), small, sizeof small), HFILE_ERROR);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(names.size(), 40u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 60);
}

}  // namespace
