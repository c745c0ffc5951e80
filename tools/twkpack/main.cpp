// twkpack: makes, lists and unpacks pack files. Packs are written by the pack writer and
// read back through the pack device itself, so the tool sees a pack exactly as the show
// does. Errors print one line and exit 1; usage errors exit 2.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "formats/pack.h"
#include "vfs/vfs.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: twkpack create OUT.dat DIR\n"
    "       twkpack list FILE\n"
    "       twkpack extract FILE DIR\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "twkpack: %s\n", message.c_str());
    return 1;
}

int create(const fs::path& out, const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return fail(dir.string() + ": no such folder");
    std::vector<PackEntry> entries;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        if (!in) return fail(it->path().string() + ": cannot read");
        entries.push_back({it->path().lexically_relative(dir).generic_string(),
                           {std::istreambuf_iterator<char>(in), {}}});
    }
    if (ec) return fail(dir.string() + ": " + ec.message());
    std::string error;  // the writer sorts the entries by name
    if (!pack_write(out.string(), entries, &error)) return fail(error);
    return 0;
}

// Mounts the pack file on the pack device; false when it is missing or damaged.
bool mount(const std::string& file, std::string* error) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        *error = file + ": no such file";
        return false;
    }
    vfs_pack_reset();
    vfs_pack_set_path(file.c_str());
    if (!vfs_init_device(&vfs_pack_device, 0)) {
        *error = file + ": not a pack file or damaged";
        return false;
    }
    return true;
}

int list(const std::string& file) {
    std::string error;
    if (!mount(file, &error)) return fail(error);
    VfsPackEntry entry;
    for (int i = 0; vfs_pack_entry(i, &entry); ++i) {
        std::printf("%s\t%u\t%u\n", entry.name, entry.size, entry.packed);
    }
    return 0;
}

// Why an entry name must not be written below the target folder, or empty when it may:
// every component is a plain name, so the path stays inside the folder.
std::string unsafe_reason(const std::string& name) {
    if (name.empty()) return "empty name";
    if (name[0] == '/' || name[0] == '\\') return "absolute path";
    if (name.size() >= 2 && name[1] == ':') return "drive letter";
    size_t begin = 0;
    while (true) {
        const size_t end = std::min(name.find('/', begin), name.find('\\', begin));
        const std::string part = name.substr(begin, end - begin);
        if (part.empty()) return "empty path component";
        if (part == "." || part == "..") return "'" + part + "' component";
        if (end == std::string::npos) return {};
        begin = end + 1;
    }
}

// Refuses the first entry that may not be written under the folder: unsafe names, and
// names that collide case-insensitively with another entry or with another's folder.
bool check_names(const std::vector<std::string>& names, std::string* error) {
    std::set<std::string> files, folders;
    for (const std::string& name : names) {
        const std::string why = unsafe_reason(name);
        if (!why.empty()) {
            *error = "refusing entry \"" + name + "\": " + why;
            return false;
        }
        const std::string key = pack_folded(name);
        for (size_t slash = key.find('/'); slash != std::string::npos;
             slash = key.find('/', slash + 1)) {
            folders.insert(key.substr(0, slash));
        }
        if (!files.insert(key).second) {
            *error = "refusing entry \"" + name + "\": collides with another entry";
            return false;
        }
    }
    for (const std::string& key : files) {
        if (folders.count(key)) {
            *error = "refusing entry \"" + key + "\": collides with a folder of another entry";
            return false;
        }
    }
    return true;
}

// True when a component of path below root already exists as a symbolic link, through
// which a write could leave root.
bool through_link(const fs::path& root, const fs::path& relative) {
    fs::path at = root;
    for (const fs::path& part : relative) {
        at /= part;
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(at, ec))) return true;
    }
    return false;
}

int extract(const std::string& file, const fs::path& dir) {
    std::string error;
    if (!mount(file, &error)) return fail(error);
    std::vector<std::string> names;
    VfsPackEntry entry;
    for (int i = 0; vfs_pack_entry(i, &entry); ++i) names.push_back(entry.name);
    if (!check_names(names, &error)) return fail(error);

    vfs_set_current(&vfs_pack_device, 0);
    for (const std::string& name : names) {
        fs::path relative;
        for (const char c : name) relative += c == '\\' ? '/' : c;
        const fs::path target = dir / relative;
        if (through_link(dir, relative))
            return fail(target.string() + ": path runs through a link");

        // The pack device drops the first path component of the names it is given.
        int32_t size = 0;
        void* data = vfs_load(("pack/" + name).c_str(), &size);
        if (!data) return fail(file + ": entry \"" + name + "\" cannot be read or inflated");
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), size);
        mem_free(data);
        if (!out.flush()) return fail(target.string() + ": cannot write");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "create") return create(args[1], args[2]);
    if (args.size() == 2 && args[0] == "list") return list(args[1]);
    if (args.size() == 3 && args[0] == "extract") return extract(args[1], args[2]);
    std::fputs(kUsage, stderr);
    return 2;
}
