// The recorders' building blocks: the frame hash, the PNG writer (read back with libpng,
// equal pixels giving equal files), the choice between a folder and a video, the PATH
// lookup, and the trace and time-limit hooks on a virtual clock.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/platform.h"
#include "tests/shell/fakes.h"
#include "tests/support/files.h"
#include "tests/support/sync.h"

namespace {

using twk_test::read_file;

TEST(ShellFrameHash, IsFnv1a64OverTheBytes) {
    EXPECT_EQ(shell_hash_pixels(nullptr, 0), 0xCBF29CE484222325ull);
    // "a" followed by three zero bytes, then the same word with one bit changed.
    const uint32_t a = 'a';
    const uint32_t b = 'a' | 0x100;
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t byte : {uint8_t('a'), uint8_t(0), uint8_t(0), uint8_t(0)}) {
        h ^= byte;
        h *= 0x100000001B3ull;
    }
    EXPECT_EQ(shell_hash_pixels(&a, 1), h);
    EXPECT_NE(shell_hash_pixels(&b, 1), h);
}

TEST(ShellFrameLuma, Bt601WeightsOnRedGreenBlue) {
    // Byte 0 red, 1 green, 2 blue; byte 3 is ignored.
    const struct {
        uint32_t pixel;
        double luma;
    } cases[] = {
        {0x000000FFu, 76.245}, {0xFF00FF00u, 149.685}, {0x00FF0000u, 29.07},
        {0xFFFFFFFFu, 255.0},  {0xFF000000u, 0.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(shell_mean_luma(&c.pixel, 1), c.luma, 1e-9) << c.pixel;
    const uint32_t half[2] = {0x00FFFFFFu, 0x00000000u};
    EXPECT_NEAR(shell_mean_luma(half, 2), 127.5, 1e-9);
    EXPECT_EQ(shell_mean_luma(nullptr, 0), 0.0);
}

TEST(ShellPng, RoundTripAndEqualFiles) {
    const int w = 7, h = 3;
    std::vector<uint32_t> pixels(w * h);
    for (int i = 0; i < w * h; ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010305);
    const twk_test::TempDir dir;
    const std::string a = dir / "a.png", b = dir / "b.png";
    ASSERT_EQ(shell_write_png(a, pixels.data(), w, h), "");
    ASSERT_EQ(shell_write_png(b, pixels.data(), w, h), "");
    EXPECT_EQ(read_file(a), read_file(b));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, a.c_str()));
    EXPECT_EQ(image.width, static_cast<png_uint_32>(w));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(h));
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint32_t> back(w * h);
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
    EXPECT_EQ(back, pixels);

    EXPECT_NE(shell_write_png(dir / "missing/c.png", pixels.data(), w, h), "");
}

TEST(ShellCapture, FolderOrVideoByExtension) {
    EXPECT_TRUE(shell_capture_is_video("show.mp4"));
    EXPECT_TRUE(shell_capture_is_video("/tmp/x/show.webm"));
    EXPECT_TRUE(shell_capture_is_video("a.mkv"));
    EXPECT_FALSE(shell_capture_is_video("frames"));
    EXPECT_FALSE(shell_capture_is_video(".mp4"));
    EXPECT_FALSE(shell_capture_is_video("show.mp4/"));
    EXPECT_FALSE(shell_capture_is_video("show.png"));
}

TEST(ShellCapture, FindsProgramsOnPath) {
    EXPECT_NE(shell_find_on_path("sh"), "");
    EXPECT_EQ(shell_find_on_path("no-such-program-twk"), "");
}

// The trace and --seconds hooks on the virtual clock with the sequencer doubles.
class ShellRunHooks : public shell_test::ShowFixture {
  protected:
    void SetUp() override {
        ShowFixture::SetUp();
        platform_select_backend(PLATFORM_BACKEND_HEADLESS);
        platform_set_clock_mode(PLATFORM_CLOCK_VIRTUAL);
    }
};

TEST_F(ShellRunHooks, TraceLinesAndTimeLimitActAsEscape) {
    const twk_test::TempDir dir;
    const std::string path = dir / "trace.txt";
    ShowRun run;
    run.virtual_clock = true;
    run.fps = 10;
    run.seconds = 0.5;
    run.trace = std::fopen(path.c_str(), "w");
    ASSERT_NE(run.trace, nullptr);
    show_run_attach(run, show);
    const uint64_t t0 = platform_clock_us();
    sync.tick_count.store(7);
    twk_test::set_sync(sync, 0.0f, 5, 12);  // no time passed
    show.state = 3;
    fakes.result.fill(0);
    int turns = 1;
    while (show_turn(show)) ++turns;
    std::fclose(run.trace);
    EXPECT_EQ(turns, 5);  // 0.5 s at 10 frames per second
    EXPECT_EQ(run.frames, 5u);
    EXPECT_EQ(platform_clock_us() - t0, 500000u);  // each frame moved the clock 1/fps
    const std::vector<uint8_t> bytes = read_file(path);
    const std::string text(bytes.begin(), bytes.end());
    // States 4..7 were entered one per turn (7 waits for order 22); the fifth turn's
    // Escape ended the loop.
    EXPECT_EQ(text.substr(0, text.find('\n')), "tick=7 order=5 row=12 state=4");
    EXPECT_NE(text.find("state=5\n"), std::string::npos);
    EXPECT_EQ(show.quit, 1);
    EXPECT_EQ(show.endpart, 0);
}

}  // namespace
