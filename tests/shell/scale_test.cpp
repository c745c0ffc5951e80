// Upscaled recordings: the --scale option's rules, the pixel repetition itself, PNG frames
// of a scaled folder capture against the unscaled capture of the same stretch (every pixel
// an N x N block, the WAV unchanged at 44.1 kHz), and a scaled video read back with
// ffprobe (size, frame rate, length, both streams, 48 kHz sound). What needs the generated
// data.dat, or ffmpeg and ffprobe, skips without them.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "shell/show.h"
#include "tests/shell/program.h"

namespace {

using namespace shell_test;

int parse(std::vector<const char*> args, ShellOptions* o, std::string* error) {
    args.insert(args.begin(), "tarnwick");
    return shell_parse_args(static_cast<int>(args.size()), args.data(), o, error);
}

TEST(ScaleOption, WholeNumbersFromOneToEightWithACapture) {
    ShellOptions o;
    std::string error;
    ASSERT_EQ(parse({"--capture", "out", "--scale", "8"}, &o, &error), 1) << error;
    EXPECT_EQ(o.scale, 8u);
    ASSERT_EQ(parse({"--capture=out.mp4", "--scale=1"}, &o, &error), 1) << error;
    EXPECT_EQ(o.scale, 1u);
    ASSERT_EQ(parse({"--capture", "out"}, &o, &error), 1) << error;
    EXPECT_EQ(o.scale, 0u);  // not given: the recording stays as it always was
    for (const char* bad : {"0", "9", "2.5", "-2", "x", ""}) {
        EXPECT_EQ(parse({"--capture", "out", "--scale", bad}, &o, &error), 0) << bad;
        EXPECT_NE(error.find("--scale"), std::string::npos) << error;
    }
    // Only a capture has frames to scale.
    EXPECT_EQ(parse({"--hashes", "h.txt", "--scale", "2"}, &o, &error), 0);
    EXPECT_EQ(parse({"--window", "--scale", "2"}, &o, &error), 0);
    EXPECT_NE(error.find("--capture"), std::string::npos) << error;
}

TEST(ScalePixels, EveryPixelBecomesASquare) {
    const uint32_t in[] = {1, 2, 3,  //
                           4, 5, 6};
    std::vector<uint32_t> out;
    shell_upscale_pixels(in, 3, 2, 3, &out);
    const std::vector<uint32_t> expected = {
        1, 1, 1, 2, 2, 2, 3, 3, 3,  //
        1, 1, 1, 2, 2, 2, 3, 3, 3,  //
        1, 1, 1, 2, 2, 2, 3, 3, 3,  //
        4, 4, 4, 5, 5, 5, 6, 6, 6,  //
        4, 4, 4, 5, 5, 5, 6, 6, 6,  //
        4, 4, 4, 5, 5, 5, 6, 6, 6,
    };
    EXPECT_EQ(out, expected);
    shell_upscale_pixels(in, 3, 2, 1, &out);
    EXPECT_EQ(out, std::vector<uint32_t>(in, in + 6));
    // A buffer used before for a larger picture is cut to the new size.
    shell_upscale_pixels(in, 1, 1, 2, &out);
    EXPECT_EQ(out, (std::vector<uint32_t>{1, 1, 1, 1}));
}

// The PNG's pixels as RGBA words (byte 0 red); empty when it cannot be read.
std::vector<uint32_t> read_png(const std::string& path, uint32_t* width, uint32_t* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint32_t> pixels(PNG_IMAGE_SIZE(image) / 4);
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    *width = image.width;
    *height = image.height;
    png_image_free(&image);
    return ok ? pixels : std::vector<uint32_t>{};
}

using ScaledCapture = ProgramTest;

TEST_F(ScaledCapture, PngFramesAreTheUnscaledFramesInBlocks) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    // 13 s at 2 fps: the intro's pictures, already moving, in 26 frames.
    const std::vector<std::string> common = {"--data", data_path(), "--seconds", "13",
                                             "--fps",  "2",         "--quiet"};
    auto record = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--capture", dir + "/" + name});
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = run(args);
        EXPECT_EQ(r.status, 1) << r.err;
    };
    record("plain", {});
    record("x3", {"--scale", "3"});
    size_t frames = 0, lively = 0;
    for (;; ++frames) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%06zu.png", frames);
        if (!file_exists(dir + "/plain" + name)) break;
        uint32_t w = 0, h = 0, sw = 0, sh = 0;
        const std::vector<uint32_t> plain = read_png(dir + "/plain" + name, &w, &h);
        const std::vector<uint32_t> big = read_png(dir + "/x3" + name, &sw, &sh);
        ASSERT_EQ(w, 320u) << name;
        ASSERT_EQ(h, 240u) << name;
        ASSERT_EQ(sw, 960u) << name;
        ASSERT_EQ(sh, 720u) << name;
        size_t wrong = 0;
        for (uint32_t y = 0; y < sh; ++y) {
            for (uint32_t x = 0; x < sw; ++x) {
                wrong += big[y * sw + x] != plain[(y / 3) * w + x / 3] ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0u) << name;
        for (uint32_t p : plain) {
            if ((p & 0xFFFFFFu) != 0) {
                ++lively;
                break;
            }
        }
    }
    EXPECT_EQ(frames, 26u);
    EXPECT_FALSE(file_exists(dir + "/x3/frame_000026.png"));
    EXPECT_GT(lively, 10u);  // the comparison saw pictures, not only black frames
    // The folder's sound is the player's own, at 44 100 Hz, scaled or not.
    const std::string wav = read_file(dir + "/x3/audio.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav, read_file(dir + "/plain/audio.wav"));
    const auto rate = static_cast<uint8_t>(wav[24]) | static_cast<uint8_t>(wav[25]) << 8 |
                      static_cast<uint8_t>(wav[26]) << 16;
    EXPECT_EQ(rate, 44100);
}

TEST_F(ScaledCapture, ScaledVideoHasTheSizeRateLengthAndBothStreams) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    const std::string ffprobe = shell_find_on_path("ffprobe");
    if (ffprobe.empty() || shell_find_on_path("ffmpeg").empty())
        GTEST_SKIP() << "ffmpeg and ffprobe are not on PATH";
    auto record = [&](const std::string& video, std::vector<std::string> extra) {
        std::vector<std::string> args = {"--data", data_path(), "--seconds", "4",  "--fps",
                                         "25",     "--quiet",   "--capture", video};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = run(args);
        EXPECT_EQ(r.status, 1) << r.err;
    };
    auto probe = [&](const std::string& video, const char* stream, const char* entries) {
        return output_of({ffprobe, "-v", "error", "-select_streams", stream, "-show_entries",
                          entries, "-of", "csv=p=0", video});
    };
    const std::string big = dir + "/big.mp4", plain = dir + "/plain.mp4";
    record(big, {"--scale", "4"});
    record(plain, {});
    EXPECT_EQ(probe(big, "v:0", "stream=width,height,r_frame_rate,nb_frames"),
              "1280,960,25/1,100\n");
    EXPECT_EQ(probe(big, "a:0", "stream=codec_type,sample_rate,channels"), "audio,48000,2\n");
    const double length = std::atof(probe(big, "v:0", "stream=duration").c_str());
    EXPECT_NEAR(length, 4.0, 0.05);
    const double sound = std::atof(probe(big, "a:0", "stream=duration").c_str());
    EXPECT_NEAR(sound, 4.0, 0.1);
    // Without --scale the video is as before: the show's size, the player's 44.1 kHz.
    EXPECT_EQ(probe(plain, "v:0", "stream=width,height"), "320,240\n");
    EXPECT_EQ(probe(plain, "a:0", "stream=sample_rate"), "44100\n");
}

}  // namespace
