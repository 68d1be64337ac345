/*
 * Reads a descriptor on its own thread and splits the bytes into lines for the queue. The
 * constructor starts the thread at once, and the loop polls with a 100 ms timeout, checking the
 * stop flag between polls. The destructor sets that flag and joins the thread. An overlong line is
 * dropped whole, and the queue is closed however the loop ends.
 */
#include "tools/controller/InputReader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

CInputReader::CInputReader(int fd, CLineQueue& queue) : m_fd(fd), m_queue(queue)
{
    // Started in the body, after every member including m_stop is initialised.
    m_thread = std::thread([this] { Read(); });
}

CInputReader::~CInputReader()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void CInputReader::Read()
{
    std::string line;
    bool overlong = false;
    char buffer[4096];
    while (!m_stop) {
        // Waits in short steps so that the destructor can stop the thread
        // while the input stays open.
        pollfd ready{m_fd, POLLIN, 0};
        const int polled = poll(&ready, 1, 100);
        // EINTR only repeats the wait; any other poll failure ends the reading.
        if (polled < 0 && errno != EINTR)
            break;
        if (polled <= 0)
            continue;
        // Reached only after poll reported an event; a hang-up or error event is then seen through
        // read's result.
        const ssize_t got = read(m_fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            break;
        }
        if (got == 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] != '\n') {
                // A 70000-byte line keeps its first 65536 bytes, is marked overlong and is dropped
                // whole at its line feed. A line of exactly 65536 bytes is accepted.
                if (line.size() < kMaxLineBytes) {
                    line += buffer[i];
                } else {
                    overlong = true;
                }
                continue;
            }
            if (overlong) {
                std::fprintf(stderr,
                             "sample_controller: input line longer than %u bytes skipped\n",
                             static_cast<unsigned>(kMaxLineBytes));
            } else {
                // Empty lines and a trailing CR are pushed as they are; the parser skips the
                // former and drops the latter.
                m_queue.Push(std::move(line));
            }
            line.clear();
            overlong = false;
        }
    }
    // A last line without a line feed counts as well.
    if (!line.empty() && !overlong && !m_stop)
        m_queue.Push(std::move(line));
    // Runs on end of input, on a read error and on a stop, so the controller always sees Closed.
    m_queue.Close();
}
