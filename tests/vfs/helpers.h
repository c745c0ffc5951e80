// Shared helpers of the data-access tests: byte surgery on packs made by the pack writer,
// with the support library's temporary folder and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/pack.h"
#include "tests/support/files.h"

using twk_test::Bytes;
using twk_test::bytes_of;
using twk_test::read_file;
using twk_test::TempDir;
using twk_test::write_file;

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
