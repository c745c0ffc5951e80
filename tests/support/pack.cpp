// Packs for tests through the program's own pack writer and pack device.
#include "tests/support/pack.h"

#include <utility>
#include <vector>

#include "formats/pack.h"
#include "vfs/vfs.h"

namespace twk_test {

MountedPack::MountedPack(const Files& files) {
    // Only this constructor makes a folder; an Existing pack leaves dir_ empty, so its file is
    // never removed.
    dir_.emplace();
    path_ = dir_->file("data.dat");
    std::vector<PackEntry> entries;
    entries.reserve(files.size());
    for (const auto& [name, bytes] : files) entries.push_back({name, bytes});
    if (!pack_write(path_, entries, &error_)) return;
    ok_ = mount();
}

MountedPack::MountedPack(const Existing& pack) : path_(pack.path) {
    ok_ = mount();
}

bool MountedPack::mount() {
    vfs_pack_reset();
    vfs_pack_set_path(path_.c_str());
    if (vfs_init_device(&vfs_pack_device, 0) != 1) {
        error_ = "the pack device cannot mount " + path_;
        return false;
    }
    // Reached only once the device has initialised, so a failed mount does not change the current
    // device.
    vfs_set_current(&vfs_pack_device, 0);
    return true;
}

void MountedPack::unmount() {
    vfs_set_current(&vfs_stdio_device, 0);
    vfs_pack_reset();
}

MountedPack::~MountedPack() {
    // Runs before the members are destroyed, so the pack device is reset before dir_ deletes the
    // file.
    unmount();
}

}  // namespace twk_test

namespace twk_test {

MemoryFiles::MemoryFiles(Files files) : files_(std::move(files)) {
    vfs_memory_clear();
    for (const auto& [name, bytes] : files_)
        ok_ = vfs_memory_add(name.c_str(), bytes.data(), bytes.size()) == 1 && ok_;
    vfs_set_current(&vfs_memory_device, 0);
}

MemoryFiles::~MemoryFiles() {
    vfs_set_current(&vfs_stdio_device, 0);
    // Must precede the destruction of files_, whose bytes the device points into.
    vfs_memory_clear();
}

}  // namespace twk_test
