// A per-process scratch file on a memory file system that fuzz inputs are written to, so
// the readers see them through the ordinary file API. Removed when the process ends.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

class ScratchFile {
  public:
    explicit ScratchFile(const char* extension) {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path_ = std::string(dir) + "/twk-fuzz-mirror-" + std::to_string(getpid()) + extension;
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    const char* path() const { return path_.c_str(); }
    // False when the bytes could not be written.
    bool write(const uint8_t* data, size_t size) const {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) return false;
        const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
        return std::fclose(f) == 0 && ok;
    }

  private:
    std::string path_;
};
