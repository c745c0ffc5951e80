// vfs: tracked memory, the program-wide pseudo-random generator, the file-device
// registry and the file API. The host device and the pack device live in their own
// files of this folder; nothing here knows a picture or module format.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------
// Tracked memory. Every block is zero-filled and recorded in an 8192-chain table keyed
// by the low 13 bits of its address; foreign or twice-freed pointers are refused.
// Main thread only: there is no lock.
// ---------------------------------------------------------------------------------

// Returns size zero bytes, or null when the heap cannot supply the block or its record.
void* mem_alloc(uint32_t size);
// Resizes a live block (null block: same as mem_alloc); a pointer into a block, found as
// mem_free finds it, resizes that block. Added bytes are zero. On failure the old block
// stays valid and registered and null is returned.
void* mem_realloc(void* block, uint32_t size);
// 1 when a live block was released; 0 for null or an unknown pointer. The pointer's own
// chain is searched for a block whose range holds it, so a pointer into a block at a
// multiple of 8192 bytes from its start releases that block.
int mem_free(void* block);
// Overlap-tolerant byte copy; 0 (nothing copied) when dst or src is null, else 1.
int mem_copy(void* dst, const void* src, uint32_t n);
// Overlap-tolerant copy of n 32-bit words; 0 (nothing copied) when dst or src is null,
// else 1.
int mem_copy_words(void* dst, const void* src, uint32_t n);
// Sets n bytes to the low 8 bits of value; 0 when dst is null, else 1.
int mem_set(void* dst, int value, uint32_t n);
// Sets n 32-bit words to value; 0 when dst is null, else 1.
int mem_fill_words(void* dst, uint32_t value, uint32_t n);
// Number of live tracked blocks (for tests and leak checks).
uint32_t mem_live_blocks();

// ---------------------------------------------------------------------------------
// The program-wide pseudo-random generator: state = state * 214013 + 2531011 (mod 2^32),
// result (state >> 16) & 0x7FFF in 0..32767. The state is RNG_START_STATE at start.
// ---------------------------------------------------------------------------------

inline constexpr uint32_t RNG_START_STATE = 1;
int rng_next();
void rng_seed(uint32_t seed);

// ---------------------------------------------------------------------------------
// File devices and the file API.
// ---------------------------------------------------------------------------------

struct VfsDevice;

// An open file. Allocated by the device's open through mem_alloc, released by its close.
struct VfsFile {
    uintptr_t device_data;  // pack device: slot number; host device: the FILE* stream
    int32_t size;           // length in bytes, set by the device at open
    uint32_t flags;         // cleared by vfs_open; host controls 0x1008/0x1009 set 0x10/0x20
    VfsDevice* device;      // the device that opened the file, set by vfs_open
};

// Control codes understood by the devices.
enum : int32_t {
    VFS_CTL_EOF = 0x1001,       // end of file reached
    VFS_CTL_TELL = 0x1002,      // current position
    VFS_CTL_SETPOS = 0x1003,    // two-step: next operand is an absolute position
    VFS_CTL_SIZE = 0x1004,      // length in bytes
    VFS_CTL_SEEK_SET = 0x1005,  // two-step: seek from the start
    VFS_CTL_SEEK_CUR = 0x1006,  // two-step: seek from the current position
    VFS_CTL_SEEK_END = 0x1007,  // two-step: seek from the end
    VFS_CTL_MARK10 = 0x1008,    // host: set flag 0x10, returns the handle
    VFS_CTL_MARK20 = 0x1009,    // host: set flag 0x20, returns the handle
};

// A file device: a name plus operation slots. Slots are filled by name.
struct VfsDevice {
    const char* name;  // "stdio_device" or "pfs_device"
    const char* author;
    const char* version;    // "Version 0.01b" / "Version 0.01b READ only"
    const char* parameter;  // pack device: the pack file's path; host: null
    uint32_t flags;         // 1 host, 2 pack; 4 set once the pack device is initialised
    // Opens name; null on failure with nothing left allocated.
    VfsFile* (*open)(const char* name, const char* mode, int reserved);
    // Ends the file and releases the handle; 1, or 0 when the file is not open.
    int (*close)(VfsFile* file);
    // Reads up to n bytes at the position and advances it; bytes read or negative.
    int32_t (*read)(VfsFile* file, void* buffer, int32_t n);
    // Writes n bytes; the pack device answers -1.
    int32_t (*write)(VfsFile* file, const void* buffer, int32_t n);
    // Queries and the two-step protocol (VFS_CTL_*); the operand of a two-step pair is
    // passed as the code of the second call.
    intptr_t (*control)(VfsFile* file, intptr_t code);
    int (*reserved1)();
    // Prepares the device (the pack device reads its directory); 1 or 0.
    int (*init)(intptr_t argument);
    int (*reserved2)();
};

extern VfsDevice vfs_stdio_device;  // "stdio_device", the host file system
extern VfsDevice vfs_pack_device;   // "pfs_device", the pack file

// Sets the pack file's path (default "data.dat"). Call before the pack device's init;
// the string is copied.
void vfs_pack_set_path(const char* path);
// Forgets the pack directory and closes every open slot, releasing their handles: handles
// of the pack device are invalid afterwards (tests and re-mounting). The path stays.
void vfs_pack_reset();

// One entry of the mounted pack's directory.
struct VfsPackEntry {
    const char* name;  // as stored; valid until vfs_pack_reset or the next init
    uint32_t offset;   // where the entry's zlib stream starts in the pack file
    uint32_t size;     // length of the entry as a file
    uint32_t packed;   // length of the zlib stream
};
// Number of directory entries; 0 while the pack device is not initialised.
int vfs_pack_count();
// Copies entry index (0-based, directory order) to *entry; 1, or 0 when out of range.
int vfs_pack_entry(int index, VfsPackEntry* entry);

// Registry: null-terminated list host, pack; count receives 2. Null count gives null.
VfsDevice** vfs_devices(int* count);
VfsDevice* vfs_current();
// 1, or 0 for a null device (current unchanged).
int vfs_set_current(VfsDevice* device, int reserved);
// The device's init(argument); 0 for a null device.
int vfs_init_device(VfsDevice* device, intptr_t argument);

// File API; every call after vfs_open goes to the device stored in the handle.
VfsFile* vfs_open(const char* name, const char* mode);
int vfs_close(VfsFile* file);
// Reads size * count bytes; returns the device's byte result divided by size (whole
// items), or the device's negative result unchanged. 0 for size or count <= 0, -1 for a
// null file or a byte count over 2^31 - 1.
int32_t vfs_read(void* buffer, int32_t size, int32_t count, VfsFile* file);
// Little-endian single values; 0 (all bytes missing read as 0) past the end of the file.
uint8_t vfs_read_u8(VfsFile* file);
uint16_t vfs_read_u16(VfsFile* file);
uint32_t vfs_read_u32(VfsFile* file);
float vfs_read_float(VfsFile* file);
intptr_t vfs_size(VfsFile* file);                         // -1 for a null file
intptr_t vfs_tell(VfsFile* file);                         // -1 for a null file
int vfs_seek(VfsFile* file, int32_t offset, int whence);  // 1, or -1 for a null file
int vfs_eof(VfsFile* file);                               // control 0x1001; 1 for a null file
// Whole file in a new mem_alloc buffer (caller mem_frees it); size out may be null.
void* vfs_load(const char* name, int32_t* size);

// ---------------------------------------------------------------------------------
// Why a file could not be used. vfs_open records a name it cannot open; the devices and
// the readers record the reason a file they opened was refused (a read error, a damaged
// stream, a bad picture header), so that a failed start can name the file. One record
// for the program, the last failure wins.
// ---------------------------------------------------------------------------------

// Records name and reason (both copied; a null reason reads "cannot be used").
void vfs_note_failure(const char* name, const char* reason);
// The last recorded failure: the file's name ("" when none) and the reason.
const char* vfs_failure_name();
const char* vfs_failure_reason();
void vfs_clear_failure();
// Why the pack device's last init refused the pack file ("" after a successful init).
const char* vfs_pack_refusal();

// ---------------------------------------------------------------------------------
// The memory device "memory_device": files served from byte buffers under names, without
// the host file system (fuzz inputs, checks of files held in memory). It is not in the
// registry's list; make it current with vfs_set_current. Read only.
// ---------------------------------------------------------------------------------

extern VfsDevice vfs_memory_device;

// Serves size bytes at data under name (matched exactly); a null name serves them under
// every name that has no file of its own. The bytes are not copied: they must stay valid
// while the name is served. An earlier file of the same name is replaced. 1, or 0 when
// the device already holds 64 names or size is over 2^31 - 1.
int vfs_memory_add(const char* name, const void* data, size_t size);
// Serves no file any more; handles still open stay readable until closed.
void vfs_memory_clear();
