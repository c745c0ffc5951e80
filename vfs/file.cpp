// The device registry and the file API. vfs_open goes to the current device; every later
// call goes to the device stored in the handle. Knows no device's internals.
#include <cstring>
#include <limits>
#include <string>

#include "formats/bytes.h"
#include "vfs/vfs.h"

namespace {

// The table ends in a null pointer, which vfs_devices leaves out of its count of 2. The host
// device is current until vfs_set_current changes it.
struct Registry {
    VfsDevice* devices[3] = {&vfs_stdio_device, &vfs_pack_device, nullptr};
    VfsDevice* current = &vfs_stdio_device;
};
Registry g_vfs;

struct Failure {
    std::string name;
    std::string reason;
    unsigned count = 0;  // failures recorded so far, to tell a device's own note
};
Failure g_failure;

// Reads n (<= 4) bytes; bytes past the end of the file stay 0.
void read_bytes(VfsFile* file, uint8_t* bytes, int32_t n) {
    // The read result is dropped, so the callers' zeroed buffers decide what a null handle or a
    // short read gives: zeros, which look the same as stored ones.
    if (file) file->device->read(file, bytes, n);
}

}  // namespace

VfsDevice** vfs_devices(int* count) {
    if (!count) return nullptr;
    *count = 2;
    return g_vfs.devices;
}

VfsDevice* vfs_current() {
    return g_vfs.current;
}

// Only switches the device: it does not initialise it, and it also takes one that is not in the
// table. Files already open keep their own device.
int vfs_set_current(VfsDevice* device, int /*reserved*/) {
    if (!device) return 0;
    g_vfs.current = device;
    return 1;
}

int vfs_init_device(VfsDevice* device, intptr_t argument) {
    return device ? device->init(argument) : 0;
}

VfsFile* vfs_open(const char* name, const char* mode) {
    if (!name) return nullptr;
    VfsDevice* device = g_vfs.current;
    // Comparing counts before and after shows whether the device left its own reason, even if the
    // same name and reason were noted earlier.
    const unsigned noted = g_failure.count;
    VfsFile* file = device->open(name, mode, 0);
    if (!file) {
        // The device may have said why; else the name is simply not there.
        if (g_failure.count == noted) vfs_note_failure(name, "cannot be opened");
        return nullptr;
    }
    file->device = device;
    file->flags = 0;
    return file;
}

int vfs_close(VfsFile* file) {
    return file ? file->device->close(file) : 0;
}

// Answers whole items, not bytes: with 10 bytes left, size 4 and count 3 give 2, yet the position
// has moved by all 10.
int32_t vfs_read(void* buffer, int32_t size, int32_t count, VfsFile* file) {
    if (!file) return -1;
    if (size <= 0 || count <= 0) return 0;
    // Multiplied in 64 bits, since 65536 * 65536 would overflow int32_t before the check below.
    const int64_t bytes = int64_t{size} * count;
    if (bytes > std::numeric_limits<int32_t>::max()) return -1;
    const int32_t got = file->device->read(file, buffer, static_cast<int32_t>(bytes));
    // An error stays negative: dividing it would turn -2 into "0 items".
    return got < 0 ? got : got / size;
}

uint8_t vfs_read_u8(VfsFile* file) {
    uint8_t b[1] = {};
    read_bytes(file, b, 1);
    return b[0];
}

uint16_t vfs_read_u16(VfsFile* file) {
    uint8_t b[2] = {};
    read_bytes(file, b, 2);
    return get_le16(b);
}

uint32_t vfs_read_u32(VfsFile* file) {
    uint8_t b[4] = {};
    read_bytes(file, b, 4);
    return get_le32(b);
}

float vfs_read_float(VfsFile* file) {
    const uint32_t bits = vfs_read_u32(file);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

intptr_t vfs_size(VfsFile* file) {
    return file ? file->device->control(file, VFS_CTL_SIZE) : -1;
}

intptr_t vfs_tell(VfsFile* file) {
    return file ? file->device->control(file, VFS_CTL_TELL) : -1;
}

int vfs_seek(VfsFile* file, int32_t offset, int whence) {
    if (!file) return -1;
    const intptr_t code = whence == 1   ? VFS_CTL_SEEK_CUR
                          : whence == 2 ? VFS_CTL_SEEK_END
                                        : VFS_CTL_SEEK_SET;
    // A seek is two calls: the first records the code in the device, the second passes the offset.
    // No other control call to that device may come between them, even for another file, or its
    // code would be taken as the offset.
    file->device->control(file, code);
    file->device->control(file, offset);
    return 1;
}

int vfs_eof(VfsFile* file) {
    // A null handle counts as being at the end, so a loop that reads until the end stops.
    return file ? file->device->control(file, VFS_CTL_EOF) != 0 : 1;
}

// Returns a block the caller must release with mem_free. An empty file still gives a non-null
// block, because mem_alloc hands one out for size 0.
void* vfs_load(const char* name, int32_t* size) {
    VfsFile* file = vfs_open(name, "rb");
    if (!file) return nullptr;
    // Set before the read, so a size can be stored although the load then fails; test the returned
    // pointer, not the size.
    if (size) *size = file->size;
    void* buffer = file->size >= 0 ? mem_alloc(static_cast<uint32_t>(file->size)) : nullptr;
    // Only a negative answer is a failure. After a short read the rest of the block stays 0, as
    // mem_alloc left it.
    if (!buffer || file->device->read(file, buffer, file->size) < 0) {
        mem_free(buffer);
        vfs_close(file);
        return nullptr;
    }
    vfs_close(file);
    return buffer;
}

// Keeps only the latest failure; pointers obtained earlier from vfs_failure_name and
// vfs_failure_reason must not be used after this.
void vfs_note_failure(const char* name, const char* reason) {
    g_failure.name = name ? name : "";
    g_failure.reason = reason ? reason : "cannot be used";
    ++g_failure.count;
}

const char* vfs_failure_name() {
    return g_failure.name.c_str();
}

const char* vfs_failure_reason() {
    return g_failure.reason.c_str();
}

// The count is left alone, as vfs_open only compares it for change.
void vfs_clear_failure() {
    g_failure.name.clear();
    g_failure.reason.clear();
}
