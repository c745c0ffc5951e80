// Shared helpers of the data-access tests: a private temporary folder, whole-file reads
// and writes, and byte surgery on packs made by the pack writer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/pack.h"

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "twk-vfs-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Bytes build_pack(const std::vector<PackEntry>& entries) {
    Bytes pack;
    std::string error;
    EXPECT_TRUE(pack_build(entries, &pack, &error)) << error;
    return pack;
}

inline uint32_t get32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

inline void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Offsets of the trailer's entry count and directory offset words.
inline size_t count_at(const Bytes& pack) {
    return pack.size() - 8;
}
inline size_t dir_offset_at(const Bytes& pack) {
    return pack.size() - 4;
}

// Offset of the directory record (its four words) of the entry named name.
inline size_t record_of(const Bytes& pack, const std::string& name) {
    const std::string key = name + '\0';
    auto begin = pack.begin() + get32(pack, dir_offset_at(pack));
    auto hit = std::search(begin, pack.end(), key.begin(), key.end());
    if (hit == pack.end()) ADD_FAILURE() << "no entry " << name;
    return static_cast<size_t>(hit - pack.begin()) - 16;
}

// Renames an entry in place; the new name must have the old one's length.
inline void rename_entry(Bytes& pack, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::copy(to.begin(), to.end(), pack.begin() + static_cast<long>(record_of(pack, from) + 16));
}
