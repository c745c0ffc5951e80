// content registry: the content sources of the generator and how they hand over the
// files they make. A source is a function that writes pack-relative files
// ("galaxy/harrow.pcx") into a ContentOut; each source file defines one, declared below,
// and content_sources() lists them all in the order the generator runs them. Sources
// must be deterministic: the same build always yields the same bytes.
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

// The sources, one per file (named after it); defined in content/art/, content/models/
// and content/music/.
void content_blurp_art(ContentOut& out);       // art/blurp.cpp
void content_diffuse_art(ContentOut& out);     // art/diffuse.cpp
void content_endpart_art(ContentOut& out);     // art/endpart.cpp
void content_galaxy_art(ContentOut& out);      // art/galaxy.cpp
void content_hidden_art(ContentOut& out);      // art/hidden.cpp
void content_hypervoxel_art(ContentOut& out);  // art/hypervoxel.cpp
void content_icube_art(ContentOut& out);       // art/icube.cpp
void content_intro_art(ContentOut& out);       // art/intro.cpp
void content_intro_models(ContentOut& out);    // models/intro.cpp
void content_lobj_art(ContentOut& out);        // art/lobj.cpp
void content_lobj_models(ContentOut& out);     // models/lobj.cpp
void content_magnet_art(ContentOut& out);      // art/magnet.cpp
void content_magnet_models(ContentOut& out);   // models/magnet.cpp
void content_mirrors_art(ContentOut& out);     // art/mirrors.cpp
void content_mirrors_models(ContentOut& out);  // models/mirrors.cpp
void content_music(ContentOut& out);           // music/music_source.cpp
void content_net_art(ContentOut& out);         // art/net.cpp
void content_quben_art(ContentOut& out);       // art/quben.cpp
void content_seqzoomer_art(ContentOut& out);   // art/seqzoomer.cpp
void content_startup(ContentOut& out);         // art/startup.cpp
void content_tunnel_art(ContentOut& out);      // art/tunnel.cpp
void content_tunnel_models(ContentOut& out);   // models/tunnel.cpp

// Every source in the order the generator runs them: name order, so that a source can
// reuse (ContentOut::find) what a source of an earlier name made.
std::vector<ContentSource> content_sources();
