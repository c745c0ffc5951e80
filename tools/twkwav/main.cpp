// twkwav: renders a tracker module to a 16-bit stereo 44100 Hz WAV file with libopenmpt,
// the show's player, and prints the timing table: each order's start and length in
// seconds and in 14 ms timer ticks. The module comes from a file or, with --pack, from an
// entry of a pack file read through the pack device.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <string>
#include <vector>

#ifdef TWKWAV_HAVE_PACK
#include "vfs/vfs.h"
#endif

namespace {

constexpr int kRate = 44100;
constexpr double kTick = 0.014;  // seconds per timer tick

// The stream is a parameter because --help prints to stdout with status 0, while a wrong command
// line prints to stderr with status 2.
void usage(FILE* to) {
    std::fprintf(
        to,
        "usage: twkwav [--pack PACK] [--table] INPUT [OUT.wav]\n"
        "  INPUT      a module file, or with --pack an entry of the pack (\"tarnwick.xm\",\n"
        "             \"data/hidden/mod3.mod\")\n"
        "  OUT.wav    16-bit stereo 44100 Hz output (left out with --table)\n"
        "  --pack F   read INPUT from the pack file F\n"
        "  --table    print the timing table only\n");
}

// Replaces the contents of out. An empty file is no error here; whether the bytes are a module is
// left to the libopenmpt constructor in main.
bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

#ifdef TWKWAV_HAVE_PACK
// The show opens "data/" + entry; the pack device drops the first path component.
bool read_pack_entry(const std::string& pack, const std::string& entry, std::vector<uint8_t>& out) {
    vfs_pack_set_path(pack.c_str());
    // vfs_load goes through vfs_open and so through the current device, which is why the pack
    // device is made current as well as initialised.
    if (!vfs_set_current(&vfs_pack_device, 0) || !vfs_init_device(&vfs_pack_device, 0)) {
        std::fprintf(stderr, "twkwav: cannot open the pack %s\n", pack.c_str());
        return false;
    }
    // rfind with position 0 tests for the prefix only. "tarnwick.xm" becomes "data/tarnwick.xm",
    // and "data/hidden/mod3.mod" stays as it is; once the device has dropped "data" they name
    // tarnwick.xm and hidden/mod3.mod in the pack.
    const std::string name = entry.rfind("data/", 0) == 0 ? entry : "data/" + entry;
    int32_t size = 0;
    void* data = vfs_load(name.c_str(), &size);
    if (!data || size < 0) {
        std::fprintf(stderr, "twkwav: no entry %s in %s\n", name.c_str(), pack.c_str());
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out.assign(bytes, bytes + size);
    // The block from vfs_load belongs to the caller and comes from mem_alloc, so it goes back
    // through mem_free once copied.
    mem_free(data);
    return true;
}
#endif

// Writes the low byte first whatever the byte order of the machine, as WAV requires: 0x1234 goes
// out as 34 12. Write errors are left to the ferror check in write_wav.
void put_u16(std::FILE* f, uint32_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}
void put_u32(std::FILE* f, uint32_t v) {
    put_u16(f, v & 0xFFFF);
    put_u16(f, v >> 16);
}

// Writes the 44 byte header and then the samples, which must be interleaved left and right.
bool write_wav(const std::string& path, const std::vector<int16_t>& pcm) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint32_t data_bytes = static_cast<uint32_t>(pcm.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own 8 byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data header make 36. One second of sound is 176400 data bytes, so 176436 is stored.
    put_u32(f, 36 + data_bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    // Size of the fmt body, the six fields that follow.
    put_u32(f, 16);
    put_u16(f, 1);  // PCM
    put_u16(f, 2);
    put_u32(f, kRate);
    // Bytes per second: 4 bytes per frame, from two channels of two bytes, which is also the block
    // size in the next field.
    put_u32(f, kRate * 4);
    put_u16(f, 4);
    put_u16(f, 16);
    std::fwrite("data", 1, 4, f);
    put_u32(f, data_bytes);
    for (int16_t s : pcm) put_u16(f, static_cast<uint16_t>(s));
    // The error flag of the stream sticks, so one check covers all the writes above.
    const bool ok = !std::ferror(f);
    // fclose stands first so that the file is closed even after a failed write. It also flushes
    // the buffer, so its result counts too.
    return std::fclose(f) == 0 && ok;
}

// Finds the start of each order by seeking to it, and takes its length as the distance to the
// start of the next order number. This moves the play position, which is put back at the end.
void print_table(openmpt::module& mod) {
    const int orders = mod.get_num_orders();
    const double total = mod.get_duration_seconds();
    // One slot more than there are orders, all preset to the total time; the extra slot stays so
    // and closes the last order.
    std::vector<double> start(static_cast<size_t>(orders) + 1, total);
    for (int o = 0; o < orders; ++o)
        start[static_cast<size_t>(o)] = mod.set_position_order_row(o, 0);
    std::printf("%s: %d orders, %.2f s (%.1f ticks)\n", mod.get_metadata("title").c_str(), orders,
                total, total / kTick);
    std::printf("order pattern rows    start s  length s  start tick  length ticks\n");
    for (int o = 0; o < orders; ++o) {
        const int pattern = mod.get_order_pattern(o);
        // An order entry may hold a marker instead of a real pattern; its number is outside the
        // range and it is listed with 0 rows.
        const int rows = pattern >= 0 && pattern < mod.get_num_patterns()
                             ? mod.get_pattern_num_rows(pattern)
                             : 0;
        // Seconds divided by kTick give ticks: an order starting at 7 s starts at tick 500.
        const double s = start[static_cast<size_t>(o)];
        const double len = start[static_cast<size_t>(o) + 1] - s;
        std::printf("%5d %7d %4d %10.2f %9.2f %11.1f %13.1f\n", o, pattern, rows, s, len, s / kTick,
                    len / kTick);
    }
    // Rewinds after the seeks above; otherwise main would render from the last order on.
    mod.set_position_seconds(0.0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string pack, input, output;
    bool table_only = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--pack" && i + 1 < argc) {
            pack = argv[++i];
        } else if (a == "--table") {
            table_only = true;
        } else if (!a.empty() && a[0] == '-') {
            // A --pack with no value after it ends up here too.
            std::fprintf(stderr, "twkwav: unknown option %s\n", a.c_str());
            usage(stderr);
            return 2;
        } else if (input.empty()) {
            input = a;
        } else if (output.empty()) {
            output = a;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (input.empty() || (output.empty() && !table_only)) {
        usage(stderr);
        return 2;
    }

    std::vector<uint8_t> bytes;
    if (!pack.empty()) {
#ifdef TWKWAV_HAVE_PACK
        // read_pack_entry has already printed the reason.
        if (!read_pack_entry(pack, input, bytes)) return 1;
#else
        std::fprintf(stderr, "twkwav: built without the pack device\n");
        return 1;
#endif
    } else if (!read_file(input, bytes)) {
        std::fprintf(stderr, "twkwav: cannot read %s\n", input.c_str());
        return 1;
    }

    try {
        openmpt::module mod(bytes);
        // No repeats, so the module plays once and the read loop below comes to its end.
        mod.set_repeat_count(0);
        print_table(mod);
        if (table_only) return 0;
        std::vector<int16_t> pcm;
        // Room for 4096 frames of two samples each.
        std::vector<int16_t> buf(2 * 4096);
        double peak = 0, sum = 0;
        for (;;) {
            // n counts frames, not samples, hence the 2 * n below; 0 means the module has ended.
            const size_t n = mod.read_interleaved_stereo(kRate, 4096, buf.data());
            if (n == 0) break;
            for (size_t i = 0; i < 2 * n; ++i) {
                // Scales to -1.0 up to just under 1.0, so a peak of 1.0 is 0 dBFS.
                const double v = buf[i] / 32768.0;
                peak = std::max(peak, std::fabs(v));
                sum += v * v;
            }
            // Only the part just filled is taken, as the last block may be short and the rest of
            // buf still holds older samples.
            pcm.insert(pcm.end(), buf.begin(), buf.begin() + static_cast<long>(2 * n));
        }
        if (!write_wav(output, pcm)) {
            std::fprintf(stderr, "twkwav: cannot write %s\n", output.c_str());
            return 1;
        }
        // Averages over the samples of both channels; with no samples it would divide by zero.
        const double rms = pcm.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(pcm.size()));
        // The sample count is halved to get frames before dividing by the rate. The floor of 1e-9
        // makes silence print as -180 dBFS instead of minus infinity.
        std::printf("wrote %s: %.2f s, peak %.2f dBFS, RMS %.2f dBFS\n", output.c_str(),
                    static_cast<double>(pcm.size()) / 2 / kRate,
                    20 * std::log10(std::max(peak, 1e-9)), 20 * std::log10(std::max(rms, 1e-9)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "twkwav: %s is not a playable module: %s\n", input.c_str(), e.what());
        return 1;
    }
    return 0;
}
