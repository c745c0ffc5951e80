// The pack file device "pfs_device": reads the directory of the pack file once and serves
// each opened entry from a buffer inflated at open (zlib's uncompress). Read only.
//
// The pack layout is formats/pack.h's; entry data may lie anywhere before the trailer, and
// the trailer's tag is not interpreted. The file is hostile: init refuses a pack whose trailer,
// directory or entry data lie outside the file (before the trailer), whose entry count cannot fit
// in the directory, whose names run over 255 bytes, whose entry sizes do not fit the 32-bit size
// field, or whose entry sizes are more than their zlib streams can inflate to (deflate's densest
// code gives 1032 bytes per stored byte), so that a forged size never reserves memory.
// A refused pack leaves the device uninitialised with an empty directory, and the reason
// in vfs_pack_refusal().
//
// Names given to open keep a leading directory ("data/intro/torus.lwo"); it is dropped,
// and the rest matches an entry case-insensitively with '/' equal to '\\'.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "formats/bytes.h"
#include "formats/pack.h"
#include "vfs/vfs.h"

namespace {

constexpr size_t kSlots = 512;  // slot 0 is never used: 511 files open at most
constexpr uint32_t kModeRead = 1, kModeBinary = 4;
constexpr uint32_t kInitialised = 4;      // device flag
constexpr uint64_t kMaxInflation = 1032;  // bytes one byte of a deflate stream can give

struct Node {
    uint32_t offset, size, packed, reserved;
    std::string name;
};

struct Slot {
    bool used = false;
    std::string name;  // the looked-up name, first component dropped
    int32_t size = 0;
    uint32_t mode = 0;        // kModeRead | kModeBinary
    int32_t position = 0;     // 0..size
    uint8_t* data = nullptr;  // size bytes from mem_alloc, the inflated entry
    const Node* node = nullptr;
    VfsFile* file = nullptr;  // the handle that owns the slot
};

struct PackDevice {
    std::string parameter = "data.dat";  // what vfs_pack_set_path stored
    std::string path;                    // copied from the device parameter at init
    std::vector<Node> directory;         // file order
    std::array<Slot, kSlots> slots;
    intptr_t pending = 0;  // first code of a two-step pair, 0 when none
    std::string refusal;   // why the last init refused the pack, "" when it did not
};
PackDevice g_pack;

bool refuse(const std::string& why) {
    g_pack.refusal = why;
    return false;
}

bool initialised() {
    return (vfs_pack_device.flags & kInitialised) != 0;
}

// The pack file opened for reading bytes, closed on scope exit.
struct PackFile {
    FILE* stream;
    explicit PackFile(const char* path) : stream(std::fopen(path, "rb")) {}
    ~PackFile() {
        if (stream) std::fclose(stream);
    }
    PackFile(const PackFile&) = delete;
    PackFile& operator=(const PackFile&) = delete;

    // Reads exactly n bytes at offset; false on a seek error or a short read.
    bool read_at(uint64_t offset, void* out, size_t n) {
        return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0 &&
               std::fread(out, 1, n, stream) == n;
    }
};

// Parses the directory from the pack at path into dir; false when the pack is missing
// or damaged.
bool read_directory(const char* path, std::vector<Node>& dir) {
    PackFile pack(path);
    if (!pack.stream) return refuse("cannot be opened");
    if (fseeko(pack.stream, 0, SEEK_END) != 0) return refuse("cannot be read to its end");
    const off_t length = ftello(pack.stream);
    uint8_t trailer[PACK_TRAILER_SIZE];
    if (length < static_cast<off_t>(PACK_TRAILER_SIZE))
        return refuse("too short for a pack trailer");
    if (!pack.read_at(length - PACK_TRAILER_SIZE, trailer, sizeof trailer))
        return refuse("read error");
    // Directory and data end here.
    const uint64_t end = static_cast<uint64_t>(length) - PACK_TRAILER_SIZE;
    const uint32_t count = get_le32(trailer + 4), dir_offset = get_le32(trailer + 8);
    if (dir_offset > end) return refuse("the directory lies outside the file");
    // Every entry takes at least its four words and the name's 0 byte.
    const uint64_t room = end - dir_offset;
    if (uint64_t{count} * (PACK_RECORD_FIXED + 1) > room) {
        return refuse("the directory is too short for its " + std::to_string(count) + " entries");
    }

    // The directory cannot be longer than count entries with the longest names.
    std::vector<uint8_t> bytes(
        std::min<uint64_t>(room, uint64_t{count} * (PACK_RECORD_FIXED + PACK_NAME_MAX + 1)));
    if (!pack.read_at(dir_offset, bytes.data(), bytes.size())) return refuse("read error");

    dir.reserve(count);
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (bytes.size() - at < PACK_RECORD_FIXED + 1) return refuse("the directory is cut short");
        const uint8_t* fields = bytes.data() + at;
        Node node{get_le32(fields),
                  get_le32(fields + 4),
                  get_le32(fields + 8),
                  get_le32(fields + 12),
                  {}};
        at += PACK_RECORD_FIXED;
        const size_t name_begin = at;
        const size_t name_end = std::min(bytes.size(), name_begin + PACK_NAME_MAX + 1);
        while (at < name_end && bytes[at] != 0) ++at;
        if (at == name_end) return refuse("an entry name is longer than 255 bytes");
        node.name.assign(reinterpret_cast<const char*>(bytes.data() + name_begin), at - name_begin);
        ++at;
        if (uint64_t{node.offset} + node.packed > end) {
            return refuse("the data of " + node.name + " lies outside the file");
        }
        if (node.size > uint32_t{std::numeric_limits<int32_t>::max()}) {
            return refuse(node.name + " is larger than 2 GiB");
        }
        if (node.size > uint64_t{node.packed} * kMaxInflation) {
            return refuse(node.name + " claims " + std::to_string(node.size) +
                          " bytes, more than its " + std::to_string(node.packed) +
                          " packed bytes can hold");
        }
        dir.push_back(std::move(node));
    }
    return true;
}

int pack_init(intptr_t /*argument*/) {
    if (initialised()) return 1;
    g_pack.path = vfs_pack_device.parameter ? vfs_pack_device.parameter : "";
    g_pack.directory.clear();
    g_pack.refusal.clear();
    if (!read_directory(g_pack.path.c_str(), g_pack.directory)) {
        g_pack.directory.clear();
        return 0;
    }
    vfs_pack_device.flags |= kInitialised;
    return 1;
}

const Node* find(const std::string& name) {
    for (const Node& node : g_pack.directory) {
        if (node.name.size() != name.size()) continue;
        size_t i = 0;
        while (i < name.size() && pack_fold(node.name[i]) == pack_fold(name[i])) ++i;
        if (i == name.size()) return &node;
    }
    return nullptr;
}

// 'r' sets the read bit (replacing earlier bits), 'b' adds the binary bit; a null mode
// reads. So "rb" -> 5, "rt" -> 1, "br" -> 1, "w" -> 0.
uint32_t mode_bits(const char* mode) {
    if (!mode) return kModeRead;
    uint32_t bits = 0;
    for (; *mode; ++mode) {
        const char c = pack_fold(*mode);
        if (c == 'r') bits = kModeRead;
        if (c == 'b') bits |= kModeBinary;
    }
    return bits;
}

// The inflated entry in a new mem_alloc buffer of node.size bytes (the bytes past a
// shorter stream stay 0), or null when the entry cannot be read or inflated; the reason
// is noted under the name asked for.
uint8_t* inflate_entry(const Node& node, const char* name) {
    PackFile pack(g_pack.path.c_str());
    if (!pack.stream) {
        vfs_note_failure(name, "the pack file cannot be opened again");
        return nullptr;
    }
    auto* packed = static_cast<uint8_t*>(mem_alloc(node.packed));
    auto* data = static_cast<uint8_t*>(mem_alloc(node.size));
    uLongf length = node.size;
    const char* why = nullptr;
    if (!packed || !data) {
        why = "out of memory";
    } else if (!pack.read_at(node.offset, packed, node.packed)) {
        why = "read error in the pack file";
    } else if (uncompress(data, &length, packed, node.packed) != Z_OK) {
        why = "damaged stream in the pack (it does not inflate)";
    }
    mem_free(packed);
    if (!why) return data;
    vfs_note_failure(name, why);
    mem_free(data);
    return nullptr;
}

Slot* slot_of(VfsFile* file) {
    if (!file || file->device_data == 0 || file->device_data >= kSlots) return nullptr;
    Slot& slot = g_pack.slots[file->device_data];
    return slot.used && slot.file == file ? &slot : nullptr;
}

VfsFile* pack_open(const char* name, const char* mode, int /*reserved*/) {
    if (!name || (!initialised() && !pack_init(0))) return nullptr;
    size_t index = 1;
    while (index < kSlots && g_pack.slots[index].used) ++index;
    if (index == kSlots) return nullptr;

    // A name without a separator has no first component to drop and matches nothing.
    const char* rest = name;
    while (*rest && *rest != '/' && *rest != '\\') ++rest;
    if (!*rest) return nullptr;
    const std::string wanted = rest + 1;
    const Node* node = find(wanted);
    if (!node) {
        vfs_note_failure(name, "not in the pack");
        return nullptr;
    }

    auto* file = static_cast<VfsFile*>(mem_alloc(sizeof(VfsFile)));
    uint8_t* data = file ? inflate_entry(*node, name) : nullptr;
    if (!data) {
        mem_free(file);
        return nullptr;
    }
    g_pack.slots[index] = {.used = true,
                           .name = wanted,
                           .size = static_cast<int32_t>(node->size),
                           .mode = mode_bits(mode),
                           .position = 0,
                           .data = data,
                           .node = node,
                           .file = file};
    file->device_data = index;
    file->size = static_cast<int32_t>(node->size);
    file->device = &vfs_pack_device;
    return file;
}

void release(Slot& slot) {
    mem_free(slot.data);
    mem_free(slot.file);
    slot = Slot{};
}

int pack_close(VfsFile* file) {
    Slot* slot = slot_of(file);
    if (!slot) return 0;
    release(*slot);
    return 1;
}

// Bytes copied; 0 at the end, -2 without the read bit, -1 for a file not open.
int32_t pack_read(VfsFile* file, void* buffer, int32_t n) {
    Slot* slot = slot_of(file);
    if (!slot) return -1;
    if (slot->position >= slot->size) return 0;
    if (!(slot->mode & kModeRead)) return -2;
    const int32_t count = std::min(n, slot->size - slot->position);
    if (count <= 0) return 0;
    mem_copy(buffer, slot->data + slot->position, static_cast<uint32_t>(count));
    slot->position += count;
    return count;
}

int32_t pack_write(VfsFile*, const void*, int32_t) {
    return -1;
}

// Two-step codes record themselves (answering 1 for SETPOS, -2 otherwise); the following
// call carries the operand, and the new position is clamped to 0..size so that reads
// never leave the buffer.
intptr_t pack_control(VfsFile* file, intptr_t code) {
    Slot* slot = slot_of(file);
    if (!slot) return -1;
    if (const intptr_t pending = g_pack.pending) {
        g_pack.pending = 0;
        const int64_t operand = code;
        const int64_t position = pending == VFS_CTL_SEEK_CUR   ? slot->position + operand
                                 : pending == VFS_CTL_SEEK_END ? slot->size + operand
                                                               : operand;
        slot->position = static_cast<int32_t>(std::clamp<int64_t>(position, 0, slot->size));
        return -2;
    }
    switch (code) {
        case VFS_CTL_EOF:
            return slot->position >= slot->size;
        case VFS_CTL_TELL:
            return slot->position;
        case VFS_CTL_SIZE:
            return slot->size;
        case VFS_CTL_SETPOS:
            g_pack.pending = code;
            return 1;
        case VFS_CTL_SEEK_SET:
        case VFS_CTL_SEEK_CUR:
        case VFS_CTL_SEEK_END:
            g_pack.pending = code;
            return -2;
        default:
            return -2;
    }
}

int pack_answer_one() {
    return 1;
}

}  // namespace

VfsDevice vfs_pack_device = {
    .name = "pfs_device",
    .author = "Ostrak",
    .version = "Version 0.01b READ only",
    .parameter = "data.dat",
    .flags = 2,
    .open = pack_open,
    .close = pack_close,
    .read = pack_read,
    .write = pack_write,
    .control = pack_control,
    .reserved1 = pack_answer_one,
    .init = pack_init,
    .reserved2 = pack_answer_one,
};

void vfs_pack_set_path(const char* path) {
    g_pack.parameter = path ? path : "";
    vfs_pack_device.parameter = g_pack.parameter.c_str();
}

void vfs_pack_reset() {
    for (Slot& slot : g_pack.slots) {
        if (slot.used) release(slot);
    }
    g_pack.directory.clear();
    g_pack.pending = 0;
    vfs_pack_device.flags &= ~kInitialised;
}

int vfs_pack_count() {
    return static_cast<int>(g_pack.directory.size());
}

int vfs_pack_entry(int index, VfsPackEntry* entry) {
    if (!entry || index < 0 || static_cast<size_t>(index) >= g_pack.directory.size()) return 0;
    const Node& node = g_pack.directory[static_cast<size_t>(index)];
    *entry = {node.name.c_str(), node.offset, node.size, node.packed};
    return 1;
}

const char* vfs_pack_refusal() {
    return g_pack.refusal.c_str();
}
