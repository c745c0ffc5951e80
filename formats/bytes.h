// bytes: unsigned 16- and 32-bit integers in explicit little- or big-endian byte order,
// read from and written into byte buffers. The writers of this folder build their files
// with them and the readers that decode a whole buffer (the pack device's trailer and
// directory) take the same fields apart with them. Nothing here checks bounds: a caller
// reads only bytes it has, and a store keeps the low 16 or 32 bits of the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint16_t get_le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
constexpr uint32_t get_le32(const uint8_t* p) {
    return get_le16(p) | uint32_t{get_le16(p + 2)} << 16;
}
constexpr uint16_t get_be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
constexpr uint32_t get_be32(const uint8_t* p) {
    return uint32_t{get_be16(p)} << 16 | get_be16(p + 2);
}

// Overwrites the two bytes at p.
constexpr void set_le16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Appends to out.
inline void put_le16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    put_le16(out, v);
    put_le16(out, v >> 16);
}
inline void put_be16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
inline void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    put_be16(out, v >> 16);
    put_be16(out, v);
}
