// The browser host process as the controller starts it: posix_spawn of the
// executable with no arguments, standard input from /dev/null (the
// controller's own input stays the controller's), standard output and error
// shared with the controller.
#pragma once

#include <sys/types.h>

#include <string>

class CHostProcess {
public:
    CHostProcess() = default;
    // Reaps the process when it has ended; one still running is left running
    // (it ends by itself once the heartbeat stops).
    ~CHostProcess();

    CHostProcess(const CHostProcess&) = delete;
    CHostProcess& operator=(const CHostProcess&) = delete;

    // The default executable: "../../app/browser_host" from the directory of
    // the running executable, which is where the build tree puts it beside
    // tools/controller/sample_controller. "" when the running executable
    // cannot be found.
    static std::string DefaultPath();
    // The default for a controller executable at controllerPath.
    static std::string DefaultPathFor(const std::string& controllerPath);

    // False (error says why) when the file is not an executable or the spawn
    // failed, or when a process was already started.
    bool Start(const std::string& path, std::string& error);

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Whether the process has ended (reaping it). Once true, ExitText says
    // how it ended.
    bool HasExited();
    // "exit status N" or "killed by signal N"; "" while running.
    const std::string& ExitText() const { return m_exitText; }

    // Asks the process to end (SIGTERM); after graceMs without an end, kills
    // it. Returns once it has been reaped.
    void Terminate(int graceMs);

private:
    pid_t m_pid = -1;
    bool m_exited = false;
    std::string m_exitText;
};
