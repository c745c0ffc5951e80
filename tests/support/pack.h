// Files mounted for a test: as a pack written by the program's pack writer (or an existing
// pack file, such as the build's data.dat) and made the current file device through the
// pack device, as the program mounts data.dat; or, for a reader's tests, served as they are
// by the vfs memory device.
#pragma once

#include <optional>
#include <string>

#include "tests/support/files.h"

namespace twk_test {

// The pack is current while the object lives; at the end the host device is current again,
// the pack device forgotten and the pack's folder removed. One pack device serves the
// process, so only one MountedPack may be mounted at a time.
class MountedPack {
  public:
    // Writes files as a pack into a temporary folder of its own and mounts it.
    explicit MountedPack(const Files& files);
    // Mounts an existing pack file.
    struct Existing {
        std::string path;
    };
    explicit MountedPack(const Existing& pack);
    ~MountedPack();
    MountedPack(const MountedPack&) = delete;
    MountedPack& operator=(const MountedPack&) = delete;

    bool ok() const { return ok_; }
    // Why the pack could not be written or mounted.
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    // Mounts this pack again (after unmount, or after another pack was mounted and released);
    // false on failure.
    bool mount();
    // The host device current again and the pack device forgotten; the pack file stays.
    void unmount();

  private:
    std::optional<TempDir> dir_;
    std::string path_;
    bool ok_ = false;
    std::string error_;
};

}  // namespace twk_test

namespace twk_test {

// Files by full name ("data/...") served from memory by the vfs memory device, the current
// device while the object lives: for tests of a reader, without a pack around the bytes.
// At the end the memory device is emptied and the host device current again.
class MemoryFiles {
  public:
    explicit MemoryFiles(Files files);
    ~MemoryFiles();
    MemoryFiles(const MemoryFiles&) = delete;
    MemoryFiles& operator=(const MemoryFiles&) = delete;
    // False when a file could not be added.
    bool ok() const { return ok_; }

  private:
    Files files_;  // the device serves these bytes without copying them
    bool ok_ = true;
};

}  // namespace twk_test
