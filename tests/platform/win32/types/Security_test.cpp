/*
 * Checks that InitializeSecurityDescriptor and SetSecurityDescriptorDacl refuse a null descriptor,
 * a revision other than SECURITY_DESCRIPTOR_REVISION, and a descriptor not yet initialised, and
 * that an initialised one records a present but null DACL.
 */
#include "platform/win32/types/Security.h"

#include <gtest/gtest.h>

#include "platform/win32/types/LastError.h"

namespace {

TEST(SecurityTest, DescriptorCallsCheckTheirArguments)
{
    SECURITY_DESCRIPTOR sd{};
    // Cleared first so the check below sees the error this call sets, not one left over.
    SetLastError(0);
    EXPECT_FALSE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));  // not initialised yet
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(InitializeSecurityDescriptor(&sd, 2));
    EXPECT_FALSE(InitializeSecurityDescriptor(nullptr, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_FALSE(SetSecurityDescriptorDacl(nullptr, TRUE, nullptr, FALSE));

    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
    EXPECT_TRUE(sd.daclPresent);
    EXPECT_EQ(sd.dacl, nullptr);
}

}  // namespace
