// The generated pack as the build leaves it: identical to a second generation, every
// entry readable by the program's own reader for its kind, sound by the content rules,
// the readme beside it safe, and the contact sheet of its pictures drawn.
#include "formats/pack.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "content/validate.h"
#include "image/image.h"
#include "platform/platform.h"
#include "render/render.h"
#include "scene/keyframed/keyframed.h"
#include "scene/mirror/mirror.h"
#include "tests/support/files.h"
#include "tests/support/pack.h"
#include "vfs/vfs.h"

namespace fs = std::filesystem;

namespace {

using twk_test::Bytes;
using twk_test::read_file;
using twk_test::TempDir;

// Turns the wait status from std::system into a plain exit code: a command that exits with 1 gives
// 1. One ended by a signal, or never started, gives -1, and the shell reports a program it cannot
// find as 127, so neither passes for a real 0 or 1.
int run(const std::string& command) {
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The extension in lower case with its dot ("A.PCX" gives ".pcx"), or empty if there is none. The
// cast to unsigned char matters because tolower is undefined for negative char values.
std::string ext(const std::string& name) {
    std::string e = fs::path(name).extension().string();
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// Mounts the build's pack on the pack device for the duration of a test.
class GeneratedPack : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so the tests can rely on a mounted
    // pack.
    void SetUp() override {
        ASSERT_TRUE(fs::exists(TWK_DATA_PACK)) << "the build makes " << TWK_DATA_PACK;
        pack_.emplace(twk_test::MountedPack::Existing{TWK_DATA_PACK});
        ASSERT_TRUE(pack_->ok()) << pack_->error();
    }
    void TearDown() override { pack_.reset(); }
    // Asks for entries by rising index until the reader reports none left. The names carry no
    // "data/"; callers add it to form the path they load.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        VfsPackEntry e;
        for (int i = 0; vfs_pack_entry(i, &e); ++i) out.push_back(e.name);
        return out;
    }
    // Empty until SetUp, so the mount starts and ends with SetUp and TearDown, not with the
    // fixture object.
    std::optional<twk_test::MountedPack> pack_;
};

TEST(GeneratedData, ASecondGenerationIsByteIdentical) {
    TempDir dir;
    // One thread this time: the thread count must not change a byte either.
    std::string cmd = "TWK_THREADS=1 '" + std::string(TWKGEN_PATH) + "' --out '" +
                      dir.path().string() + "' 2>'" + (dir.path() / "log.txt").string() + "'";
    int status = run(cmd);
    // Read before the status is checked, so that a failed run shows the generator's own messages.
    Bytes log = read_file(dir.path() / "log.txt");
    ASSERT_EQ(status, 0) << std::string(log.begin(), log.end());
    Bytes a = read_file(TWK_DATA_PACK), b = read_file(dir.path() / "data.dat");
    // Two empty buffers would compare equal, so the build's pack must hold data first.
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "data.dat differs between two generations (" << a.size() << " vs "
                        << b.size() << " bytes)";
    EXPECT_TRUE(read_file(TWK_DATA_README) == read_file(dir.path() / "readme.txt"));
}

TEST(GeneratedData, ReadmeBesideThePackIsSafe) {
    Bytes r = read_file(TWK_DATA_README);
    std::string text(r.begin(), r.end());
    EXPECT_TRUE(content_validate_readme(text).empty());
    EXPECT_EQ(text.substr(0, text.find('\n')), "Tarnwick by Ostrak");
    for (const char* w : kContentUnlockWords) {
        EXPECT_NE(text.find(w), std::string::npos) << w;  // documented further down
        // The build also leaves a readme per word for tests of the start options.
        Bytes u = read_file(fs::path(TWK_UNLOCK_DIR) / w / "readme.txt");
        auto issues = content_validate_readme(std::string(u.begin(), u.end()));
        // Exactly one issue shows that the unlock word is the only thing the rules object to; the
        // assertion also guards issues[0].
        ASSERT_EQ(issues.size(), 1u) << w;
        EXPECT_NE(issues[0].rule.find(w), std::string::npos);
    }
}

// Sends each entry to the reader chosen by its extension and checks that something comes back and
// that no memory stays allocated. The checks inside the loop are mostly non-fatal, so one bad
// entry does not hide the next.
TEST_F(GeneratedPack, EveryEntryLoadsWithTheProgramsReader) {
    auto list = names();
    ASSERT_FALSE(list.empty());
    platform_select_audio(PLATFORM_AUDIO_SILENT);
    ASSERT_EQ(platform_fsound_init(44100, 32), 1);
    for (const std::string& name : list) {
        SCOPED_TRACE(name);
        const std::string path = "data/" + name, e = ext(name);
        // Counted afresh for each entry, so a leak is blamed on the file that caused it.
        const uint32_t live = mem_live_blocks();
        if (e == ".pcx") {
            Pixmap* p = pcx_load(path.c_str());
            EXPECT_NE(p, nullptr);
            pixmap_free(p);
            // rfind from position 0 can match only at the start, so this is a prefix test. These
            // pictures must satisfy both PCX readers.
            if (name.rfind("tessel/", 0) == 0) {  // the mirror engine reads these itself
                ImageMap* m = pcx_rgb_load(path.c_str());
                EXPECT_NE(m, nullptr) << pcx_rgb_error_text();
                imagemap_free(m);
            }
        } else if (e == ".gif") {
            Pixmap* p = gif_load(path.c_str());
            EXPECT_NE(p, nullptr);
            pixmap_free(p);
        } else if (e == ".tga") {
            Pixmap* p = tga_load(path.c_str());
            EXPECT_NE(p, nullptr);
            pixmap_free(p);
        } else if (e == ".jpg") {
            Pixmap* p = jpeg_load(path.c_str());
            EXPECT_NE(p, nullptr);
            pixmap_free(p);
        } else if (e == ".scx") {
            ScxImage* s = scx_load(path.c_str());
            EXPECT_NE(s, nullptr);
            scx_free(s);
        } else if (e == ".lwo") {
            MeshObject* o = mesh_object_create();
            // The object's own folder, for instance "data/magnet/" for "magnet/spikey.lwo".
            const std::string dir = "data/" + fs::path(name).parent_path().string() + "/";
            EXPECT_NE(lwo_load(path.c_str(), dir.c_str(), o), nullptr);
            mesh_object_free(o);
        } else if (e == ".asc") {
            SceneObject* o = asc_load(path.c_str(), nullptr, 'k');
            EXPECT_NE(o, nullptr) << asc_error_text();
            asc_free(o);
        } else if (e == ".ase") {
            KeyScene* s = key_scene_load(path.c_str(), "data/3dscene/");
            EXPECT_NE(s, nullptr);
            key_scene_free(s);
        } else if (e == ".xm" || e == ".mod") {
            int32_t size = 0;
            void* data = vfs_load(path.c_str(), &size);
            ASSERT_NE(data, nullptr);
            // The song is made from the buffer in memory, so the buffer is freed only after the
            // song.
            PlatformSong* song = platform_fmusic_load_song_memory(data, size);
            EXPECT_NE(song, nullptr);
            if (song) platform_fmusic_free_song(song);
            mem_free(data);
        } else if (e == ".txt" || e == ".bin") {
            int32_t size = 0;
            void* data = vfs_load(path.c_str(), &size);
            EXPECT_NE(data, nullptr);
            EXPECT_GT(size, 0);
            mem_free(data);
        } else {
            // A new kind of file in the pack fails here until a branch loads it.
            ADD_FAILURE() << "no reader of the program reads this kind of file";
        }
        EXPECT_EQ(mem_live_blocks(), live) << "the reader kept memory";
    }
    platform_fsound_close();
}

TEST_F(GeneratedPack, EveryEntryKeepsTheContentRules) {
    std::map<std::string, Bytes> files;
    for (const std::string& name : names()) {
        int32_t size = 0;
        void* data = vfs_load(("data/" + name).c_str(), &size);
        ASSERT_NE(data, nullptr) << name;
        // Copies the bytes, so the loaded block can be freed at once.
        files[name] = Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        mem_free(data);
    }
    std::string report;
    // With true the required files are checked too, so an entry missing from the pack is also
    // reported.
    for (const ContentIssue& i : content_validate(files, true))
        report += i.path + ": " + i.rule + "\n";
    EXPECT_EQ(report, "");
}

TEST(GeneratedData, ContactSheetShowsEveryPicture) {
    TempDir dir;
    const fs::path png = dir.path() / "sheet.png";
    std::string cmd = "'" + std::string(TWKSHEET_PATH) + "' '" + TWK_DATA_PACK + "' '" +
                      png.string() + "' 2>/dev/null";
    ASSERT_EQ(run(cmd), 0);
    Bytes b = read_file(png);
    // The checks below read up to byte 23: the 8-byte signature, then the width at 16 and the
    // height at 20 in the PNG header chunk.
    ASSERT_GT(b.size(), 24u);
    const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(sig, sig + 8, b.begin()));
    // PNG numbers are big-endian: bytes 0, 0, 0, 0xB0 give 176. Widening before the shift keeps a
    // high top byte from overflowing int.
    auto be32 = [&](size_t at) {
        return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
               b[at + 3];
    };
    EXPECT_GE(be32(16), 176u);  // at least one cell wide
    EXPECT_GE(be32(20), 24u + 160u);
    // A pack with a picture its reader refuses gives a failing exit status.
    std::string error;
    // The pack itself is well formed; only the picture inside it is junk, so the failure has to
    // come from reading the picture.
    ASSERT_TRUE(pack_write((dir.path() / "bad.dat").string(),
                           {{"junk.pcx", Bytes{'n', 'o', 'p', 'e'}}}, &error))
        << error;
    // Exactly 1, so a crash (-1) or a program not found (127) does not count as a refusal.
    EXPECT_EQ(run("'" + std::string(TWKSHEET_PATH) + "' '" + (dir.path() / "bad.dat").string() +
                  "' '" + (dir.path() / "bad.png").string() + "' 2>/dev/null"),
              1);
}

}  // namespace
