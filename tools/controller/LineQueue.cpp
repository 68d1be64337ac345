/*
 * Keeps the lines and the closed flag under one mutex and the wake function under another. Push
 * and Close change the state, release the first lock and only then call Wake under the second, so
 * a wake function may call Pop without deadlocking.
 */
#include "tools/controller/LineQueue.h"

void CLineQueue::SetWake(std::function<void()> wake)
{
    std::lock_guard guard(m_wakeLock);
    m_wake = std::move(wake);
}

void CLineQueue::Push(std::string line)
{
    {
        std::lock_guard guard(m_lock);
        m_lines.push_back(std::move(line));
    }
    Wake();
}

void CLineQueue::Close()
{
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
    }
    Wake();
}

CLineQueue::Take CLineQueue::Pop(std::string& line)
{
    std::lock_guard guard(m_lock);
    if (!m_lines.empty()) {
        line = std::move(m_lines.front());
        m_lines.pop_front();
        return Take::Line;
    }
    // Lines pushed before Close are still returned before Closed is reported.
    return m_closed ? Take::Closed : Take::Empty;
}

void CLineQueue::Wake()
{
    std::lock_guard guard(m_wakeLock);
    if (m_wake)
        m_wake();
}
