// Recordings end to end with the real program: text outputs onto a full device, captures
// stopped by SIGINT and SIGTERM (whole frames, a WAV of its real length, a video with
// sound), the failure status and its messages, a display asked for without one,
// recordings below 30 fps against the 30-fps recording, and the progress lines. What needs
// the generated data.dat skips when it was not generated.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "formats/pack.h"
#include "shell/show.h"
#include "tests/shell/program.h"
#include "tests/support/pack.h"
#include "vfs/vfs.h"

namespace {

using namespace shell_test;

class Recording : public ProgramTest {
  protected:
    // Starts the program, waits until `path` holds at least one byte, then sends the
    // signals. A file that merely exists is not enough: the text outputs are created
    // before the program catches SIGINT and SIGTERM, their first line only once the show
    // plays.
    int run_until(const std::vector<std::string>& args, const std::string& path,
                  std::initializer_list<int> signals) {
        const pid_t pid = start(launch(args));
        EXPECT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        auto written = [&] {
            std::error_code error;
            const auto size = std::filesystem::file_size(path, error);
            return !error && size > 0;
        };
        while (!written() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(written()) << path;
        for (int s : signals) ::kill(pid, s);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
};

// 32-bit little-endian word of a byte string.
uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 | uint32_t{static_cast<uint8_t>(b[at + 3])} << 24;
}

// True when libpng reads the whole file (every row and the end chunk).
bool png_is_whole(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok && image.width == 320 && image.height == 240;
}

// ---------------------------------------------------------------------------------
// Failures and their status.
// ---------------------------------------------------------------------------------

TEST_F(Recording, TextOutputsOntoAFullDeviceFailWithTheFileAndTheReason) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const char* option : {"--hashes", "--trace", "--stats"}) {
        std::vector<std::string> args = {"--data", data_path(), "--seconds", "20",
                                         "--fps",  "30",        option,      "/dev/full"};
        // The trace needs a recording beside it to run on the virtual clock.
        if (std::strcmp(option, "--trace") == 0) args.insert(args.end(), {"--hashes", dir + "/h"});
        const Result r = run(args);
        EXPECT_EQ(r.status, 3) << option << "\n" << r.err;
        const std::string what = std::string(option).substr(2);
        EXPECT_NE(r.err.find("tarnwick: cannot write the " + what +
                             " file /dev/full: No space left "
                             "on device\n"),
                  std::string::npos)
            << option << "\n"
            << r.err;
    }
}

TEST_F(Recording, EveryFailureHasStatus3AndSaysWhat) {
    std::filesystem::create_directories(dir + "/folder.dat");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--benchmark", "--data", dir + "/folder.dat"},
         "--data " + dir + "/folder.dat is a folder, not a pack file"},
        {{"--benchmark", "--data", "/dev/null"}, "--data /dev/null is a device, not a pack file"},
        {{"--benchmark", "--data", dir + "/none.dat"}, "looked for " + dir + "/none.dat"},
        {{"--hashes", dir + "/no/such/folder/h.txt"}, "cannot write the hashes file"},
        {{"--capture", "/proc/twk-frames"}, "cannot make the folder /proc/twk-frames"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 3) << c.args[1] << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }

    // A video without ffmpeg says how to get it.
    Launch l = launch({"--capture", dir + "/show.mp4", "--data", dir + "/none.dat"});
    l.set_env = {"PATH=" + dir};
    const Result r = run_program(l);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("ffmpeg, which is not on PATH"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("apt-get install ffmpeg"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--capture " + dir + "/show\n"), std::string::npos) << r.err;
}

// The generated pack's entries, read through the pack device.
std::vector<PackEntry> generated_entries() {
    std::vector<PackEntry> entries;
    const twk_test::MountedPack pack(twk_test::MountedPack::Existing{data_path()});
    if (!pack.ok()) return entries;
    VfsPackEntry e;
    for (int i = 0; vfs_pack_entry(i, &e); ++i) {
        int32_t size = 0;
        auto* bytes =
            static_cast<uint8_t*>(vfs_load(("data/" + std::string(e.name)).c_str(), &size));
        if (bytes == nullptr) continue;
        entries.push_back({e.name, std::vector<uint8_t>(bytes, bytes + size)});
        mem_free(bytes);
    }
    return entries;
}

// Where the directory record of an entry starts in a pack file's bytes (its four words
// come before the name).
size_t record_in(const std::string& pack, const std::string& name) {
    const size_t at = pack.find(name + '\0', le32(pack, pack.size() - 4));
    return at == std::string::npos ? at : at - 16;
}

// A pack whose entry is damaged names the file and the reason on the line before the
// program's own message.
TEST_F(Recording, DamagedPackEntriesAreNamedBeforeTheMessage) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    const std::vector<PackEntry> entries = generated_entries();
    ASSERT_GT(entries.size(), 10u);
    const std::string jpeg = "icube/anim/f01.jpg";
    // The generated pack with one entry's bytes replaced; returns the pack's bytes.
    auto with = [&](const std::string& name, const std::vector<uint8_t>* bytes) {
        std::vector<PackEntry> changed = entries;
        bool found = false;
        for (PackEntry& e : changed) {
            if (e.name != name) continue;
            found = true;
            if (bytes != nullptr) e.data = *bytes;
        }
        EXPECT_TRUE(found) << name;
        std::string error;
        EXPECT_TRUE(pack_write(dir + "/damaged.dat", changed, &error)) << error;
        return read_file(dir + "/damaged.dat");
    };
    auto run_pack = [&](const std::string& pack) {
        std::ofstream(dir + "/test.dat", std::ios::binary) << pack;
        return run({"--benchmark", "--data", dir + "/test.dat"});
    };

    const std::vector<uint8_t> not_pcx = {'n', 'o', 't', 'p', 'c', 'x'};
    Result r = run_pack(with("loadpic.pcx", &not_pcx));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("tarnwick: data/loadpic.pcx: file cut short (header or palette)\n"
                         "Unable to load startpic!"),
              std::string::npos)
        << r.err;

    const std::vector<uint8_t> not_jpeg = {0xFF, 0xD8, 0xFF, 0x00};
    r = run_pack(with(jpeg, &not_jpeg));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("tarnwick: data/" + jpeg +
                         ": damaged or unsupported JPEG data\n"
                         "Unable to init i_cube!"),
              std::string::npos)
        << r.err;

    // The picture whole, but bytes flipped in the middle of its zlib stream.
    std::string pack = with(jpeg, nullptr);
    const size_t record = record_in(pack, jpeg);
    ASSERT_NE(record, std::string::npos);
    const uint32_t offset = le32(pack, record), packed = le32(pack, record + 8);
    for (uint32_t i = packed / 2; i < packed / 2 + 16; ++i) pack[offset + i] ^= 0x5A;
    r = run_pack(pack);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("tarnwick: data/" + jpeg + ": damaged stream in the pack"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\nUnable to init i_cube!"), std::string::npos) << r.err;

    // An entry size its stream cannot inflate to is refused when the pack is mounted.
    pack = with(jpeg, nullptr);
    const size_t forged = record_in(pack, "loadpic.pcx");
    ASSERT_NE(forged, std::string::npos);
    const uint32_t size = le32(pack, forged + 8) * 1032 + 1;
    for (int i = 0; i < 4; ++i) pack[forged + 4 + i] = static_cast<char>(size >> (8 * i));
    r = run_pack(pack);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("test.dat is not a readable pack file: loadpic.pcx claims " +
                         std::to_string(size) + " bytes"),
              std::string::npos)
        << r.err;
}

TEST_F(Recording, ADisplayAskedForWithoutOneIsAFailure) {
    for (const char* option : {"--window", "--fullscreen", "--double", "--lowmem"}) {
        Launch l = launch({option, "--data", dir + "/none.dat"}, 30);
        l.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
        l.set_env = {"SDL_VIDEODRIVER=dummy"};
        const Result r = run_program(l);
        EXPECT_EQ(r.status, 3) << option << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string("tarnwick: ") + option +
                             " asks for a display, and none can be opened"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("--capture OUT"), std::string::npos) << r.err;
    }
}

// ---------------------------------------------------------------------------------
// Signals.
// ---------------------------------------------------------------------------------

// Checks a stopped folder capture: every frame whole and numbered from 0 without a gap,
// and a WAV whose header gives its real length, one frame's worth of audio per frame.
void expect_whole_capture(const std::string& out) {
    int frames = 0;
    for (;; ++frames) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%06d.png", frames);
        if (!file_exists(out + name)) break;
        EXPECT_TRUE(png_is_whole(out + name)) << name;
    }
    EXPECT_GE(frames, 3);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(out)) files += e.is_regular_file();
    EXPECT_EQ(files, static_cast<size_t>(frames) + 1) << "only the frames and audio.wav";

    const std::string wav = read_file(out + "/audio.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(le32(wav, 4), wav.size() - 8) << "RIFF size";
    EXPECT_EQ(le32(wav, 40), wav.size() - 44) << "data size";
    // 10 frames per second of 44100 Hz stereo 16-bit: 4410 sample frames per frame; the
    // audio covers the show time played, up to the next frame that was not written.
    const double audio_frames = static_cast<double>(wav.size() - 44) / 4.0 / 4410.0;
    EXPECT_GT(audio_frames, frames - 1.0);
    EXPECT_LE(audio_frames, frames + 0.0);
}

TEST_F(Recording, SigintAndSigtermEndACaptureAsEscapeDoes) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    for (int signal_number : {SIGINT, SIGTERM}) {
        const std::string out = dir + "/cap" + std::to_string(signal_number);
        const int status = run_until({"--data", data_path(), "--capture", out, "--fps", "10"},
                                     out + "/frame_000004.png", {signal_number});
        ASSERT_TRUE(WIFEXITED(status)) << signal_number;
        EXPECT_EQ(WEXITSTATUS(status), 1) << signal_number;
        expect_whole_capture(out);
        EXPECT_NE(read_file(dir + "/stderr.txt")
                      .find(signal_number == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM"),
                  std::string::npos);
    }
    // A second signal ends the program at once, with 128 + the signal's number. (Two
    // different ones: two of one kind pending at once would be delivered as one.)
    const int status = run_until({"--data", data_path(), "--hashes", dir + "/h.txt", "--fps", "60"},
                                 dir + "/h.txt", {SIGINT, SIGTERM});
    ASSERT_TRUE(WIFEXITED(status));
    // The kernel picks which of the two pending signals comes first.
    EXPECT_TRUE(WEXITSTATUS(status) == 128 + SIGINT || WEXITSTATUS(status) == 128 + SIGTERM)
        << WEXITSTATUS(status);
}

TEST_F(Recording, AVideoStoppedBySigtermHasItsSound) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    if (shell_find_on_path("ffprobe").empty()) GTEST_SKIP() << "ffprobe is not on PATH";
    const std::string video = dir + "/show.mp4";
    // The frames' temporary file appears once ffmpeg took the first frames.
    const int status = run_until({"--data", data_path(), "--capture", video, "--fps", "10"},
                                 dir + "/show.frames-tmp.mp4", {SIGTERM});
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << read_file(dir + "/stderr.txt");
    EXPECT_FALSE(file_exists(dir + "/show.frames-tmp.mp4"));
    EXPECT_FALSE(file_exists(dir + "/show.audio-tmp.wav"));
    const std::string streams =
        output_of({shell_find_on_path("ffprobe"), "-v", "error", "-show_entries",
                   "stream=codec_type", "-of", "csv=p=0", video});
    EXPECT_NE(streams.find("video"), std::string::npos) << streams;
    EXPECT_NE(streams.find("audio"), std::string::npos) << streams;
}

// ---------------------------------------------------------------------------------
// Low frame rates and progress.
// ---------------------------------------------------------------------------------

TEST(RecordingStep, SmallestWholeMultipleReachingThirty) {
    const struct {
        uint32_t fps, step;
    } cases[] = {{1, 30}, {2, 15}, {7, 5},  {10, 3}, {11, 3}, {15, 2},
                 {16, 2}, {29, 2}, {30, 1}, {31, 1}, {60, 1}, {1000, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(shell_recording_step(c.fps), c.step) << c.fps;
        EXPECT_GE(c.step * c.fps, 30u);
        EXPECT_LT((c.step - 1) * c.fps, 30u);
    }
}

TEST_F(Recording, LowFrameRatesRecordEveryKthFrameOfTheSameShow) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    // 40 s: past the intro's first phase, which counts frames rather than time.
    auto hashes = [&](const char* fps, const std::string& name) {
        const Result r = run({"--data", data_path(), "--seconds", "40", "--fps", fps, "--hashes",
                              dir + "/" + name + ".txt", "--trace", dir + "/" + name + ".trace"});
        EXPECT_EQ(r.status, 1) << r.err;
        return lines(read_file(dir + "/" + name + ".txt"));
    };
    const std::vector<std::string> at30 = hashes("30", "h30");
    const std::vector<std::string> at10 = hashes("10", "h10");
    const std::vector<std::string> at35 = hashes("35", "h35");
    const std::vector<std::string> at7 = hashes("7", "h7");
    ASSERT_EQ(at30.size(), 1200u);
    ASSERT_EQ(at10.size(), 400u);
    ASSERT_EQ(at7.size(), 280u);
    auto hash_of = [](const std::string& line) { return line.substr(line.find(' ') + 1); };
    for (size_t i = 0; i < at10.size(); ++i) {
        EXPECT_EQ(at10[i], std::to_string(i) + " " + hash_of(at30[3 * i])) << "frame " << i;
    }
    for (size_t i = 0; i < at7.size(); ++i) {
        EXPECT_EQ(at7[i], std::to_string(i) + " " + hash_of(at35[5 * i])) << "frame " << i;
    }
    // The same show: the state changes come at the same ticks.
    EXPECT_EQ(read_file(dir + "/h10.trace"), read_file(dir + "/h30.trace"));
    EXPECT_GE(lines(read_file(dir + "/h30.trace")).size(), 3u);
}

TEST_F(Recording, ProgressLinesAndTheSummary) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    const std::vector<std::string> args = {"--data", data_path(), "--seconds", "5",
                                           "--fps",  "10",        "--hashes",  dir + "/h.txt"};
    Result r = run(args);
    ASSERT_EQ(r.status, 1) << r.err;
    std::vector<std::string> progress;
    for (const std::string& line : lines(r.err)) {
        if (line.rfind("tarnwick: ", 0) == 0) progress.push_back(line);
    }
    // Standard error is no terminal here: a line per tenth of the 5 s, then the summary.
    ASSERT_EQ(progress.size(), 11u) << r.err;
    for (int i = 0; i < 10; ++i) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "0:%02d of 0:05 (%3d%%)", (i + 1) / 2,
                      (i + 1) * 10);
        EXPECT_NE(progress[i].find(expected), std::string::npos) << progress[i];
        EXPECT_NE(progress[i].find("x real time"), std::string::npos) << progress[i];
        EXPECT_NE(progress[i].find(" left"), std::string::npos) << progress[i];
    }
    EXPECT_EQ(progress[0].rfind("tarnwick: galaxy ", 0), 0u) << progress[0];
    EXPECT_NE(progress[10].find("0:05 of show played in"), std::string::npos) << progress[10];
    EXPECT_NE(progress[10].find("wrote 50 frames hashed to " + dir + "/h.txt"), std::string::npos)
        << progress[10];

    // Before the progress, start-up lists the file devices, the pack's first.
    EXPECT_EQ(r.err.rfind("0,stdio_device\n1,pfs_device\n", 0), 0u) << r.err;

    // --quiet: no device list, no progress, no summary, nothing on either output.
    std::vector<std::string> quiet = args;
    quiet.push_back("--quiet");
    r = run(quiet);
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
}

// At 1 fps the recording plays the whole show (at 30 fps, keeping every 30th frame), and
// the progress line's total is that show's length.
TEST_F(Recording, OneFramePerSecondReachesTheEndAtTheProgressTotal) {
    if (!have_data()) GTEST_SKIP() << "data.dat was not generated";
    const Result r = run({"--data", data_path(), "--fps", "1", "--hashes", dir + "/h.txt",
                          "--trace", dir + "/t.txt"},
                         600);
    ASSERT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> trace = lines(read_file(dir + "/t.txt"));
    ASSERT_GE(trace.size(), 3u);
    EXPECT_NE(trace[trace.size() - 2].find("state=endpart"), std::string::npos);
    EXPECT_NE(trace.back().find("state=end"), std::string::npos);
    const double seconds = static_cast<double>(kShowLengthUs) / 1.0e6;
    const double frames = static_cast<double>(lines(read_file(dir + "/h.txt")).size());
    EXPECT_NEAR(frames, seconds, 1.0);
    char played[32];
    std::snprintf(played, sizeof played, "%d:%02d of show played", static_cast<int>(seconds) / 60,
                  static_cast<int>(seconds) % 60);
    EXPECT_NE(r.err.find(played), std::string::npos) << r.err;
}

}  // namespace
