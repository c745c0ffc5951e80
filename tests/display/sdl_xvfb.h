// Shared fixture of the window tests on a real X server: one Xvfb for the whole suite, the
// SDL back end on it and the real clock. SDL, once connected, stays connected until exit
// (quitting it unloads the X libraries, whose leftovers the leak checker could then no
// longer attribute), so the server must outlive every test. Skips when Xvfb, xwd or
// ImageMagick is missing. Include it from one source file of a test program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "tests/support/xvfb.h"

#if defined(__SANITIZE_ADDRESS__)
// The system's D-Bus library, which SDL's X11 video loads, keeps a buffer it never frees.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
#endif

namespace display_test {

class SdlOnXvfb : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!test_xvfb::xvfb_tools()) return;
        server_ = test_xvfb::xvfb_start(&display_);
        if (display_.empty()) return;
        ::setenv("DISPLAY", display_.c_str(), 1);
        ready_ = platform_select_backend(PLATFORM_BACKEND_SDL) == 1 &&
                 platform_backend() == PLATFORM_BACKEND_SDL;
    }
    static void TearDownTestSuite() { test_xvfb::xvfb_stop(server_); }
    void SetUp() override {
        if (!test_xvfb::xvfb_tools()) GTEST_SKIP() << "needs Xvfb, xwd and ImageMagick's convert";
        ASSERT_TRUE(ready_) << "Xvfb did not start or SDL could not use it";
        platform_set_clock_mode(PLATFORM_CLOCK_REAL);
    }

    // The server's display name (":N").
    static const std::string& display() { return display_; }

  private:
    static inline std::string display_;
    static inline pid_t server_ = 0;
    static inline bool ready_ = false;
};

}  // namespace display_test
