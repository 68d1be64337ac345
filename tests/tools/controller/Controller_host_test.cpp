// The controller against the real browser host and Chromium: the demo page
// announces itself, answers a script, and nothing is left running.
#include "tools/controller/Controller.h"

#include "tools/controller/ControllerProtocol.h"

#include "lib/core/json/LJSON.h"
#include "tests/engine/engine_test_support.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

// The "data" of a comJSONEvent line, parsed; false when the line is not one.
bool EventData(const std::string& line, LJSON& data, std::string& objectId)
{
    const std::string prefix = "comJSONEvent ";
    if (line.rfind(prefix, 0) != 0)
        return false;
    LJSON event;
    if (!event.Load(line.substr(prefix.size()).c_str()))
        return false;
    objectId = std::string(event.Find("objectid")->AsString().ToUTF8());
    return data.Load(event.Find("data")->AsString());
}

TEST(ControllerHostTest, TheDemoPageAnswersTheControllersScript)
{
    ENGINETEST_REQUIRE_DISPLAY();
    ENGINETEST_REQUIRE_CHROMIUM();
    // The host's names are fixed per user: a host that runs already (another
    // test's) would get these commands, and this controller would take its
    // controller's endpoint.
    ASSERT_FALSE(LProcCommunSend(controller::kSendEndpoint).IsConnected()) << "another browser host is running";
    // Orphans of the host become this process's children, so that a Chromium
    // left behind would show.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    std::vector<std::string> output;
    std::vector<std::string> notes;
    ControllerOptions options;
    options.hostPath = LHOST_BROWSER_HOST;
    options.output = [&](const std::string& line) { output.push_back(line); };
    options.note = [&](const std::string& line) { notes.push_back(line); };
    CController controller(options);
    const std::vector<std::string> script = {
        "open 1",
        std::string("url 1 file://") + LHOST_DEMO_PAGE,
        "wait-event 30000",
        R"(js 1 answer("测试 \"q\" \\"))",
        "wait-event 15000",
        "close 1",
        "quit",
    };
    for (const std::string& line : script)
        controller.Input().Push(line);
    controller.Input().Close();
    const int status = controller.Run();
    ASSERT_TRUE(controller.Host().Started()) << "another browser host was running";
    ASSERT_EQ(status, 0) << ::testing::PrintToString(notes) << ::testing::PrintToString(output);
    EXPECT_EQ(controller.Host().ExitText(), "exit status 0");
    ASSERT_EQ(output.size(), 3u) << ::testing::PrintToString(output);
    EXPECT_EQ(output[0],
              "comCefProcessInit {\"command\":200,\"processid\":" + std::to_string(controller.Host().Pid()) + "}");

    LJSON ready;
    std::string id;
    ASSERT_TRUE(EventData(output[1], ready, id)) << output[1];
    EXPECT_EQ(id, "1");
    EXPECT_EQ(std::string(ready.ToStringA()), R"({"command":1,"event":"ready","title":"Browser host demo"})");

    // The page fills the controller's window.
    LJSON answer;
    ASSERT_TRUE(EventData(output[2], answer, id)) << output[2];
    EXPECT_EQ(id, "1");
    EXPECT_EQ(std::string(answer.ToStringA()),
              "{\"command\":1,\"text\":\"测试 \\\"q\\\" \\\\\",\"width\":" + std::to_string(CController::kWidth) +
                  ",\"height\":" + std::to_string(CController::kHeight) + ",\"answers\":1}");

    EXPECT_TRUE(testsupport::Eventually([] { return enginetest::ChromiumChildren().empty(); }))
        << "Chromium outlived the browser host";
    while (waitpid(-1, nullptr, WNOHANG) > 0) {}
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
