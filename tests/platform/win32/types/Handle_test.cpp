/*
 * Tests the handle table. InsertHandle registers a shared KernelObject and returns a HANDLE, and
 * CloseHandle removes it exactly once. ReferenceHandle and ReferenceHandleAs hand out shared_ptr
 * references that keep the object alive after it is closed. ReferenceHandleAs fails with
 * ERROR_INVALID_HANDLE when the object is of another kind. Probe counts its destructions in an
 * atomic owned by the test, so each test sees exactly when the object dies, even under concurrent
 * closes.
 */
#include "platform/win32/types/Handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The destruction count is atomic because in the threaded test the last reference may be released
// on any thread.
class Probe final : public win32::KernelObject {
public:
    explicit Probe(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
    ~Probe() override { ++destroyed_; }

private:
    std::atomic<int>& destroyed_;
};

// A second object kind, used to show that ReferenceHandleAs refuses a kind that does not match.
class OtherKind final : public win32::KernelObject {};

TEST(HandleTest, CloseRefusesWhatIsNotAnOpenHandle)
{
    int notAnObject = 0;
    // The address of a plain int is not a handle the table gave out, so it fails just as null and
    // INVALID_HANDLE_VALUE do.
    const HANDLE cases[] = {nullptr, INVALID_HANDLE_VALUE, &notAnObject};
    for (HANDLE h : cases) {
        SetLastError(0);
        EXPECT_EQ(CloseHandle(h), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST(HandleTest, CloseDestroysTheObjectOnceAndOnlyOnce)
{
    std::atomic<int> destroyed{0};
    HANDLE h = win32::InsertHandle(std::make_shared<Probe>(destroyed));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(CloseHandle(h), TRUE);
    EXPECT_EQ(destroyed, 1);
    SetLastError(0);
    EXPECT_EQ(CloseHandle(h), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(destroyed, 1);
}

TEST(HandleTest, ReferenceKeepsTheObjectPastClose)
{
    std::atomic<int> destroyed{0};
    HANDLE h = win32::InsertHandle(std::make_shared<Probe>(destroyed));
    std::shared_ptr<Probe> held = win32::ReferenceHandleAs<Probe>(h);
    ASSERT_TRUE(held);
    EXPECT_EQ(CloseHandle(h), TRUE);
    EXPECT_EQ(destroyed, 0);
    // After the close, a lookup by handle fails even though the object is still alive through
    // held.
    EXPECT_EQ(win32::ReferenceHandle(h), nullptr);
    held.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(HandleTest, ReferenceOfAnotherKindFails)
{
    HANDLE h = win32::InsertHandle(std::make_shared<OtherKind>());
    SetLastError(0);
    EXPECT_EQ(win32::ReferenceHandleAs<Probe>(h), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_NE(win32::ReferenceHandleAs<OtherKind>(h), nullptr);
    EXPECT_EQ(CloseHandle(h), TRUE);
}

// Concurrent closes of one handle: exactly one succeeds.
TEST(HandleThreadTest, ConcurrentClosesSucceedOnce)
{
    // The test repeats 50 times to vary how the threads interleave.
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> destroyed{0};
        std::atomic<int> closed{0};
        HANDLE h = win32::InsertHandle(std::make_shared<Probe>(destroyed));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                // A reference taken while another thread closes stays usable.
                std::shared_ptr<win32::KernelObject> held = win32::ReferenceHandle(h);
                // CloseHandle returns TRUE (1) or FALSE (0), so the sum counts successful closes.
                // held keeps the object alive until its thread ends, so destruction is checked
                // only after every join.
                closed += CloseHandle(h);
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(destroyed, 1);
    }
}

}  // namespace
