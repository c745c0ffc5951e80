// pack: the layout of the pack file the show reads all its data from, and its writer.
// Every entry is one zlib stream (compress2 at a fixed level), the data of the entries in
// name order, then the directory, then the 12-byte trailer. The same entries always give
// the same bytes. Reading packs is the pack device's job (vfs/vfs.h); the layout below is
// what the device and the writer share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// On disk, all integers unsigned 32-bit little-endian, offsets from the start of the file:
//   entry data   one zlib stream per entry
//   directory    per entry a record: data offset, size, packed size, reserved (0), then
//                the name and its terminating 0 byte
//   trailer      the file's last PACK_TRAILER_SIZE bytes: the tag, the entry count and the
//                directory's offset
constexpr uint32_t PACK_TAG = 0x4B434150;  // "PACK" as little-endian bytes
constexpr size_t PACK_TRAILER_SIZE = 12;
constexpr size_t PACK_RECORD_FIXED = 16;  // the four words of a record before its name
constexpr size_t PACK_NAME_MAX = 255;     // bytes of a name, without the terminating 0

// Names compare case-insensitively with '\\' equal to '/': ASCII upper case folds to lower
// case and '\\' to '/', every other byte stays.
constexpr char pack_fold(char c) {
    if (c == '\\') return '/';
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// The name with every byte folded: two names are the same entry when these are equal.
inline std::string pack_folded(std::string name) {
    for (char& c : name) c = pack_fold(c);
    return name;
}

struct PackEntry {
    std::string name;  // '/'-separated path relative to the data root, 1..255 bytes
    std::vector<uint8_t> data;
};

// The pack's bytes in *out. False with a one-line reason in *error (may be null) for an
// empty name, a name over 255 bytes or with a 0 byte, two names equal when compared
// case-insensitively with '/' equal to '\\', or a pack over 4 GiB.
bool pack_build(const std::vector<PackEntry>& entries, std::vector<uint8_t>* out,
                std::string* error);
// pack_build, then the bytes written to out_path; false with a reason as above, or when
// the file cannot be written.
bool pack_write(const std::string& out_path, const std::vector<PackEntry>& entries,
                std::string* error);
