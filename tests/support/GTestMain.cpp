// The tests' main: a run in which nothing failed but some tests skipped
// ends with kSkipExitCode, which ctest reports as a skip. An exit code
// (rather than a pattern in the output) keeps failures and crashes failing.
#include <gtest/gtest.h>

namespace {
constexpr int kSkipExitCode = 77;
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (result == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return kSkipExitCode;
    return result;
}
