// The main function of every test program: GoogleTest's own, plus a rule for skipped tests.
// A test skips when a tool or file it needs (Xvfb, ImageMagick, ffmpeg, djpeg, the built
// program...) is missing. On a developer's machine that passes and says so; with
// TWK_NO_SKIP=1 (CI, where the project's own script installs every such tool) a skipped test
// fails its program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using ::testing::TestEventListener;
using ::testing::TestInfo;
using ::testing::TestPartResult;
using ::testing::TestSuite;
using ::testing::UnitTest;

bool skips_fail() {
    const char* v = std::getenv("TWK_NO_SKIP");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// "Suite.Name" of every skipped test, comma-separated.
std::string skipped_names(const UnitTest& unit) {
    std::string names;
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const TestInfo& test = *suite.GetTestInfo(j);
            if (!test.result()->Skipped()) continue;
            if (!names.empty()) names += ", ";
            names += std::string(test.test_suite_name()) + "." + test.name();
        }
    }
    return names;
}

// GoogleTest's printer, except that a skipped test is reported as a failure. CTest takes a
// test whose output has GoogleTest's "[  SKIPPED ]" line for skipped whatever its exit
// status, so under TWK_NO_SKIP=1 that line must not be printed.
class NoSkipPrinter : public TestEventListener {
  public:
    explicit NoSkipPrinter(TestEventListener* inner) : inner_(inner) {}

    void OnTestProgramStart(const UnitTest& u) override { inner_->OnTestProgramStart(u); }
    void OnTestIterationStart(const UnitTest& u, int i) override {
        inner_->OnTestIterationStart(u, i);
    }
    void OnEnvironmentsSetUpStart(const UnitTest& u) override {
        inner_->OnEnvironmentsSetUpStart(u);
    }
    void OnEnvironmentsSetUpEnd(const UnitTest& u) override { inner_->OnEnvironmentsSetUpEnd(u); }
    void OnTestSuiteStart(const TestSuite& s) override { inner_->OnTestSuiteStart(s); }
    void OnTestCaseStart(const TestSuite& s) override { inner_->OnTestCaseStart(s); }
    void OnTestStart(const TestInfo& t) override { inner_->OnTestStart(t); }
    void OnTestDisabled(const TestInfo& t) override { inner_->OnTestDisabled(t); }
    void OnTestPartResult(const TestPartResult& r) override { inner_->OnTestPartResult(r); }
    void OnTestEnd(const TestInfo& t) override {
        if (!t.result()->Skipped()) {
            inner_->OnTestEnd(t);
            return;
        }
        std::printf("[  FAILED  ] %s.%s: skipped, which TWK_NO_SKIP=1 does not allow\n",
                    t.test_suite_name(), t.name());
        std::fflush(stdout);
    }
    void OnTestSuiteEnd(const TestSuite& s) override { inner_->OnTestSuiteEnd(s); }
    void OnTestCaseEnd(const TestSuite& s) override { inner_->OnTestCaseEnd(s); }
    void OnEnvironmentsTearDownStart(const UnitTest& u) override {
        inner_->OnEnvironmentsTearDownStart(u);
    }
    void OnEnvironmentsTearDownEnd(const UnitTest& u) override {
        inner_->OnEnvironmentsTearDownEnd(u);
    }
    void OnTestIterationEnd(const UnitTest& u, int i) override {
        const int skipped = u.skipped_test_count();
        if (skipped == 0) {
            inner_->OnTestIterationEnd(u, i);
            return;
        }
        std::printf("[==========] %d of %d tests ran: %d passed, %d failed, %d skipped.\n",
                    u.test_to_run_count(), u.total_test_count(), u.successful_test_count(),
                    u.failed_test_count(), skipped);
        std::printf("[  FAILED  ] %d skipped test(s) fail this run (TWK_NO_SKIP=1): %s\n", skipped,
                    skipped_names(u).c_str());
        std::fflush(stdout);
    }
    void OnTestProgramEnd(const UnitTest& u) override { inner_->OnTestProgramEnd(u); }

  private:
    std::unique_ptr<TestEventListener> inner_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The program reads its unlock word from the user's configuration folder when the
    // current one has no readme.txt: the programs the tests start must not find the
    // developer's own. Tests of that lookup set the variable themselves.
    ::setenv("XDG_CONFIG_HOME", "/nonexistent/tarnwick-tests/config", 1);
    ::testing::TestEventListeners& listeners = UnitTest::GetInstance()->listeners();
    const bool no_skip = skips_fail();
    if (no_skip && listeners.default_result_printer() != nullptr) {
        TestEventListener* printer = listeners.Release(listeners.default_result_printer());
        listeners.Append(new NoSkipPrinter(printer));
    }
    const int status = RUN_ALL_TESTS();
    const UnitTest& unit = *UnitTest::GetInstance();
    if (unit.skipped_test_count() == 0) return status;
    if (no_skip) return 1;
    std::printf(
        "%d test(s) skipped, each for the reason given above; "
        "bash scripts/install-deps.sh installs every tool the tests use.\n",
        unit.skipped_test_count());
    return status;
}
