// Fuzz target for the pack device: the input is mounted as the pack file, then every
// directory entry is opened, read whole and seeked about. Beyond the sanitizers it checks
// that reads and seeks stay inside the entry and that nothing stays allocated.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vfs/vfs.h"

namespace {

// A pack with an entry larger than this is mounted but not opened, to keep the fuzzer's
// allocations small; the device itself accepts sizes up to 2^31 - 1.
constexpr uint32_t kMaxOpenSize = 1 << 16;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// The pack file of this process, in memory-backed /dev/shm where there is one: the
// device reopens the file at init and at every open.
const std::string& pack_path() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp ? tmp : "/tmp";
        return dir + "/twk-fuzz-pack-" + std::to_string(getpid()) + ".dat";
    }();
    return path;
}

// True when every entry may be opened: names match case-insensitively and the first
// match wins, so one large entry can stand behind another's name.
bool all_small() {
    VfsPackEntry entry;
    for (int i = 0; vfs_pack_entry(i, &entry); ++i) {
        if (entry.size > kMaxOpenSize) return false;
    }
    return true;
}

void exercise(VfsFile* file) {
    const int32_t size = file->size;
    std::vector<uint8_t> buffer(static_cast<size_t>(size) + 1);
    check(vfs_read(buffer.data(), 1, size + 1, file) == size);
    check(vfs_eof(file) == 1 && vfs_read_u8(file) == 0);
    vfs_seek(file, -3, 2);
    check(vfs_tell(file) == (size > 3 ? size - 3 : 0));
    vfs_read_u32(file);
    vfs_seek(file, size + 5, 0);
    check(vfs_tell(file) == size);
    vfs_seek(file, -size - 5, 1);
    check(vfs_tell(file) == 0);
    check(vfs_read(buffer.data(), 4, size / 4, file) == size / 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* out = std::fopen(pack_path().c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    const uint32_t live = mem_live_blocks();
    vfs_pack_reset();
    vfs_pack_set_path(pack_path().c_str());
    vfs_set_current(&vfs_pack_device, 0);
    const bool mounted = vfs_init_device(&vfs_pack_device, 0) == 1;
    if (!mounted) check(vfs_pack_count() == 0 && !(vfs_pack_device.flags & 4));
    if (mounted && all_small()) {
        VfsPackEntry entry;
        for (int i = 0; vfs_pack_entry(i, &entry); ++i) {
            // The device drops the first path component of the names it is given.
            VfsFile* file = vfs_open((std::string("data/") + entry.name).c_str(), "rb");
            if (!file) continue;
            exercise(file);
            check(vfs_close(file) == 1);
        }
    }
    vfs_pack_reset();
    check(mem_live_blocks() == live);
    return 0;
}
