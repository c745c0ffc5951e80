// content registry: how each content source of the generator announces the files it
// makes. A source is a function that writes pack-relative files ("galaxy/harrow.pcx")
// into a ContentOut; it registers itself with TWK_CONTENT_SOURCE in its own .cpp file, so
// adding content never edits a shared list. Sources must be deterministic: the same
// build always yields the same bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class ContentOut {
  public:
    // Adds (or replaces) one file; path is relative to the data root, '/' separated.
    void file(const std::string& path, Bytes bytes);
    // Reports a broken rule; the generator fails the build naming the file and the rule.
    void fail(const std::string& path, const std::string& rule);
    // A file another source made before this one (sources run in name order), or null.
    const Bytes* find(const std::string& path) const;

    const std::map<std::string, Bytes>& files() const { return files_; }
    const std::vector<std::string>& failures() const { return failures_; }

  private:
    std::map<std::string, Bytes> files_;
    std::vector<std::string> failures_;
};

struct ContentSource {
    const char* name;
    void (*make)(ContentOut& out);
};

// Registers a source; returns its index. Called from static initialisers.
int content_register(const char* name, void (*make)(ContentOut& out));
// Every registered source, sorted by name.
std::vector<ContentSource> content_sources();

#define TWK_CONTENT_SOURCE(ident, fn) \
    static const int twk_content_source_##ident = content_register(#ident, fn)
