// The resource directory: written and read back, looked up, and refused when damaged;
// FindResource and AccessResource over a program file that carries one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/resource_directory.h"
#include "ground_support.h"
#include "support/run_program.h"
#include "tvnstub/winapi/kernel.h"
#include "tvnstub/winapi/posix/module_file.h"

namespace {

using ground::bytes;
using formats::resource_entry;

// A file of 64 bytes of its own and three resources, "Z1" inside "VER".
bytes carrier(std::vector<resource_entry>& entries) {
    bytes file;
    for (int i = 0; i < 64; ++i) file.push_back(static_cast<uint8_t>(i));
    entries = {{"#10", "VER", 16, 48}, {"#10", "Z1", 16, 16}, {"#16", "#1", 0, 4}};
    bytes directory = formats::resource_write_directory(entries, static_cast<uint32_t>(file.size()));
    file.insert(file.end(), directory.begin(), directory.end());
    return file;
}

TEST(ResourceDirectory, ReadsBackAndLooksUp) {
    std::vector<resource_entry> written;
    bytes file = carrier(written);
    std::vector<resource_entry> read;
    ASSERT_EQ(formats::resource_read_file(file.data(), file.size(), read), formats::resource_ok);
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].type, written[i].type);
        EXPECT_EQ(read[i].name, written[i].name);
        EXPECT_EQ(read[i].offset, written[i].offset);
        EXPECT_EQ(read[i].size, written[i].size);
    }
    struct lookup {
        const char* name;
        const char* type;
        int expected;  // index into the entries, -1 for none
    } lookups[] = {
        {"VER", "#10", 0}, {"z1", "#10", 1}, {"Z1", "#16", -1}, {"Z2", "#10", -1}, {"#1", "#16", 2}, {"", "#10", -1},
    };
    for (const auto& l : lookups) {
        const resource_entry* found = formats::resource_find(read, l.name, l.type);
        if (l.expected < 0) {
            EXPECT_EQ(found, nullptr) << l.name;
        } else {
            EXPECT_EQ(found, &read[static_cast<std::size_t>(l.expected)]) << l.name;
        }
    }
    EXPECT_EQ(formats::resource_key(RT_RCDATA), "#10");
    EXPECT_EQ(formats::resource_key("Z1"), "Z1");
}

TEST(ResourceDirectory, FilesWithoutOrWithDamagedDirectories) {
    std::vector<resource_entry> entries;
    bytes good = carrier(entries);
    std::size_t footer = good.size() - formats::resource_footer_size;
    std::size_t directory = 64;
    struct case_t {
        const char* name;
        std::size_t at;  // byte to change
        formats::resource_result expected;
    } cases[] = {
        {"the magic", footer + 16, formats::resource_none},
        {"the directory offset", footer + 0, formats::resource_damaged},
        {"the directory size", footer + 4, formats::resource_damaged},
        {"the entry count", footer + 8, formats::resource_damaged},
        {"the layout version", footer + 10, formats::resource_damaged},
        {"the check value", footer + 12, formats::resource_damaged},
        {"an entry's offset", directory + 1, formats::resource_damaged},
        {"an entry's name", directory + 12, formats::resource_damaged},
    };
    for (const auto& c : cases) {
        bytes file = good;
        file[c.at] = static_cast<uint8_t>(file[c.at] ^ 0x41);
        std::vector<resource_entry> read;
        EXPECT_EQ(formats::resource_read_file(file.data(), file.size(), read), c.expected) << c.name;
    }
    // No footer at all, a file shorter than one, and a footer cut off.
    const bytes plain = ground::to_bytes("just a file, no resources at its end");
    std::vector<resource_entry> read;
    EXPECT_EQ(formats::resource_read_file(plain.data(), plain.size(), read), formats::resource_none);
    EXPECT_EQ(formats::resource_read_file(good.data(), 10, read), formats::resource_none);
    bytes cut(good.begin() + 1, good.end());
    EXPECT_EQ(formats::resource_read_file(cut.data(), cut.size(), read), formats::resource_damaged);
}

// Damage anywhere in the directory or footer is refused or read within bounds, never
// past the file (the sanitizers watch the reads).
TEST(ResourceDirectory, RandomDamageStaysInBounds) {
    std::vector<resource_entry> entries;
    const bytes good = carrier(entries);
    bytes noise = ground::random_bytes(3 * 400, 99);
    int refused = 0;
    for (std::size_t i = 0; i < 400; ++i) {
        bytes file = good;
        std::size_t at = 64 + noise[3 * i] % (file.size() - 64);
        file[at] = static_cast<uint8_t>(file[at] ^ (noise[3 * i + 1] | 1));
        // Some files also lose up to four bytes at their end.
        auto cut = static_cast<long>(noise[3 * i + 2] % 2 == 0 ? noise[3 * i + 2] % 5 : 0);
        file = bytes(file.begin(), file.end() - cut);
        std::vector<resource_entry> read;
        formats::resource_result r = formats::resource_read_file(file.data(), file.size(), read);
        if (r != formats::resource_ok) {
            ++refused;
            continue;
        }
        for (const resource_entry& e : read) EXPECT_LE(uint64_t{e.offset} + e.size, file.size()) << i;
    }
    EXPECT_EQ(refused, 400) << "the check value catches every change";
}

TEST(ResourceDirectory, RefusesWhatItCannotWrite) {
    struct case_t {
        const char* name;
        resource_entry entry;
        uint32_t directory_offset;
    } cases[] = {
        {"an empty name", {"#10", "", 0, 1}, 10},
        {"an empty type", {"", "X", 0, 1}, 10},
        {"a name of 256 characters", {"#10", std::string(256, 'n'), 0, 1}, 10},
        {"a resource beyond the directory", {"#10", "X", 8, 3}, 10},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(formats::resource_write_directory({c.entry}, c.directory_offset).empty()) << c.name;
    }
}

// FindResource and AccessResource read the running program's file; here a file of ours
// stands in for it.
struct module_file_guard {
    explicit module_file_guard(const std::string& path) { winapi::module_file_override = path; }
    ~module_file_guard() { winapi::module_file_override.clear(); }
};

TEST(ResourceCalls, FindAndAccessInTheProgramFile) {
    testsupport::temp_dir dir;
    std::vector<resource_entry> entries;
    ground::write_bytes(dir.path / "prog", carrier(entries));
    module_file_guard guard((dir.path / "prog").string());

    winapi::HRSRC z1 = winapi::FindResource(winapi::winapi_instance, "z1", RT_RCDATA);
    ASSERT_NE(z1, 0);
    EXPECT_EQ(winapi::FindResource(winapi::winapi_instance, "Z1", "#10"), z1);
    EXPECT_EQ(winapi::FindResource(winapi::winapi_instance, "Z9", RT_RCDATA), 0);
    EXPECT_EQ(winapi::FindResource(winapi::winapi_instance, "Z1", MAKEINTRESOURCE(16)), 0);
    winapi::HRSRC ver = winapi::FindResource(winapi::winapi_instance, "VER", RT_RCDATA);
    ASSERT_NE(ver, 0);
    EXPECT_NE(ver, z1);

    // Positioned at the resource's first byte, and readable past its end (the whole file).
    winapi::HFILE file = winapi::AccessResource(winapi::winapi_instance, z1);
    ASSERT_GT(file, 0);
    uint8_t buffer[40];
    EXPECT_EQ(winapi::_lread(file, buffer, sizeof buffer), sizeof buffer);
    for (std::size_t i = 0; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 16 + i);
    EXPECT_EQ(winapi::_llseek(file, 60, 0), 60);
    EXPECT_EQ(winapi::_lread(file, buffer, 4), 4);
    EXPECT_EQ(buffer[3], 63);
    EXPECT_EQ(winapi::_lclose(file), 0);
    EXPECT_EQ(winapi::AccessResource(winapi::winapi_instance, 0), -1);
    EXPECT_EQ(winapi::AccessResource(winapi::winapi_instance, 999), -1);
}

TEST(ResourceCalls, ProgramFilesWithoutResources) {
    testsupport::temp_dir dir;
    std::vector<resource_entry> entries;
    bytes damaged = carrier(entries);
    damaged[damaged.size() - formats::resource_footer_size + 12] ^= 1;
    ground::write_bytes(dir.path / "damaged", damaged);
    ground::write_bytes(dir.path / "plain", ground::to_bytes("no resources"));
    for (const char* name : {"damaged", "plain", "missing"}) {
        module_file_guard guard((dir.path / name).string());
        EXPECT_EQ(winapi::FindResource(winapi::winapi_instance, "Z1", RT_RCDATA), 0) << name;
    }
    // The test program itself carries none.
    EXPECT_EQ(winapi::FindResource(winapi::winapi_instance, "Z1", RT_RCDATA), 0);
}

}  // namespace
