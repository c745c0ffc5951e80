// The memory device: files served from byte buffers through the file API (reads, seeks,
// text mode, the name served under every other name, its limits), and the record of the
// last file that could not be used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vfs/vfs.h"

namespace {

class MemoryDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        live_ = mem_live_blocks();
        vfs_set_current(&vfs_memory_device, 0);
    }
    void TearDown() override {
        vfs_memory_clear();
        vfs_set_current(&vfs_stdio_device, 0);
        EXPECT_EQ(mem_live_blocks(), live_);
    }
    uint32_t live_ = 0;
};

TEST_F(MemoryDeviceTest, ReadsSeeksAndEndOfFile) {
    const std::string bytes = "0123456789";
    ASSERT_EQ(vfs_memory_add("data/a.bin", bytes.data(), bytes.size()), 1);
    VfsFile* file = vfs_open("data/a.bin", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 10);
    EXPECT_EQ(vfs_size(file), 10);
    char out[16] = {};
    EXPECT_EQ(vfs_read(out, 1, 4, file), 4);
    EXPECT_EQ(std::string(out, 4), "0123");
    EXPECT_EQ(vfs_tell(file), 4);
    EXPECT_EQ(vfs_eof(file), 0);
    EXPECT_EQ(vfs_read_u8(file), '4');
    // Seeks from each origin, clamped to the file.
    vfs_seek(file, -3, 2);
    EXPECT_EQ(vfs_tell(file), 7);
    vfs_seek(file, -100, 1);
    EXPECT_EQ(vfs_tell(file), 0);
    vfs_seek(file, 100, 0);
    EXPECT_EQ(vfs_tell(file), 10);
    EXPECT_EQ(vfs_eof(file), 1);
    EXPECT_EQ(vfs_read(out, 1, 4, file), 0);
    EXPECT_EQ(vfs_read_u32(file), 0u);  // missing bytes read as 0
    vfs_seek(file, 8, 0);
    EXPECT_EQ(vfs_read(out, 1, 16, file), 2);  // a short read at the end
    EXPECT_EQ(vfs_read(out, 3, 1, file), 0);
    EXPECT_EQ(vfs_close(file), 1);

    // Two opens keep their own positions; the device writes nothing.
    VfsFile* a = vfs_open("data/a.bin", "rb");
    VfsFile* b = vfs_open("data/a.bin", "rb");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    vfs_read(out, 1, 5, a);
    EXPECT_EQ(vfs_read_u8(b), '0');
    EXPECT_EQ(vfs_read_u8(a), '5');
    EXPECT_EQ(a->device->write(a, "x", 1), -1);
    vfs_close(a);
    vfs_close(b);
}

TEST_F(MemoryDeviceTest, TextModeReadsCrLfAsLfAndLoadReadsWhole) {
    const std::string bytes = "a\r\nb\rc\r\n\r";
    ASSERT_EQ(vfs_memory_add("data/t.txt", bytes.data(), bytes.size()), 1);
    VfsFile* file = vfs_open("data/t.txt", "rt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 9);  // sizes stay raw byte counts, as on the host device
    char out[16] = {};
    EXPECT_EQ(vfs_read(out, 1, 16, file), 7);
    EXPECT_EQ(std::string(out, 7), "a\nb\rc\n\r");
    vfs_close(file);

    int32_t size = 0;
    auto* whole = static_cast<char*>(vfs_load("data/t.txt", &size));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::string(whole, static_cast<size_t>(size)), bytes);
    mem_free(whole);
}

TEST_F(MemoryDeviceTest, NamesReplacementFallbackAndLimits) {
    const std::string one = "one", two = "second", any = "any";
    ASSERT_EQ(vfs_memory_add("data/x", one.data(), one.size()), 1);
    EXPECT_EQ(vfs_open("data/X", "rb"), nullptr);  // names match exactly
    EXPECT_STREQ(vfs_failure_name(), "data/X");
    EXPECT_STREQ(vfs_failure_reason(), "not in memory");

    ASSERT_EQ(vfs_memory_add("data/x", two.data(), two.size()), 1);
    VfsFile* file = vfs_open("data/x", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 6);
    vfs_close(file);

    // A null name serves its bytes under every name without its own.
    ASSERT_EQ(vfs_memory_add(nullptr, any.data(), any.size()), 1);
    file = vfs_open("data/anything.pcx", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 3);
    vfs_close(file);
    file = vfs_open("data/x", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 6);
    vfs_close(file);

    // An empty file opens and reads nothing.
    ASSERT_EQ(vfs_memory_add("data/empty", nullptr, 0), 1);
    file = vfs_open("data/empty", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 0);
    EXPECT_EQ(vfs_eof(file), 1);
    vfs_close(file);

    vfs_memory_clear();
    EXPECT_EQ(vfs_open("data/x", "rb"), nullptr);
    EXPECT_EQ(vfs_open("data/anything.pcx", "rb"), nullptr);

    // 64 names at most; sizes beyond the 32-bit size field are refused.
    std::vector<std::string> names;
    for (int i = 0; i < 65; ++i) names.push_back("data/n" + std::to_string(i));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(vfs_memory_add(names[i].c_str(), "x", 1), 1);
    EXPECT_EQ(vfs_memory_add(names[64].c_str(), "x", 1), 0);
    EXPECT_EQ(vfs_memory_add(names[0].c_str(), "y", 1), 1) << "replacing still works";
    vfs_memory_clear();
    EXPECT_EQ(vfs_memory_add("data/big", "x", size_t{1} << 31), 0);
}

// vfs_open notes a name it cannot open; a device's own reason is kept, not overwritten.
TEST(VfsFailure, OpenNotesTheNameAndTheDevicesReason) {
    vfs_clear_failure();
    EXPECT_STREQ(vfs_failure_name(), "");
    vfs_set_current(&vfs_stdio_device, 0);
    EXPECT_EQ(vfs_open("/nonexistent/twk/file.pcx", "rb"), nullptr);
    EXPECT_STREQ(vfs_failure_name(), "/nonexistent/twk/file.pcx");
    EXPECT_STREQ(vfs_failure_reason(), "No such file or directory");
    vfs_note_failure("data/b.pcx", nullptr);
    EXPECT_STREQ(vfs_failure_name(), "data/b.pcx");
    EXPECT_STREQ(vfs_failure_reason(), "cannot be used");
    vfs_clear_failure();
    EXPECT_STREQ(vfs_failure_name(), "");
    EXPECT_STREQ(vfs_failure_reason(), "");
}

}  // namespace
