// Version resources: VerQueryValue on blocks laid out by hand and by tvnpack's builder,
// GetFileVersionInfoSize and GetFileVersionInfo on files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/resource_directory.h"
#include "formats/version_block.h"
#include "ground_support.h"
#include "support/run_program.h"
#include "tvnstub/winapi/ver.h"

namespace {

using ground::bytes;

// A node laid out by hand: length, value length, key, zeros to 4, value, zeros to 4,
// children (each already padded to 4 by the caller's order).
bytes node(const std::string& key, const bytes& value, const std::vector<bytes>& children) {
    bytes out = {0, 0, 0, 0};
    for (char k : key) out.push_back(static_cast<uint8_t>(k));
    out.push_back(0);
    while (out.size() % 4 != 0) out.push_back(0);
    out.insert(out.end(), value.begin(), value.end());
    for (const bytes& child : children) {
        while (out.size() % 4 != 0) out.push_back(0);
        out.insert(out.end(), child.begin(), child.end());
    }
    out[0] = static_cast<uint8_t>(out.size() & 0xFF);
    out[1] = static_cast<uint8_t>(out.size() >> 8);
    out[2] = static_cast<uint8_t>(value.size() & 0xFF);
    out[3] = static_cast<uint8_t>(value.size() >> 8);
    return out;
}

bytes text(const std::string& s) {
    bytes out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

// Two string tables before the one asked for, keys and values of every length modulo 4.
bytes several_tables() {
    bytes fixed(52, 0);
    fixed[0] = 0xBD;
    fixed[1] = 0x04;
    fixed[2] = 0xEF;
    fixed[3] = 0xFE;
    bytes strings = node("StringFileInfo", {},
                         {node("040904B0", {}, {node("Comments", text("1"), {})}),
                          node("040704E4", {}, {node("Comments", text("22"), {}), node("X", text("abc"), {})}),
                          node("040904E4", {}, {node("CompanyName", text("Tvn"), {}), node("Co", text("q"), {}),
                                                node("Comments", text("4223"), {})})});
    bytes vars = node("VarFileInfo", {}, {node("Translation", {0x09, 0x04, 0xE4, 0x04}, {})});
    return node("VS_VERSION_INFO", fixed, {strings, vars});
}

std::string query_text(const bytes& block, const char* path) {
    winapi::LPVOID value = nullptr;
    winapi::UINT length = 0;
    if (winapi::VerQueryValue(block.data(), path, &value, &length) == 0) return "<none>";
    return std::string(static_cast<const char*>(value), length);
}

TEST(VerQueryValue, FindsTheTableAndKeyAskedFor) {
    bytes block = several_tables();
    ASSERT_TRUE(formats::version_block_valid(block.data(), block.size()));
    struct case_t {
        const char* path;
        std::string expected;
    } cases[] = {
        {"\\StringFileInfo\\040904E4\\Comments", std::string("4223", 5)},
        {"\\stringfileinfo\\040904e4\\COMMENTS", std::string("4223", 5)},
        {"\\StringFileInfo\\040904B0\\Comments", std::string("1", 2)},
        {"\\StringFileInfo\\040704E4\\X", std::string("abc", 4)},
        {"\\StringFileInfo\\040904E4\\Co", std::string("q", 2)},
        {"\\StringFileInfo\\040904E4\\Comment", "<none>"},
        {"\\StringFileInfo\\040904E4\\Commentsx", "<none>"},
        {"\\StringFileInfo\\041104E4\\Comments", "<none>"},
        {"\\StringFileInfo\\040904E4", "<none>"},  // a table has no value of its own
        {"\\VarFileInfo\\Translation", std::string("\x09\x04\xE4\x04", 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(query_text(block, c.path), c.expected) << c.path;
    winapi::LPVOID value = nullptr;
    winapi::UINT length = 0;
    ASSERT_NE(winapi::VerQueryValue(block.data(), "\\", &value, &length), 0);
    EXPECT_EQ(length, 52);
    EXPECT_EQ(static_cast<const uint8_t*>(value), block.data() + 20);
}

TEST(VerQueryValue, DamagedBlocksFindNothing) {
    bytes good = several_tables();
    const std::size_t strings_at = 20 + 52;
    // The "StringFileInfo" node's length, changed.
    struct case_t {
        const char* name;
        uint16_t length;
    } cases[] = {
        {"a child longer than its parent", 0x7FFF},
        {"a child shorter than its header", 2},
        {"a child of length 0", 0},
    };
    for (const auto& c : cases) {
        bytes block = good;
        block.resize(block.size() + 0x8000, 0);  // room behind, so only the tree is wrong
        block[strings_at] = static_cast<uint8_t>(c.length & 0xFF);
        block[strings_at + 1] = static_cast<uint8_t>(c.length >> 8);
        EXPECT_FALSE(formats::version_block_valid(block.data(), good.size())) << c.name;
        EXPECT_EQ(query_text(block, "\\StringFileInfo\\040904E4\\Comments"), "<none>") << c.name;
    }
    // A string without its zero is no text.
    bytes unterminated = node("VS_VERSION_INFO", {},
                              {node("StringFileInfo", {}, {node("040904E4", {}, {node("Comments", {'1', '2', '7'}, {})})})});
    EXPECT_EQ(query_text(unterminated, "\\StringFileInfo\\040904E4\\Comments"), "<none>");
}

// Random damage to a block: validation and queries stay inside the root's length.
TEST(VerQueryValue, RandomDamageStaysInBounds) {
    const bytes good = several_tables();
    bytes noise = ground::random_bytes(2 * 500, 5);
    for (std::size_t i = 0; i < 500; ++i) {
        // VerQueryValue reads within the root's length: the block gets room for whatever
        // length the damage makes, and a value found must lie inside it.
        bytes block = good;
        std::size_t at = noise[2 * i] % 120;
        block[at] = static_cast<uint8_t>(block[at] ^ (noise[2 * i + 1] | 1));
        std::size_t root = ground::get16(block, 0);
        block.resize(std::max(block.size(), root), 0);
        formats::version_block_valid(block.data(), block.size());
        winapi::LPVOID value = nullptr;
        winapi::UINT length = 0;
        if (winapi::VerQueryValue(block.data(), "\\StringFileInfo\\040904E4\\Comments", &value, &length) != 0) {
            auto offset = static_cast<std::size_t>(static_cast<const uint8_t*>(value) - block.data());
            EXPECT_LE(offset + length, root) << i;
        }
    }
}

TEST(VerQueryValue, BuilderMatchesTheHandLayout) {
    bytes built = formats::version_resource({{"Comments", "127"}});
    ASSERT_TRUE(formats::version_block_valid(built.data(), built.size()));
    EXPECT_EQ(query_text(built, "\\StringFileInfo\\040904E4\\Comments"), std::string("127", 4));
    EXPECT_EQ(ground::get32(built, 20), formats::version_fixed_signature);
    EXPECT_EQ(ground::get16(built, 0), built.size());
}

TEST(FileVersionInfo, SizesAndReads) {
    testsupport::temp_dir dir;
    bytes block = several_tables();
    bytes file = ground::to_bytes("program bytes");
    file.resize(16, 0);
    file.insert(file.end(), block.begin(), block.end());
    bytes directory = formats::resource_write_directory(
        {{"#10", "VER", 0, 4}, {"#16", "#1", 16, static_cast<uint32_t>(block.size())}}, static_cast<uint32_t>(file.size()));
    file.insert(file.end(), directory.begin(), directory.end());
    ground::write_bytes(dir.path / "Tool.exe", file);
    ground::write_bytes(dir.path / "plain.exe", ground::to_bytes("no resources here"));

    std::string path = (dir.path / "TOOL.EXE").string();
    winapi::DWORD handle = 77;
    winapi::DWORD size = winapi::GetFileVersionInfoSize(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    ASSERT_EQ(size, block.size());
    bytes read(size, 0);
    ASSERT_NE(winapi::GetFileVersionInfo(path.c_str(), 0, size, read.data()), 0);
    EXPECT_EQ(read, block);
    EXPECT_EQ(winapi::GetFileVersionInfo(path.c_str(), 0, size - 1, read.data()), 0);

    for (const char* name : {"plain.exe", "missing.exe"}) {
        std::string other = (dir.path / name).string();
        handle = 77;
        EXPECT_EQ(winapi::GetFileVersionInfoSize(other.c_str(), &handle), 0u) << name;
        EXPECT_EQ(handle, 0u) << name;
    }
}

}  // namespace
