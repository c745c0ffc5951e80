// Files of a test: bytes read and written whole, and a temporary folder of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace twk_test {

using Bytes = std::vector<uint8_t>;
// Files by name (a pack's entry names, without "data/") with their bytes.
using Files = std::map<std::string, Bytes>;

// files with changes applied: each name of changes replaces or adds that file, and an
// empty value removes it.
inline Files replaced(Files files, const Files& changes) {
    for (const auto& [name, bytes] : changes) {
        if (bytes.empty())
            files.erase(name);
        else
            files[name] = bytes;
    }
    return files;
}

inline Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Writes bytes to path, making its folders first; false when the file cannot be written.
bool write_file(const std::filesystem::path& path, const Bytes& bytes);
// The whole file, or no bytes when it cannot be read.
Bytes read_file(const std::filesystem::path& path);

// A fresh folder under the system's temporary folder, removed with its contents at the end
// unless kept.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of name inside the folder.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string operator/(const std::string& name) const { return file(name); }
    // Writes the file name inside the folder and returns its path.
    std::string write(const std::string& name, const Bytes& bytes) const;
    std::string write(const std::string& name, const std::string& text) const {
        return write(name, bytes_of(text));
    }
    Bytes read(const std::string& name) const { return read_file(path_ / name); }
    // Leaves the folder in place at the end, for a look after a failed test.
    void keep() { keep_ = true; }

  private:
    std::filesystem::path path_;
    bool keep_ = false;
};

// True when path is a folder a TempDir made (in the system's temporary folder, under
// TempDir's name pattern): the only folders the tests may remove by path.
bool is_temp_dir(const std::filesystem::path& path);

}  // namespace twk_test
