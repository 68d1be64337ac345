// The engine with a real headless Chromium: start-up and shutdown leave no
// process and no profile behind, and tasks run in order on the UI thread.
#include "engine/CefEngine.h"

#include "tests/engine/engine_test_support.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Shared by the test thread and the tasks it posts: mutex guards the three vectors, which each
// task appends to together, so index i in each describes the same run. alive counts RecordingTask
// objects not yet destroyed, so the test can check that every task was released.
struct TaskLog {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<bool> onUiThread;
    std::vector<pid_t> threads;
    std::atomic<int> alive{0};
};

// Each task records its number, whether it ran on the UI thread and the kernel id of the thread
// that ran it; the constructor and destructor keep TaskLog::alive in step with the object's
// lifetime.
class RecordingTask : public CefTask {
public:
    RecordingTask(TaskLog* log, int number) : log_(log), number_(number) { ++log_->alive; }
    ~RecordingTask() override { --log_->alive; }
    void Execute(cef_thread_id_t) override
    {
        std::lock_guard lock(log_->mutex);
        log_->order.push_back(number_);
        log_->onUiThread.push_back(cef_currently_on(TID_UI));
        log_->threads.push_back(gettid());
    }

private:
    // Not owned: the TaskLog must outlive every task, including ones the engine refuses, because
    // the destructor still writes to it.
    TaskLog* log_;
    int number_;
    IMPLEMENT_REFCOUNTING(RecordingTask);
};

// Serves as both the app and its proxy handler; it counts how many times a proxy is asked for and
// always answers with a direct connection.
class CountingProxy : public CefApp, public CefProxyHandler {
public:
    CefRefPtr<CefProxyHandler> GetProxyHandler() override { return this; }
    void GetProxyForUrl(const CefString&, CefProxyInfo& info) override
    {
        ++questions;
        info.UseDirect();
    }
    std::atomic<int> questions{0};
    IMPLEMENT_REFCOUNTING(CountingProxy);
};

TEST(EngineLifeThreadTest, ShutdownLeavesNoProcessNoProfileAndRunsQueuedTasksFirst)
{
    ENGINETEST_REQUIRE_CHROMIUM();
    CefRefPtr<CountingProxy> app = new CountingProxy();
    Clock::time_point started = Clock::now();
    ASSERT_TRUE(CefInitialize(enginetest::DefaultSettings(), app.get()));
    // The engine is expected to ask for a proxy exactly once while initialising.
    EXPECT_EQ(app->questions.load(), 1);
    // A second initialisation while the engine is running must be refused.
    EXPECT_FALSE(CefInitialize(enginetest::DefaultSettings(), app.get()));  // once at a time
    // DefaultSettings asks for a multi-threaded message loop, so the test's own thread is not the
    // UI thread.
    EXPECT_FALSE(cef_currently_on(TID_UI));

    // ChromiumChildren counts only children started with --remote-debugging-pipe, and the engine
    // must have started exactly one.
    std::vector<pid_t> children = enginetest::ChromiumChildren();
    ASSERT_EQ(children.size(), 1u);
    std::string profile = enginetest::ProfileOf(children[0]);
    ASSERT_FALSE(profile.empty());
    struct stat info {};
    ASSERT_EQ(stat(profile.c_str(), &info), 0);
    // The profile folder must be readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::string arguments;
    {
        // /proc cmdline holds the arguments separated by NULs; searching the whole buffer for each
        // flag is enough, because each flag is a substring of its own argument.
        std::ifstream cmdline("/proc/" + std::to_string(children[0]) + "/cmdline");
        arguments.assign(std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(arguments.find("--no-proxy-server"), std::string::npos);
    // zh-CN is the locale that DefaultSettings sets.
    EXPECT_NE(arguments.find("--accept-lang=zh-CN"), std::string::npos);
    EXPECT_EQ(arguments.find("--remote-debugging-port"), std::string::npos);

    TaskLog log;
    const int kTasks = 200;
    for (int i = 0; i < kTasks; ++i)
        ASSERT_TRUE(cef_post_task(TID_UI, new RecordingTask(&log, i)));
    // The post to the IO thread must fail; the task it carried, numbered -1, is never recorded,
    // but it must still be released for the alive check.
    EXPECT_FALSE(cef_post_task(TID_IO, new RecordingTask(&log, -1)));
    std::printf(
        "[ engine  ] CefInitialize returned after %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()));

    // No waiting happens before shutdown, so the 200 checks below only pass if shutdown runs every
    // queued UI task before returning.
    cef_shutdown();
    EXPECT_TRUE(enginetest::ChromiumChildren().empty());
    // stat fails once the profile folder has been removed.
    EXPECT_NE(stat(profile.c_str(), &info), 0) << "the profile folder is left: " << profile;
    std::lock_guard lock(log.mutex);
    ASSERT_EQ(log.order.size(), static_cast<size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) {
        EXPECT_EQ(log.order[i], i);
        EXPECT_TRUE(log.onUiThread[i]);
        // All tasks ran on one thread, and it is not the test's thread.
        EXPECT_EQ(log.threads[i], log.threads[0]);
    }
    EXPECT_NE(log.threads[0], gettid());
    EXPECT_EQ(log.alive.load(), 0);  // every task released once run (or refused)
    // After shutdown a post is refused, and the refused task is released right away.
    EXPECT_FALSE(cef_post_task(TID_UI, new RecordingTask(&log, -2)));
    EXPECT_EQ(log.alive.load(), 0);
    cef_shutdown();  // a second shutdown does nothing
}

// Each number encodes its poster and its sequence as t * 1000 + i, which works because kEach <
// 1000; for example, thread 2's task 37 is 2037, giving 2037 / 1000 = 2 and 2037 % 1000 = 37.
TEST(EngineLifeThreadTest, TasksPostedFromManyThreadsKeepEachThreadsOrder)
{
    ENGINETEST_REQUIRE_CHROMIUM();
    // Passing nullptr means no app, and so no proxy handler.
    ASSERT_TRUE(CefInitialize(enginetest::DefaultSettings(), nullptr));
    TaskLog log;
    const int kThreads = 4;
    const int kEach = 100;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&log, t] {
            for (int i = 0; i < kEach; ++i)
                cef_post_task(TID_UI, new RecordingTask(&log, t * 1000 + i));
        });
    }
    for (std::thread& poster : posters)
        poster.join();
    // Waits until all 400 tasks have run, so that the ordering check sees the complete log.
    EXPECT_TRUE(testsupport::Eventually([&] {
        std::lock_guard lock(log.mutex);
        return log.order.size() == static_cast<size_t>(kThreads * kEach);
    }));
    Clock::time_point closing = Clock::now();
    cef_shutdown();
    std::printf(
        "[ engine  ] cef_shutdown took %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closing).count()));
    std::lock_guard lock(log.mutex);
    // The -1 starting values let each thread's task 0 pass the strictly-greater check.
    std::vector<int> last(kThreads, -1);
    for (int number : log.order) {
        // Tasks from different threads may interleave freely; only each poster's own order must
        // hold.
        EXPECT_GT(number % 1000, last[number / 1000]);
        last[number / 1000] = number % 1000;
    }
    EXPECT_EQ(log.alive.load(), 0);
}

}  // namespace
