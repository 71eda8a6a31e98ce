// The installer's pieces on their own: the extension rewrite, the bounded copy of a piece
// into a temporary file, and the expansion of one file into another.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "support/run_program.h"
#include "tvnstub/installer.h"
#include "tvnstub/winapi/kernel.h"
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

// TMPDIR for the layer's temporary files, set for one test and put back afterwards.
struct scoped_tmpdir {
    std::optional<std::string> saved;
    explicit scoped_tmpdir(const fs::path& dir) {
        if (const char* old = std::getenv("TMPDIR")) saved = old;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~scoped_tmpdir() {
        if (saved) setenv("TMPDIR", saved->c_str(), 1);
        else unsetenv("TMPDIR");
    }
};

// Bytes that differ from one position to the next, so that a copy from the wrong place shows.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

TEST(CopyPieceToTemp, CopiesExactlyThePieceOrWhatIsLeftOfTheFile) {
    const std::string file = pattern(3000);
    const struct {
        winapi::LONG position;
        uint32_t size;
    } cases[] = {
        {0, 0},    {0, 1},    {7, 499},  {7, 500},   {7, 501},    {100, 1000},
        {13, 1234}, {2500, 499}, {2500, 500}, {2500, 501},  // up to, and past, the end
        {2999, 5}, {3000, 10}, {0, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        const fs::path temp = dir.path / "tmp";
        fs::create_directory(temp);
        scoped_tmpdir tmpdir(temp);
        write_file(dir.path / "program", file);

        winapi::OFSTRUCT record{};
        const winapi::HFILE source = winapi::OpenFile((dir.path / "program").c_str(), &record, OF_READ);
        ASSERT_GT(source, 0);
        ASSERT_EQ(winapi::_llseek(source, c.position, 0), c.position);
        const winapi::HCURSOR arrow = winapi::LoadCursor(0, IDC_ARROW);
        winapi::SetCursor(arrow);
        const tvnstub::local_block name = tvnstub::copy_piece_to_temp(source, c.size);
        winapi::_lclose(source);
        // The hourglass is shown only while the piece is copied.
        EXPECT_EQ(winapi::SetCursor(arrow), arrow);

        const std::string label = "at " + std::to_string(c.position) + " size " + std::to_string(c.size);
        ASSERT_TRUE(name) << label;
        const fs::path made(name.get());
        EXPECT_EQ(made.parent_path(), temp) << label;
        EXPECT_EQ(made.filename().string().substr(0, 3), "TVN") << label;
        const std::size_t start = static_cast<std::size_t>(c.position);
        EXPECT_EQ(read_file(made), file.substr(start, std::min<std::size_t>(c.size, file.size() - start))) << label;
    }
}

TEST(CopyPieceToTemp, MakesANewFileForEachPiece) {
    temp_dir dir;
    scoped_tmpdir tmpdir(dir.path);
    write_file(dir.path / "program", "abcdef");
    winapi::OFSTRUCT record{};
    const winapi::HFILE source = winapi::OpenFile((dir.path / "program").c_str(), &record, OF_READ);
    ASSERT_GT(source, 0);
    const tvnstub::local_block first = tvnstub::copy_piece_to_temp(source, 2);
    // The copy reads whole blocks, so the next piece is reached by a seek.
    ASSERT_EQ(winapi::_llseek(source, 2, 0), 2);
    const tvnstub::local_block second = tvnstub::copy_piece_to_temp(source, 2);
    winapi::_lclose(source);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_STRNE(first.get(), second.get());
    EXPECT_EQ(read_file(first.get()), "ab");
    EXPECT_EQ(read_file(second.get()), "cd");
}

TEST(CopyPieceToTemp, GivesNoNameWhenNoTemporaryFileCanBeMade) {
    temp_dir dir;
    scoped_tmpdir tmpdir(dir.path / "not-there");
    write_file(dir.path / "program", "abcdef");
    winapi::OFSTRUCT record{};
    const winapi::HFILE source = winapi::OpenFile((dir.path / "program").c_str(), &record, OF_READ);
    ASSERT_GT(source, 0);
    EXPECT_FALSE(tvnstub::copy_piece_to_temp(source, 4));
    winapi::_lclose(source);
}

// A compressed file of the file compression utility, made by hand: a group of three
// literals "abc" and a match of 6 bytes from the window position where "abc" went.
const std::string szdd_abc = std::string("SZDD\x88\xF0\x27\x33" "A_", 10) + std::string("\x09\0\0\0", 4) +
                             std::string("\x07" "abc" "\xF0\xF3", 6);

TEST(ExpandPiece, ExpandsCompressedFilesAndCopiesOthers) {
    const struct {
        const char* name;
        std::string source;
        bool ok;
        std::string expected;
    } cases[] = {
        {"compressed", szdd_abc, true, "abcabcabc"},
        {"plain", std::string("plain bytes\r\n\x1A\0tail", 19), true, std::string("plain bytes\r\n\x1A\0tail", 19)},
        {"empty", "", true, ""},
        {"compressed, cut inside a match", szdd_abc.substr(0, szdd_abc.size() - 1), false, ""},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        write_file(dir.path / "source", c.source);
        write_file(dir.path / "Tolvane.exe", "the old tool");
        std::string source = (dir.path / "source").string();
        std::string destination = (dir.path / "Tolvane.exe").string();
        EXPECT_EQ(tvnstub::expand_piece(source.data(), destination.data()), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(read_file(dir.path / "Tolvane.exe"), c.expected) << c.name;
        }
    }
}

TEST(ExpandPiece, LeavesTheDestinationAloneWhenTheSourceCannotBeOpened) {
    temp_dir dir;
    write_file(dir.path / "Tolvane.exe", "the old tool");
    std::string source = (dir.path / "missing").string();
    std::string destination = (dir.path / "Tolvane.exe").string();
    EXPECT_FALSE(tvnstub::expand_piece(source.data(), destination.data()));
    EXPECT_EQ(read_file(dir.path / "Tolvane.exe"), "the old tool");
}

TEST(ExpandPiece, FailsForADestinationThatCannotBeCreated) {
    temp_dir dir;
    write_file(dir.path / "source", "bytes");
    std::string source = (dir.path / "source").string();
    std::string destination = (dir.path / "no-such-folder" / "Tolvane.exe").string();
    EXPECT_FALSE(tvnstub::expand_piece(source.data(), destination.data()));
    EXPECT_FALSE(fs::exists(dir.path / "no-such-folder"));
}

}  // namespace
