// The content-source table: in strictly ascending name order (a source may reuse what a
// source of an earlier name made, so the order is part of the pack), and naming every
// source file of content/art and content/models ("<file>_art", "<file>_models"; the
// start-up source is "startup"), so that a source written but never listed cannot drop
// out of the pack unnoticed.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "content/registry.h"

namespace {

TEST(ContentSources, InNameOrderWithAFunctionEach) {
    const std::vector<ContentSource> sources = content_sources();
    ASSERT_FALSE(sources.empty());
    for (size_t i = 0; i < sources.size(); ++i) {
        EXPECT_NE(sources[i].make, nullptr) << sources[i].name;
        if (i > 0) {
            EXPECT_LT(std::string(sources[i - 1].name), std::string(sources[i].name));
        }
    }
}

TEST(ContentSources, EverySourceFileIsListed) {
    std::set<std::string> listed;
    for (const ContentSource& s : content_sources()) listed.insert(s.name);
    const std::filesystem::path root = TWK_CONTENT_DIR;
    int files = 0;
    for (const auto& [folder, suffix] : {std::pair{"art", "_art"}, {"models", "_models"}}) {
        for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
            if (entry.path().extension() != ".cpp") continue;
            ++files;
            const std::string stem = entry.path().stem().string();
            // art/startup.cpp makes the start-up picture and the texts: it is "startup".
            const std::string name = stem == "startup" ? stem : stem + suffix;
            EXPECT_TRUE(listed.count(name) == 1)
                << entry.path() << " is not in the table as " << name;
        }
    }
    EXPECT_GT(files, 0);
    EXPECT_TRUE(listed.count("music") == 1);  // music/music_source.cpp
}

}  // namespace
