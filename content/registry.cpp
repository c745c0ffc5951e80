// The content source list and the ContentOut store. Sources run in name order so that a
// later source can reuse what an earlier one made.
#include "content/registry.h"

#include <algorithm>
#include <cstring>

namespace {

std::vector<ContentSource>& source_list() {
    static std::vector<ContentSource> list;
    return list;
}

}  // namespace

void ContentOut::file(const std::string& path, Bytes bytes) {
    files_[path] = std::move(bytes);
}

void ContentOut::fail(const std::string& path, const std::string& rule) {
    failures_.push_back(path + ": " + rule);
}

const Bytes* ContentOut::find(const std::string& path) const {
    auto it = files_.find(path);
    return it == files_.end() ? nullptr : &it->second;
}

int content_register(const char* name, void (*make)(ContentOut& out)) {
    source_list().push_back({name, make});
    return static_cast<int>(source_list().size()) - 1;
}

std::vector<ContentSource> content_sources() {
    std::vector<ContentSource> list = source_list();
    std::sort(list.begin(), list.end(), [](const ContentSource& a, const ContentSource& b) {
        return std::strcmp(a.name, b.name) < 0;
    });
    return list;
}
