// The device registry, the file API and the host file device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/vfs/helpers.h"
#include "vfs/vfs.h"

namespace {

TEST(Registry, HostThenPackAndHostCurrent) {
    int count = 0;
    VfsDevice** devices = vfs_devices(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(devices[0], &vfs_stdio_device);
    EXPECT_EQ(devices[1], &vfs_pack_device);
    // The list ends with a null entry that the count of 2 leaves out.
    EXPECT_EQ(devices[2], nullptr);
    EXPECT_EQ(vfs_devices(nullptr), nullptr);
    EXPECT_STREQ(devices[0]->name, "stdio_device");
    EXPECT_STREQ(devices[0]->version, "Version 0.01b");
    EXPECT_EQ(devices[0]->parameter, nullptr);
    EXPECT_STREQ(devices[1]->name, "pfs_device");
    EXPECT_STREQ(devices[1]->version, "Version 0.01b READ only");
    EXPECT_STREQ(devices[1]->parameter, "data.dat");
    EXPECT_EQ(devices[0]->flags, 1u);
    // Only the low two bits are compared: 1 for the host device, 2 for the pack device.
    EXPECT_EQ(devices[1]->flags & 3u, 2u);

    EXPECT_EQ(vfs_current(), &vfs_stdio_device);
    // A refused device answers 0 and leaves the current one in place.
    EXPECT_EQ(vfs_set_current(nullptr, 0), 0);
    EXPECT_EQ(vfs_current(), &vfs_stdio_device);
    EXPECT_EQ(vfs_init_device(nullptr, 0), 0);
    EXPECT_EQ(vfs_init_device(&vfs_stdio_device, 0), 1);
}

TEST(FileApi, NullArguments) {
    EXPECT_EQ(vfs_open(nullptr, "rb"), nullptr);
    EXPECT_EQ(vfs_close(nullptr), 0);
    EXPECT_EQ(vfs_seek(nullptr, 0, 0), -1);
    EXPECT_EQ(vfs_tell(nullptr), -1);
    EXPECT_EQ(vfs_size(nullptr), -1);
    // A null file counts as at its end, so a loop that reads until end of file stops.
    EXPECT_EQ(vfs_eof(nullptr), 1);
    EXPECT_EQ(vfs_read_u32(nullptr), 0u);
    char c;
    EXPECT_EQ(vfs_read(&c, 1, 1, nullptr), -1);
}

class HostFileTest : public ::testing::Test {
  protected:
    // A 40-byte file: "0123456789" four times.
    void SetUp() override {
        std::string text;
        for (int i = 0; i < 4; ++i) text += "0123456789";
        write_file(path_, bytes_of(text));
        // Counted after the file is written and just before the open, so the check in TearDown
        // covers what the open and the test itself allocate.
        live_ = mem_live_blocks();
        file_ = vfs_open(path_.c_str(), "rb");
        ASSERT_NE(file_, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(vfs_close(file_), 1);
        EXPECT_EQ(mem_live_blocks(), live_);
    }

    // dir_ must be declared before path_, whose initializer uses it. It is destroyed after
    // TearDown, so the folder goes only once the file is closed.
    TempDir dir_;
    std::string path_ = dir_ / "forty.bin";
    uint32_t live_ = 0;
    VfsFile* file_ = nullptr;
};

TEST_F(HostFileTest, OpenSetsSizeAndDeviceAndClearsFlags) {
    EXPECT_EQ(file_->size, 40);
    EXPECT_EQ(file_->device, &vfs_stdio_device);
    EXPECT_EQ(file_->flags, 0u);
    EXPECT_EQ(vfs_tell(file_), 0);
    EXPECT_EQ(vfs_size(file_), 40);
    EXPECT_EQ(vfs_tell(file_), 0);  // the size query leaves the position alone
    // Each mark answers with the file itself, and the two add up: flags go from 0 to 0x30.
    EXPECT_EQ(file_->device->control(file_, VFS_CTL_MARK10), reinterpret_cast<intptr_t>(file_));
    EXPECT_EQ(file_->device->control(file_, VFS_CTL_MARK20), reinterpret_cast<intptr_t>(file_));
    EXPECT_EQ(file_->flags, 0x30u);
}

TEST_F(HostFileTest, EndOfFileOnlyAfterAFurtherRead) {
    char buffer[64];
    // Reading exactly the 40 bytes there are does not set the end; only the next read, which finds
    // nothing, does.
    EXPECT_EQ(vfs_read(buffer, 1, 40, file_), 40);
    EXPECT_EQ(vfs_eof(file_), 0);
    EXPECT_EQ(vfs_read(buffer, 1, 1, file_), 0);
    EXPECT_EQ(vfs_eof(file_), 1);
}

TEST_F(HostFileTest, ReadCountsWholeItems) {
    char buffer[12];
    vfs_seek(file_, 30, 0);
    // Ten bytes hold two items of 4 with 2 bytes over. The part item is not counted but is
    // consumed, so the position ends at 40 and not at 38.
    EXPECT_EQ(vfs_read(buffer, 4, 3, file_), 2);  // 10 bytes left
    EXPECT_EQ(vfs_tell(file_), 40);
    EXPECT_EQ(vfs_read(buffer, 0, 3, file_), 0);
    // The product is 2^32, which would wrap to 0 in 32 bits; the answer must be -1 and not the 0
    // of an empty read.
    EXPECT_EQ(vfs_read(buffer, 0x10000, 0x10000, file_), -1);  // over 2^31 - 1 bytes
}

TEST_F(HostFileTest, Seeks) {
    // Whence 2 counts from the end, 40 - 12 = 28, and whence 1 from the current position, 28 - 3 =
    // 25.
    EXPECT_EQ(vfs_seek(file_, -12, 2), 1);
    EXPECT_EQ(vfs_tell(file_), 28);
    vfs_seek(file_, -3, 1);
    EXPECT_EQ(vfs_tell(file_), 25);
    vfs_seek(file_, 7, 9);  // an unknown whence seeks from the start
    EXPECT_EQ(vfs_tell(file_), 7);

    // The two-step protocol by hand; the set-position operand is an absolute position.
    VfsDevice* device = file_->device;
    // The first control call picks the operation and the next one carries its number, so the two
    // must follow each other directly. Success is 0 here but 1 from vfs_seek.
    device->control(file_, VFS_CTL_SEEK_END);
    EXPECT_EQ(device->control(file_, -12), 0);
    EXPECT_EQ(vfs_tell(file_), 28);
    device->control(file_, VFS_CTL_SETPOS);
    EXPECT_EQ(device->control(file_, 13), 0);
    EXPECT_EQ(vfs_tell(file_), 13);
    // Position 13 holds '3'. Taken as relative, 13 would have led to 41, past the end.
    EXPECT_EQ(vfs_read_u8(file_), '3');
}

TEST_F(HostFileTest, SingleValuesAreLittleEndianAndZeroPastTheEnd) {
    vfs_seek(file_, 0, 0);
    EXPECT_EQ(vfs_read_u8(file_), 0x30);
    // Each read moves on by its own width: byte 0 is 0x30, bytes 1 and 2 are 0x31 and 0x32, and
    // the next four are 0x33 to 0x36, lowest byte first.
    EXPECT_EQ(vfs_read_u16(file_), 0x3231);
    EXPECT_EQ(vfs_read_u32(file_), 0x36353433u);
    vfs_seek(file_, -1, 2);
    EXPECT_EQ(vfs_read_u16(file_), 0x39);  // the missing byte reads as 0
    EXPECT_EQ(vfs_read_u32(file_), 0u);
    EXPECT_EQ(vfs_read_u8(file_), 0);
    EXPECT_EQ(vfs_read_float(file_), 0.0f);
    EXPECT_EQ(vfs_eof(file_), 1);
}

TEST(HostDevice, MissingFileLeavesNothingAllocated) {
    const uint32_t live = mem_live_blocks();
    EXPECT_EQ(vfs_open("/nonexistent/twk/file.bin", "rb"), nullptr);
    // An odd starting value, to show that a failed load leaves the caller's size untouched.
    int32_t size = -5;
    EXPECT_EQ(vfs_load("/nonexistent/twk/file.bin", &size), nullptr);
    EXPECT_EQ(size, -5);
    EXPECT_EQ(mem_live_blocks(), live);
}

TEST(HostDevice, FloatAndLoad) {
    TempDir dir;
    const float pi = 3.25f;
    Bytes bytes(4);
    std::memcpy(bytes.data(), &pi, 4);
    write_file(dir / "f.bin", bytes);
    VfsFile* file = vfs_open((dir / "f.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(vfs_read_float(file), pi);
    vfs_close(file);

    int32_t size = 0;
    void* data = vfs_load((dir / "f.bin").c_str(), &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(std::memcmp(data, bytes.data(), 4), 0);
    // The loaded block belongs to the caller and is given back with mem_free.
    EXPECT_EQ(mem_free(data), 1);
}

// "rt" reads CR LF as LF whatever the read sizes; lone CRs stay, positions are raw.
TEST(HostDevice, TextModeFoldsCrLf) {
    TempDir dir;
    write_file(dir / "t.txt", bytes_of("a\r\nb\r\rc\r\n\r"));
    // The pairs sit at offsets 1 and 7. Reads of 1 or 2 bytes end between a CR and its LF, so the
    // fold has to work across calls.
    for (int32_t chunk : {1, 2, 3, 64}) {
        VfsFile* file = vfs_open((dir / "t.txt").c_str(), "rt");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->size, 10);
        std::string text;
        char buffer[64];
        for (int32_t n; (n = vfs_read(buffer, 1, chunk, file)) > 0;) text.append(buffer, n);
        EXPECT_EQ(text, "a\nb\r\rc\n\r") << "chunk " << chunk;
        // Eight characters come out, as two pairs fold to one each, but the position counts all 10
        // bytes of the file.
        EXPECT_EQ(vfs_tell(file), 10);
        EXPECT_EQ(vfs_eof(file), 1);
        vfs_close(file);
    }
    int32_t size = 0;
    void* raw = vfs_load((dir / "t.txt").c_str(), &size);  // "rb": unchanged
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(raw), size), "a\r\nb\r\rc\r\n\r");
    mem_free(raw);
}

TEST(HostDevice, WriteAnswersOneItem) {
    TempDir dir;
    VfsFile* file = vfs_open((dir / "w.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // The three bytes are written as one item, so success is 1 and not 3.
    EXPECT_EQ(file->device->write(file, "abc", 3), 1);
    // Closed before the file is read back, so that nothing written is still held in a buffer.
    vfs_close(file);
    EXPECT_EQ(read_file(dir / "w.bin"), bytes_of("abc"));
}

}  // namespace
