// The host file device "stdio_device": files of the host file system through buffered C
// streams. Mode texts pass to fopen unchanged; a 't' in the mode additionally reads CR LF
// as LF, so text files read as they did on the platform the data was made for. Positions
// and sizes are always raw byte offsets in the file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "vfs/vfs.h"

namespace {

// The handle the device hands out: the public record first, so the two convert freely.
struct HostFile {
    VfsFile file;
    bool text;  // 't' in the mode: CR LF reads as LF
};

struct HostDevice {
    intptr_t pending = 0;  // first code of a two-step pair, 0 when none; one per device
};
HostDevice g_host;

FILE* stream_of(VfsFile* file) {
    return reinterpret_cast<FILE*>(file->device_data);
}

// Length of the stream in bytes, leaving the position where it was; -1 when unknown.
long long stream_length(FILE* stream) {
    const off_t here = ftello(stream);
    if (here < 0 || fseeko(stream, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(stream);
    fseeko(stream, here, SEEK_SET);
    return end;
}

// Text-mode read: every CR directly followed by LF is dropped.
int32_t read_text(FILE* stream, uint8_t* out, int32_t n) {
    int32_t count = 0;
    while (count < n) {
        int c = getc(stream);
        if (c == EOF) break;
        if (c == '\r') {
            const int next = getc(stream);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                ungetc(next, stream);
            }
        }
        out[count++] = static_cast<uint8_t>(c);
    }
    return count;
}

VfsFile* host_open(const char* name, const char* mode, int /*reserved*/) {
    if (!name) return nullptr;
    if (!mode) mode = "rb";
    auto* handle = static_cast<HostFile*>(mem_alloc(sizeof(HostFile)));
    if (!handle) return nullptr;
    FILE* stream = std::fopen(name, mode);
    if (!stream) vfs_note_failure(name, std::strerror(errno));
    // The size field is 32-bit: a longer file (or one without a length) is refused.
    const long long length = stream ? stream_length(stream) : -1;
    if (stream && (length < 0 || length > std::numeric_limits<int32_t>::max())) {
        vfs_note_failure(
            name, length < 0 ? "has no length (not a regular file)" : "is larger than 2 GiB");
    }
    if (length < 0 || length > std::numeric_limits<int32_t>::max()) {
        if (stream) std::fclose(stream);
        mem_free(handle);
        return nullptr;
    }
    handle->file.device_data = reinterpret_cast<uintptr_t>(stream);
    handle->file.size = static_cast<int32_t>(length);
    handle->file.device = &vfs_stdio_device;
    handle->text = std::strchr(mode, 't') != nullptr;
    return &handle->file;
}

int host_close(VfsFile* file) {
    if (!file) return 0;
    std::fclose(stream_of(file));
    mem_free(reinterpret_cast<HostFile*>(file));
    return 1;
}

int32_t host_read(VfsFile* file, void* buffer, int32_t n) {
    if (!file || n <= 0) return 0;
    FILE* stream = stream_of(file);
    if (reinterpret_cast<HostFile*>(file)->text) {
        return read_text(stream, static_cast<uint8_t*>(buffer), n);
    }
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(n), stream));
}

// 1 when the n bytes were written as one item, else 0 (not a byte count).
int32_t host_write(VfsFile* file, const void* buffer, int32_t n) {
    if (!file || n <= 0) return 0;
    return static_cast<int32_t>(std::fwrite(buffer, static_cast<size_t>(n), 1, stream_of(file)));
}

// Two-step codes record themselves; the following call carries the operand. The operand
// of VFS_CTL_SETPOS is an absolute byte position (never an address). Seeks answer 0 on
// success, as fseek does.
intptr_t host_control(VfsFile* file, intptr_t code) {
    if (!file) return -1;
    FILE* stream = stream_of(file);
    if (const intptr_t pending = g_host.pending) {
        g_host.pending = 0;
        const off_t operand = static_cast<off_t>(code);
        switch (pending) {
            case VFS_CTL_SETPOS:
            case VFS_CTL_SEEK_SET:
                return fseeko(stream, operand, SEEK_SET);
            case VFS_CTL_SEEK_CUR:
                return fseeko(stream, operand, SEEK_CUR);
            default:
                return fseeko(stream, operand, SEEK_END);
        }
    }
    switch (code) {
        case VFS_CTL_EOF:
            return std::feof(stream);
        case VFS_CTL_TELL:
            return static_cast<intptr_t>(ftello(stream));
        case VFS_CTL_SIZE:
            return static_cast<intptr_t>(stream_length(stream));
        case VFS_CTL_SETPOS:
        case VFS_CTL_SEEK_SET:
        case VFS_CTL_SEEK_CUR:
        case VFS_CTL_SEEK_END:
            g_host.pending = code;
            return 0;
        case VFS_CTL_MARK10:
            file->flags |= 0x10;
            return reinterpret_cast<intptr_t>(file);
        case VFS_CTL_MARK20:
            file->flags |= 0x20;
            return reinterpret_cast<intptr_t>(file);
        default:
            return 0;
    }
}

int host_answer_one() {
    return 1;
}
int host_init(intptr_t /*argument*/) {
    return 1;
}

}  // namespace

VfsDevice vfs_stdio_device = {
    .name = "stdio_device",
    .author = "Ostrak",
    .version = "Version 0.01b",
    .parameter = nullptr,
    .flags = 1,
    .open = host_open,
    .close = host_close,
    .read = host_read,
    .write = host_write,
    .control = host_control,
    .reserved1 = host_answer_one,
    .init = host_init,
    .reserved2 = host_answer_one,
};
