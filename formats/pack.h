// pack writer: builds the pack file the show reads all its data from. Every entry is one
// zlib stream (compress2 at a fixed level), the data of the entries in name order, then
// the directory, then the 12-byte trailer. The same entries always give the same bytes.
// Reading packs is the pack device's job (vfs/vfs.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
