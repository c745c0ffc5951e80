// The pack file device on packs made by the pack writer, well-formed and damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vfs/helpers.h"
#include "vfs/vfs.h"

namespace {

// Exercises the pack device through the file API on packs built in memory and written to a
// temporary folder. The fixture's use() points the device at a pack without reading it, mount()
// also initialises it, and a test that skips the init relies on the first open to do it. Damaged
// packs come from patching single fields or bytes of a good one, so either the init or the open
// has to notice. The device, its path and the block counter are shared by the whole process, so
// each test starts from a reset and ends with a count of the blocks still allocated.
Bytes pattern(size_t n) {
    Bytes b(n);
    // Neighbouring bytes differ by 7 and values repeat only after 256 positions, so data read from
    // a wrong offset nearby shows up. Byte 42 is 42 * 7 + 3 = 297, stored as 41.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

// The entries are not in name order here, while the directory is expected in name order, so a
// position in this list is not a directory index.
const std::vector<PackEntry> kEntries = {
    {"intro/torus.lwo", pattern(100)},
    {"galaxy/harrow.pcx", pattern(3000)},
    {"empty.txt", {}},
};

// Mounts packs written into a private folder and makes the pack device current.
class PackTest : public ::testing::Test {
  protected:
    void SetUp() override { live_ = mem_live_blocks(); }
    // The reset comes before the count because it releases files that are still open. Path and
    // current device are global, so they are put back for the tests that follow.
    void TearDown() override {
        vfs_pack_reset();
        vfs_pack_set_path("data.dat");
        vfs_set_current(&vfs_stdio_device, 0);
        EXPECT_EQ(mem_live_blocks(), live_);
    }

    // Writes pack and points the device at it (not initialised yet).
    void use(const Bytes& pack) {
        write_file(path_, pack);
        // Drops the directory of an earlier pack, so a test can call use() or mount() several
        // times and the next init reads the new file.
        vfs_pack_reset();
        vfs_pack_set_path(path_.c_str());
        vfs_set_current(&vfs_pack_device, 0);
    }
    // A failed ASSERT only leaves this helper, not the test that called it, so the test's later
    // checks still run on an unmounted device.
    void mount(const Bytes& pack) {
        use(pack);
        ASSERT_EQ(vfs_init_device(&vfs_pack_device, 0), 1);
    }
    // Expects a file at position 0, since it asks for the full size from wherever the file stands.
    // The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    Bytes read_all(VfsFile* file) {
        Bytes out(static_cast<size_t>(file->size));
        EXPECT_EQ(vfs_read(out.data(), 1, file->size, file), file->size);
        return out;
    }

    // Must stay declared before path_, whose initialiser uses it.
    TempDir dir_;
    std::string path_ = dir_ / "data.dat";
    uint32_t live_ = 0;
};

TEST_F(PackTest, DirectoryInNameOrder) {
    mount(build_pack(kEntries));
    // Flag 4 marks an initialised device: a successful init sets it, while a reset or a refused
    // pack leaves it clear.
    EXPECT_NE(vfs_pack_device.flags & 4u, 0u);
    ASSERT_EQ(vfs_pack_count(), 3);
    VfsPackEntry e;
    const char* names[] = {"empty.txt", "galaxy/harrow.pcx", "intro/torus.lwo"};
    const uint32_t sizes[] = {0, 3000, 100};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(vfs_pack_entry(i, &e), 1);
        EXPECT_STREQ(e.name, names[i]);
        EXPECT_EQ(e.size, sizes[i]);
    }
    EXPECT_EQ(vfs_pack_entry(3, &e), 0);
    EXPECT_EQ(vfs_pack_entry(-1, &e), 0);
}

// Everything up to the first separator is dropped, whatever it says, and the rest must equal an
// entry name, ignoring case and treating both slashes alike. So "/intro/torus.lwo" matches with an
// empty first part, "intro/torus.lwo" is looked up as "torus.lwo" and fails, and a name without a
// separator never matches.
TEST_F(PackTest, NameMatching) {
    mount(build_pack(kEntries));
    struct Case {
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"data/intro/torus.lwo", true},
        {"DATA\\INTRO\\TORUS.LWO", true},
        {"other/intro/torus.lwo", true},
        {"data/intro\\torus.lwo", true},
        {"/intro/torus.lwo", true},
        {"data\\Intro/Torus.Lwo", true},
        {"torus.lwo", false},
        {"intro/torus.lwo", false},
        {"data/intro/torus.lw", false},
        {"data/intro/torus.lwo2", false},
        {"data//intro/torus.lwo", false},
        {"data/", false},
        {"", false},
        {"empty.txt", false},
        {"data/empty.txt", true},
    };
    for (const Case& c : cases) {
        VfsFile* file = vfs_open(c.name, "rb");
        EXPECT_EQ(file != nullptr, c.found) << c.name;
        if (!file) continue;
        EXPECT_EQ(file->device, &vfs_pack_device);
        if (file->size == 100) {
            EXPECT_EQ(read_all(file), pattern(100)) << c.name;
        }
        EXPECT_EQ(vfs_close(file), 1);
    }
    // The pack is still mounted here, so its directory does not count as tracked blocks. Only what
    // the opens allocated could raise the number.
    EXPECT_EQ(mem_live_blocks(), live_);
}

TEST_F(PackTest, OpenInitialisesLazilyAndLoadReadsWhole) {
    use(build_pack(kEntries));
    int32_t size = 0;
    // No init has run yet, so this load has to trigger it. The returned block belongs to the
    // caller, who frees it with mem_free.
    void* data = vfs_load("data/galaxy/harrow.pcx", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(vfs_pack_device.flags & 4u, 0u);
    ASSERT_EQ(size, 3000);
    EXPECT_EQ(std::memcmp(data, pattern(3000).data(), 3000), 0);
    mem_free(data);

    VfsFile* empty = vfs_open("data/empty.txt", "rb");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size, 0);
    EXPECT_EQ(vfs_eof(empty), 1);
    vfs_close(empty);
}

TEST_F(PackTest, ReadsToTheEnd) {
    mount(build_pack(kEntries));
    VfsFile* file = vfs_open("data/intro/torus.lwo", "rb");
    ASSERT_NE(file, nullptr);
    uint8_t buffer[64];
    EXPECT_EQ(vfs_read(buffer, 1, 64, file), 64);
    EXPECT_EQ(vfs_read(buffer, 4, 10, file), 9);  // 36 bytes left: nine whole items
    EXPECT_EQ(vfs_eof(file), 1);
    EXPECT_EQ(vfs_read(buffer, 1, 1, file), 0);
    // Missing bytes read as 0, which looks the same as a stored zero, so a caller has to check for
    // the end separately.
    EXPECT_EQ(vfs_read_u32(file), 0u);
    EXPECT_EQ(vfs_close(file), 1);

    // A handle whose slot is not open, or out of range, is refused by every operation.
    for (uintptr_t slot : {uintptr_t{1}, uintptr_t{0}, uintptr_t{512}, ~uintptr_t{0}}) {
        // Slot 1 was just closed, 0 lies below the first slot handed out, and 512 is one past the
        // last of the 511 slots.
        VfsFile stray{slot, 10, 0, &vfs_pack_device};
        EXPECT_EQ(vfs_close(&stray), 0);
        EXPECT_EQ(vfs_read(buffer, 1, 1, &stray), -1);
        EXPECT_EQ(vfs_tell(&stray), -1);
    }
}

TEST_F(PackTest, ModeLetters) {
    mount(build_pack(kEntries));
    VfsFile* w = vfs_open("data/intro/torus.lwo", "w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(vfs_size(w), 100);
    uint8_t buffer[8];
    EXPECT_EQ(w->device->read(w, buffer, 8), -2);
    // The device's error must come through unchanged: dividing it by the item size like a byte
    // count would turn -2 / 4 into 0, which reads as end of file.
    EXPECT_EQ(vfs_read(buffer, 4, 2, w), -2);
    EXPECT_EQ(w->device->write(w, buffer, 8), -1);
    vfs_close(w);
    // The pattern holds no carriage return followed by a line feed, so text mode has no pair to
    // translate and the same bytes are expected in every mode.
    for (const char* mode : {"rt", "rb", "RB", "br", static_cast<const char*>(nullptr)}) {
        VfsFile* file = vfs_open("data/intro/torus.lwo", mode);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(read_all(file), pattern(100)) << (mode ? mode : "null");
        vfs_close(file);
    }
}

TEST_F(PackTest, SeeksAreClamped) {
    mount(build_pack(kEntries));
    VfsFile* file = vfs_open("data/intro/torus.lwo", "rb");
    ASSERT_NE(file, nullptr);
    // Origins are 0 for the start, 1 for the current position and 2 for the end. From the end, 100
    // - 12 gives 88; later 10 - 20 would be -10 and stops at 0.
    vfs_seek(file, -12, 2);
    EXPECT_EQ(vfs_tell(file), 88);
    vfs_seek(file, 110, 0);
    EXPECT_EQ(vfs_tell(file), 100);
    vfs_seek(file, 10, 0);
    vfs_seek(file, -20, 1);
    EXPECT_EQ(vfs_tell(file), 0);
    vfs_seek(file, -2000000000, 2);
    EXPECT_EQ(vfs_tell(file), 0);

    VfsDevice* device = file->device;
    // A move takes two control calls, first the code and then its operand. The return value does
    // not tell them apart in general: SETPOS gives 1, but SEEK_SET gives -2 just as the operands
    // do.
    EXPECT_EQ(device->control(file, VFS_CTL_SETPOS), 1);
    EXPECT_EQ(device->control(file, 42), -2);
    EXPECT_EQ(vfs_tell(file), 42);
    EXPECT_EQ(vfs_read_u8(file), pattern(100)[42]);
    EXPECT_EQ(device->control(file, VFS_CTL_SEEK_SET), -2);
    EXPECT_EQ(device->control(file, 0x1002), -2) << "the operand is never taken as a code";
    // The operand 0x1002 is 4098, clamped to the file size of 100, which is 0x64.
    EXPECT_EQ(vfs_tell(file), 0x64);
    EXPECT_EQ(device->control(file, 0x7777), -2);
    vfs_close(file);
}

// One pending code serves the whole device: the operand may come with another file.
TEST_F(PackTest, PendingCodeIsPerDevice) {
    mount(build_pack(kEntries));
    VfsFile* a = vfs_open("data/intro/torus.lwo", "rb");
    VfsFile* b = vfs_open("data/galaxy/harrow.pcx", "rb");
    ASSERT_TRUE(a && b);
    a->device->control(a, VFS_CTL_SEEK_SET);
    // The move lands on the file passed with the operand, so b goes to 5 and a stays at 0. The two
    // calls of a pair must therefore not be split by a control call on another file.
    b->device->control(b, 5);
    EXPECT_EQ(vfs_tell(a), 0);
    EXPECT_EQ(vfs_tell(b), 5);
    vfs_close(a);
    vfs_close(b);
}

TEST_F(PackTest, TwoOpensOfOneEntryAreIndependent) {
    mount(build_pack(kEntries));
    VfsFile* a = vfs_open("data/intro/torus.lwo", "rb");
    VfsFile* b = vfs_open("data/INTRO/TORUS.LWO", "rb");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->device_data, b->device_data);
    uint8_t buffer[30];
    EXPECT_EQ(vfs_read(buffer, 1, 30, a), 30);
    EXPECT_EQ(vfs_tell(b), 0);
    vfs_close(a);
    // Closing a must not release anything b reads from, although both were opened on the same
    // entry.
    EXPECT_EQ(vfs_read_u8(b), pattern(100)[0]);
    vfs_close(b);
}

TEST_F(PackTest, AtMost511OpenFiles) {
    mount(build_pack(kEntries));
    std::vector<VfsFile*> open;
    for (int i = 0; i < 511; ++i) {
        open.push_back(vfs_open("data/intro/torus.lwo", "rb"));
        ASSERT_NE(open.back(), nullptr) << i;
    }
    EXPECT_EQ(vfs_open("data/intro/torus.lwo", "rb"), nullptr);
    EXPECT_EQ(vfs_close(open[200]), 1);
    // Slots count from 1, so open[200] held slot 201. It is the only free one, and reusing it
    // fills the table again.
    open[200] = vfs_open("data/empty.txt", "rb");
    ASSERT_NE(open[200], nullptr);
    EXPECT_EQ(open[200]->device_data, 201u) << "the lowest free slot is taken";
    EXPECT_EQ(vfs_open("data/intro/torus.lwo", "rb"), nullptr);
    for (VfsFile* f : open) EXPECT_EQ(vfs_close(f), 1);
}

// The directory's size wins over the stream's: a longer size pads with zeros, a shorter
// one cannot hold the stream and the open fails.
TEST_F(PackTest, DirectorySizeAgainstStreamLength) {
    Bytes pack = build_pack(kEntries);
    const size_t record = record_of(pack, "intro/torus.lwo");
    // The size field sits 4 bytes into the record. Both 110 and 99 are plausible to the init,
    // which does not inflate the data, so the mismatch with the 100-byte stream only matters at
    // open.
    put32(pack, record + 4, 110);
    mount(pack);
    VfsFile* file = vfs_open("data/intro/torus.lwo", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(vfs_size(file), 110);
    Bytes expected = pattern(100);
    expected.resize(110, 0);
    EXPECT_EQ(read_all(file), expected);
    vfs_close(file);

    put32(pack, record + 4, 99);
    mount(pack);
    EXPECT_EQ(vfs_open("data/intro/torus.lwo", "rb"), nullptr);
    EXPECT_EQ(mem_live_blocks(), live_);
}

// Failed opens leave nothing allocated and the slot free.
TEST_F(PackTest, FailedOpensLeaveNothing) {
    Bytes pack = build_pack(kEntries);
    const size_t record = record_of(pack, "galaxy/harrow.pcx");
    // The record's first field is the offset of the entry's data. The directory stays intact, so
    // the mount succeeds and the damage is met only when the entry is opened.
    pack[get32(pack, record) + 20] ^= 0xFF;  // damages the stream's data
    mount(pack);
    // Each failure is noted under the name asked for, with its reason.
    EXPECT_EQ(vfs_open("data/galaxy/harrow.pcx", "rb"), nullptr);
    EXPECT_STREQ(vfs_failure_name(), "data/galaxy/harrow.pcx");
    EXPECT_NE(std::strstr(vfs_failure_reason(), "damaged stream"), nullptr) << vfs_failure_reason();
    EXPECT_EQ(vfs_open("data/galaxy/missing.pcx", "rb"), nullptr);
    EXPECT_STREQ(vfs_failure_name(), "data/galaxy/missing.pcx");
    EXPECT_STREQ(vfs_failure_reason(), "not in the pack");
    EXPECT_EQ(mem_live_blocks(), live_);

    std::filesystem::remove(path_);  // the pack vanishes after its directory was read
    // The directory is kept in memory but the data is fetched from the pack file at open, so this
    // fails, and works again below without a new init once the file is back.
    EXPECT_EQ(vfs_open("data/intro/torus.lwo", "rb"), nullptr);
    EXPECT_EQ(mem_live_blocks(), live_);

    write_file(path_, pack);
    VfsFile* file = vfs_open("data/intro/torus.lwo", "rb");
    ASSERT_NE(file, nullptr);
    // Getting slot 1 proves that none of the failed opens above kept a slot.
    EXPECT_EQ(file->device_data, 1u);
    vfs_close(file);
}

// Every damaged pack is refused at init and leaves the device uninitialised, so opens
// keep failing instead of running on an empty directory.
TEST_F(PackTest, DamagedPacksAreRefused) {
    const Bytes good = build_pack(kEntries);
    // This entry comes last in name order, so its name ends right before the trailer.
    const size_t last = record_of(good, "intro/torus.lwo");
    struct Case {
        const char* what;
        Bytes pack;
    };
    std::vector<Case> cases;
    auto damaged = [&](const char* what, auto change) {
        Bytes b = good;
        change(b);
        cases.push_back({what, std::move(b)});
    };
    cases.push_back({"shorter than a trailer", Bytes(11, 0)});
    damaged("directory offset past the end",
            [](Bytes& b) { put32(b, dir_offset_at(b), b.size()); });
    // The trailer takes the last 12 bytes, so size - 8 points inside it.
    damaged("directory offset in the trailer",
            [](Bytes& b) { put32(b, dir_offset_at(b), b.size() - 8); });
    damaged("count beyond the directory", [](Bytes& b) { put32(b, count_at(b), 4); });
    damaged("count that cannot fit", [](Bytes& b) { put32(b, count_at(b), 0xFFFFFFFF); });
    damaged("data offset past the end", [&](Bytes& b) { put32(b, last, b.size()); });
    damaged("data range past the end", [&](Bytes& b) { put32(b, last + 8, b.size()); });
    damaged("data range wrapping 32 bits", [&](Bytes& b) {
        // The end would be 0xFFFFFFF0 + 0x20, which wraps to 0x10 in 32 bits and would pass as a
        // small offset.
        put32(b, last, 0xFFFFFFF0);
        put32(b, last + 8, 0x20);
    });
    damaged("size over 2^31 - 1", [&](Bytes& b) { put32(b, last + 4, 0x80000000); });
    // One byte of a deflate stream inflates to 1032 bytes at most.
    damaged("size more than the stream can inflate to",
            [&](Bytes& b) { put32(b, last + 4, get32(b, last + 8) * 1032 + 1); });
    // Overwrites the terminating zero of the last name, the byte just before the 12-byte trailer.
    damaged("last name unterminated", [](Bytes& b) { b[b.size() - 13] = 'x'; });
    {
        // A 255-byte name is fine; one more byte (the records after it moved along) is not.
        const std::string longest(255, 'a');
        Bytes b = build_pack({{longest, pattern(5)}, {"b", pattern(5)}});
        use(b);
        EXPECT_EQ(vfs_init_device(&vfs_pack_device, 0), 1);
        // Names start 16 bytes into a record. The extra byte goes in after the directory's start,
        // so the trailer's offset to it still holds.
        b.insert(b.begin() + static_cast<long>(record_of(b, longest) + 16), 'a');
        cases.push_back({"name over 255 bytes", b});
    }
    {
        // A size the stream could just inflate to is mounted (and the open fails later).
        Bytes b = good;
        put32(b, last + 4, get32(b, last + 8) * 1032);
        use(b);
        EXPECT_EQ(vfs_init_device(&vfs_pack_device, 0), 1);
        EXPECT_STREQ(vfs_pack_refusal(), "");
    }
    for (const Case& c : cases) {
        use(c.pack);
        EXPECT_EQ(vfs_init_device(&vfs_pack_device, 0), 0) << c.what;
        EXPECT_STRNE(vfs_pack_refusal(), "") << c.what;
        EXPECT_EQ(vfs_pack_device.flags & 4u, 0u) << c.what;
        EXPECT_EQ(vfs_pack_count(), 0) << c.what;
        // The flag is clear, so this open tries the init again by itself and must be refused
        // again.
        EXPECT_EQ(vfs_open("data/intro/torus.lwo", "rb"), nullptr) << c.what;
    }
    use(good);
    VfsFile* file = vfs_open("data/intro/torus.lwo", "rb");
    EXPECT_NE(file, nullptr) << "the device recovers once the pack is whole";
    vfs_close(file);

    vfs_pack_reset();
    vfs_pack_set_path((dir_ / "missing.dat").c_str());
    EXPECT_EQ(vfs_init_device(&vfs_pack_device, 0), 0) << "missing pack";
}

// Every prefix of a pack either is refused or serves entries that open or fail cleanly.
TEST_F(PackTest, TruncatedPacksFailCleanly) {
    const Bytes good = build_pack(kEntries);
    for (size_t n = 0; n < good.size(); ++n) {
        use(Bytes(good.begin(), good.begin() + static_cast<long>(n)));
        // A shortened pack has other bytes where its trailer should be, and these could by chance
        // pass the init.
        if (!vfs_init_device(&vfs_pack_device, 0)) continue;
        for (const PackEntry& e : kEntries) {
            if (VfsFile* file = vfs_open(("data/" + e.name).c_str(), "rb")) vfs_close(file);
        }
    }
    EXPECT_EQ(mem_live_blocks(), live_);
}

TEST_F(PackTest, ResetClosesOpenFiles) {
    mount(build_pack(kEntries));
    ASSERT_NE(vfs_open("data/intro/torus.lwo", "rb"), nullptr);
    ASSERT_NE(vfs_open("data/empty.txt", "rb"), nullptr);
    vfs_pack_reset();
    // The reset frees the handles too, so a file pointer kept across it must not be used again,
    // not even to close it.
    EXPECT_EQ(mem_live_blocks(), live_);
    EXPECT_EQ(vfs_pack_count(), 0);
    EXPECT_EQ(vfs_pack_device.flags & 4u, 0u);
}

}  // namespace
