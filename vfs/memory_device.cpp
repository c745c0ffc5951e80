// The memory file device "memory_device": files served from byte buffers the caller
// owns, under names, so that the readers can be given bytes that never touch the host
// file system. Mode texts work as on the host device: a 't' reads CR LF as LF; positions
// and sizes are raw byte offsets. Read only.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "vfs/vfs.h"

namespace {

constexpr size_t kMaxNames = 64;

struct Served {
    std::string name;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The handle the device hands out: the public record first, so the two convert freely.
struct MemoryFile {
    VfsFile file;
    const uint8_t* data;
    bool text;  // 't' in the mode: CR LF reads as LF
};

struct MemoryDevice {
    std::array<Served, kMaxNames> files;
    size_t count = 0;
    bool fallback = false;  // a file served under every other name
    Served any;
    intptr_t pending = 0;  // first code of a two-step pair, 0 when none
};
MemoryDevice g_memory;

MemoryFile* handle_of(VfsFile* file) {
    return reinterpret_cast<MemoryFile*>(file);
}

size_t position_of(VfsFile* file) {
    return static_cast<size_t>(file->device_data);
}

const Served* find(const char* name) {
    for (size_t i = 0; i < g_memory.count; ++i) {
        if (g_memory.files[i].name == name) return &g_memory.files[i];
    }
    return g_memory.fallback ? &g_memory.any : nullptr;
}

VfsFile* memory_open(const char* name, const char* mode, int /*reserved*/) {
    if (!name) return nullptr;
    const Served* served = find(name);
    if (!served) {
        vfs_note_failure(name, "not in memory");
        return nullptr;
    }
    auto* handle = static_cast<MemoryFile*>(mem_alloc(sizeof(MemoryFile)));
    if (!handle) return nullptr;
    handle->file.device_data = 0;
    handle->file.size = static_cast<int32_t>(served->size);
    handle->file.device = &vfs_memory_device;
    handle->data = served->data;
    handle->text = mode && std::strchr(mode, 't') != nullptr;
    return &handle->file;
}

int memory_close(VfsFile* file) {
    return file ? mem_free(handle_of(file)) : 0;
}

int32_t memory_read(VfsFile* file, void* buffer, int32_t n) {
    if (!file || n <= 0) return 0;
    const MemoryFile* handle = handle_of(file);
    const size_t size = static_cast<size_t>(file->size);
    size_t at = position_of(file);
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t count = 0;
    if (!handle->text) {
        const size_t k = at < size ? std::min(static_cast<size_t>(n), size - at) : 0;
        if (k > 0) std::memcpy(out, handle->data + at, k);
        count = static_cast<int32_t>(k);
        at += k;
    } else {
        while (count < n && at < size) {
            uint8_t c = handle->data[at++];
            if (c == '\r' && at < size && handle->data[at] == '\n') c = handle->data[at++];
            out[count++] = c;
        }
    }
    file->device_data = at;
    return count;
}

int32_t memory_write(VfsFile*, const void*, int32_t) {
    return -1;
}

// Two-step codes record themselves; the following call carries the operand. Positions
// are clamped to 0..size. Seeks answer 0, as the host device's do.
intptr_t memory_control(VfsFile* file, intptr_t code) {
    if (!file) return -1;
    const int64_t size = file->size;
    if (const intptr_t pending = g_memory.pending) {
        g_memory.pending = 0;
        const int64_t operand = code;
        const int64_t base = pending == VFS_CTL_SEEK_CUR   ? static_cast<int64_t>(position_of(file))
                             : pending == VFS_CTL_SEEK_END ? size
                                                           : 0;
        file->device_data = static_cast<uintptr_t>(std::clamp<int64_t>(base + operand, 0, size));
        return 0;
    }
    switch (code) {
        case VFS_CTL_EOF:
            return position_of(file) >= static_cast<size_t>(size) ? 1 : 0;
        case VFS_CTL_TELL:
            return static_cast<intptr_t>(position_of(file));
        case VFS_CTL_SIZE:
            return static_cast<intptr_t>(size);
        case VFS_CTL_SETPOS:
        case VFS_CTL_SEEK_SET:
        case VFS_CTL_SEEK_CUR:
        case VFS_CTL_SEEK_END:
            g_memory.pending = code;
            return 0;
        default:
            return 0;
    }
}

int memory_answer_one() {
    return 1;
}
int memory_init(intptr_t /*argument*/) {
    return 1;
}

}  // namespace

VfsDevice vfs_memory_device = {
    .name = "memory_device",
    .author = "Ostrak",
    .version = "Version 0.01b READ only",
    .parameter = nullptr,
    .flags = 8,
    .open = memory_open,
    .close = memory_close,
    .read = memory_read,
    .write = memory_write,
    .control = memory_control,
    .reserved1 = memory_answer_one,
    .init = memory_init,
    .reserved2 = memory_answer_one,
};

int vfs_memory_add(const char* name, const void* data, size_t size) {
    if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!name) {
        g_memory.any = {"", bytes, size};
        g_memory.fallback = true;
        return 1;
    }
    for (size_t i = 0; i < g_memory.count; ++i) {
        if (g_memory.files[i].name == name) {
            g_memory.files[i].data = bytes;
            g_memory.files[i].size = size;
            return 1;
        }
    }
    if (g_memory.count == kMaxNames) return 0;
    g_memory.files[g_memory.count++] = {name, bytes, size};
    return 1;
}

void vfs_memory_clear() {
    for (size_t i = 0; i < g_memory.count; ++i) g_memory.files[i] = Served{};
    g_memory.count = 0;
    g_memory.fallback = false;
    g_memory.any = Served{};
    g_memory.pending = 0;
}
