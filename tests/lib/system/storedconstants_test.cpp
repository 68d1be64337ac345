#include "lib/system/StoredConstants.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The key of the stored texts in lib/system/StoredConstants.cpp.
constexpr const char* kDeploymentKey = "lhost-stored-constants-2026";

TEST(StoredConstantsTest, NeedTheKeyFromTheSetting) {
    testsupport::ScopedLogCapture log;
    ::unsetenv(kStoredConstantKeyVariable);
    // No key: nothing, and one entry however often they are asked.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(GetStoredConstant1()), "");
        EXPECT_EQ(std::string(GetStoredConstant2()), "");
        EXPECT_EQ(std::string(GetStoredConstant3()), "");
    }
    int missing = 0;
    for (const LLogRecord& record : log.Take()) {
        if (record.source == u"GetStoredConstant") {
            ++missing;
            EXPECT_EQ(record.kind, 2);
            EXPECT_NE(record.text.find(u"LHOST_STORED_CONSTANT_KEY"), std::u16string::npos);
        }
    }
    EXPECT_EQ(missing, 1);

    // With the key they decipher, and stay.
    ::setenv(kStoredConstantKeyVariable, kDeploymentKey, 1);
    EXPECT_EQ(std::string(GetStoredConstant1()), "LHST-K01");
    EXPECT_EQ(std::string(GetStoredConstant2()), "QVHOST-2026-PREFIX-001");
    EXPECT_EQ(std::string(GetStoredConstant3()), "LHOST-CONSTANT-3");
    ::unsetenv(kStoredConstantKeyVariable);
    EXPECT_EQ(std::string(GetStoredConstant2()), "QVHOST-2026-PREFIX-001");
    EXPECT_TRUE(log.Take().empty());
}

}  // namespace
