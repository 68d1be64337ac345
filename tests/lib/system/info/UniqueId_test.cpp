#include "lib/system/info/UniqueId.h"

#include "lib/system/ciphers/StoredConstants.h"
#include "tests/lib/base/time/ldatetime_test_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/self_spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Started again as a peer with this variable, the binary prints one
// identifier and ends before any test runs.
const bool g_printsUniqueId = [] {
    if (std::getenv("LHOST_PRINT_UNIQUE_ID") == nullptr)
        return false;
    std::printf("%s\n", std::string(MakeUniqueId()).c_str());
    std::fflush(stdout);
    std::_Exit(0);
}();

std::vector<std::string> Parts(const std::string& id)
{
    std::vector<std::string> parts(1);
    for (char c : id) {
        if (c == '.')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

class UniqueIdTest : public PinnedClockTest {};

// The stored constant that leads the identifier needs the deployment's key
// (LHOST_STORED_CONSTANT_KEY); without it the constant is empty and the
// identifier starts with its separator. Either way the parts after it are
// the same.
TEST_F(UniqueIdTest, ConstantStampAndGuidNumber)
{
    testsupport::ScopedLogCapture log;
    const std::string constant = GetStoredConstant2();
    if (!std::string(GetStoredConstantKey()).empty()) {
        EXPECT_FALSE(constant.empty());
    }

    // 2016-01-28 08:09 is day 4044 after 2005-01-01.
    SetChinaTime(2016, 1, 28, 8, 9, 10);
    const std::string id = MakeUniqueId();
    EXPECT_LE(id.size(), 64u);
    const std::vector<std::string> parts = Parts(id);
    ASSERT_EQ(parts.size(), 3u + std::count(constant.begin(), constant.end(), '.')) << id;
    EXPECT_EQ(id.substr(0, constant.size() + 1), constant + ".");
    EXPECT_EQ(parts[parts.size() - 2], std::to_string(4044u * 2048u + 8u * 60u + 9u)) << id;
    const std::string data1 = parts.back();
    ASSERT_FALSE(data1.empty());
    EXPECT_EQ(data1.find_first_not_of("0123456789"), std::string::npos) << id;
    EXPECT_LE(std::stoull(data1), 0xFFFFFFFFull) << id;  // unsigned 32-bit, never negative
    EXPECT_NE(std::string(MakeUniqueId()), id);
}

TEST(UniqueIdPeerTest, WithoutTheKeyTheIdStartsWithTheSeparator)
{
    // An empty key variable counts as no key; no key file lies beside the tests.
    std::string output;
    EXPECT_TRUE(testsupport::RunSelfForOutput({"LHOST_PRINT_UNIQUE_ID=1", "LHOST_STORED_CONSTANT_KEY="}, &output));
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output[0], '.') << output;
    EXPECT_EQ(Parts(output.substr(0, output.size() - 1)).size(), 3u) << output;
}

}  // namespace
