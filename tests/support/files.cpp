// Whole-file reads and writes and the temporary folder of the tests.
#include "tests/support/files.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace twk_test {

bool write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::error_code ec;
    // A bare name such as "a.txt" has no parent folder to make. The error in ec is dropped because
    // a missing folder makes the open below fail, which the returned stream state reports.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only at that point still counts in the
    // result.
    out.close();
    return static_cast<bool>(out);
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A failed open gives an iterator already at its end, hence no bytes, just as for an empty
    // file.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

namespace {
constexpr const char* kTempPrefix = "twk-test-";
}

TempDir::TempDir() {
    // mkdtemp replaces the six X in place, so the string must be writable and end with them.
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(kTempPrefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    if (keep_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool is_temp_dir(const std::filesystem::path& path) {
    const std::filesystem::path p = path.lexically_normal();
    // Appending a name and taking its parent drops a trailing slash: "/tmp/" becomes "/tmp",
    // comparable with p's parent.
    const std::filesystem::path temp =
        (std::filesystem::temp_directory_path() / kTempPrefix).lexically_normal().parent_path();
    return p.parent_path() == temp && p.filename().string().rfind(kTempPrefix, 0) == 0;
}

std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
    const std::string path = file(name);
    if (!write_file(path, bytes)) throw std::runtime_error("cannot write " + path);
    return path;
}

}  // namespace twk_test
