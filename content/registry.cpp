// The content source table and the ContentOut store. Sources run in name order so that a
// later source can reuse what an earlier one made.
#include "content/registry.h"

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

std::vector<ContentSource> content_sources() {
    // In name order; a new source goes in at its name.
    return {
        {"blurp_art", content_blurp_art},
        {"diffuse_art", content_diffuse_art},
        {"endpart_art", content_endpart_art},
        {"galaxy_art", content_galaxy_art},
        {"hidden_art", content_hidden_art},
        {"hypervoxel_art", content_hypervoxel_art},
        {"icube_art", content_icube_art},
        {"intro_art", content_intro_art},
        {"intro_models", content_intro_models},
        {"lobj_art", content_lobj_art},
        {"lobj_models", content_lobj_models},
        {"magnet_art", content_magnet_art},
        {"magnet_models", content_magnet_models},
        {"mirrors_art", content_mirrors_art},
        {"mirrors_models", content_mirrors_models},
        {"music", content_music},
        {"net_art", content_net_art},
        {"quben_art", content_quben_art},
        {"seqzoomer_art", content_seqzoomer_art},
        {"startup", content_startup},
        {"tunnel_art", content_tunnel_art},
        {"tunnel_models", content_tunnel_models},
    };
}
