/*
 * Reads what a browser host leaves visible outside itself: X window trees through an Xlib
 * connection kept per thread, processes by parsing /proc/<pid>/stat and cmdline, and its UTF-16
 * log files. ChildWindows takes the current child list once, while DestroyWatch keeps a connection
 * of its own subscribed to substructure events and gathers destroyed children each time Poll
 * drains its queue. ListProcesses snapshots every readable /proc entry; DescendantsOf,
 * LiveProcesses and ChromiumOf filter that snapshot and skip zombies, and IsAlive rereads one pid
 * and compares start times. LogEntriesOf picks the log files beside the executable, decodes them
 * and keeps one pid's lines from a given second on.
 */
#include "tests/e2e/host_observation.h"
#include "tests/support/x11_display.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <sstream>

namespace e2e {

namespace {

// One connection of the thread's own for the queries, apart from the window
// layer's.
Display* QueryDisplay()
{
    // Closes the connection when the thread ends; unique_ptr never calls its deleter for a null
    // pointer, so a failed open leaves nothing to close.
    struct Closer {
        void operator()(Display* display) const { XCloseDisplay(display); }
    };
    // Opened on the thread's first call only; if that open fails, every later call on the same
    // thread returns null too, since a thread_local is initialised once.
    thread_local std::unique_ptr<Display, Closer> display(xtest::OpenDisplay());
    return display.get();
}

}  // namespace

std::vector<HWND> ChildWindows(HWND parent)
{
    std::vector<HWND> children;
    Display* display = QueryDisplay();
    if (display == nullptr)
        return children;
    // A window that is gone raises BadWindow; the default handler would end
    // the test process.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window root = 0;
    Window above = 0;
    Window* list = nullptr;
    unsigned int count = 0;
    // XQueryTree returns zero when it fails, for instance on a parent that is gone, and the vector
    // then stays empty.
    if (XQueryTree(display, parent, &root, &above, &list, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i)
            children.push_back(static_cast<HWND>(list[i]));
    }
    // Xlib allocates the list and it must go back through XFree; it may stay null when there are
    // no children.
    if (list != nullptr)
        XFree(list);
    // The sync lets any error from the query arrive while the silent handler is installed;
    // restoring the handler first could let a late BadWindow reach the default one.
    XSync(display, False);
    XSetErrorHandler(previous);
    return children;
}

// A connection apart from QueryDisplay's, so its event queue holds only this watch's
// notifications.
DestroyWatch::DestroyWatch(const std::vector<HWND>& parents) : display_(xtest::OpenDisplay())
{
    if (display_ == nullptr)
        return;
    for (HWND parent : parents)
        XSelectInput(display_, parent, SubstructureNotifyMask);
    // Makes the selections take effect at the server before the constructor returns, so a child
    // destroyed right after construction is still reported.
    XSync(display_, False);
}

DestroyWatch::~DestroyWatch()
{
    if (display_ != nullptr)
        XCloseDisplay(display_);
}

const std::vector<HWND>& DestroyWatch::Poll()
{
    // XPending does not block, so Poll returns as soon as the queued events are consumed; events
    // other than DestroyNotify are read and dropped.
    while (display_ != nullptr && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == DestroyNotify)
            destroyed_.push_back(static_cast<HWND>(event.xdestroywindow.window));
    }
    // destroyed_ is never cleared, so each call returns every destruction seen since construction.
    return destroyed_;
}

namespace {

// The whole file; false when it cannot be read (a process's files vanish
// with it, even between open and read).
bool ReadWholeFile(const std::string& path, std::string* content)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    content->clear();
    char buffer[4096];
    ssize_t got = 0;
    // Reads until end of file or error; a short read simply loops again.
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        content->append(buffer, static_cast<size_t>(got));
    close(fd);
    // got is 0 at end of file and negative on a read error, which fails even when part of the
    // content was already appended.
    return got == 0;
}

bool ReadProcess(const std::string& pid, ProcessInfo* info)
{
    std::string line;
    if (!ReadWholeFile("/proc/" + pid + "/stat", &line))
        return false;
    // The name in parentheses may hold blanks and parentheses: the fields
    // start after the last ')'.
    const size_t close = line.rfind(')');
    // close + 2 skips the ')' and the blank after it; substr accepts a position equal to the size
    // but not beyond it.
    if (close == std::string::npos || close + 2 > line.size())
        return false;
    // For "42 (a) b) S 1 40 ..." the stream starts at "S", giving state S, parent 1 and group 40.
    std::istringstream rest(line.substr(close + 2));
    long long parent = 0;
    long long group = 0;
    rest >> info->state >> parent >> group;
    // Fields 6 to 21 lie between the group and the start time.
    std::string skipped;
    // Sixteen fields are skipped, so the next read takes field 22, the start time; the loop stops
    // early once an extraction fails.
    for (int field = 6; field <= 21 && rest; ++field)
        rest >> skipped;
    rest >> info->startTime;
    // A line cut short anywhere before the start time fails here, leaving *info partly filled.
    if (!rest)
        return false;
    // pid comes from a /proc directory name or std::to_string, so stol sees digits only.
    info->pid = static_cast<pid_t>(std::stol(pid));
    info->parent = static_cast<pid_t>(parent);
    info->group = static_cast<pid_t>(group);
    std::string arguments;
    // A process that exits between the two reads fails here and is left out.
    if (!ReadWholeFile("/proc/" + pid + "/cmdline", &arguments))
        return false;
    // cmdline ends each argument with a NUL, so "a\0b\0" becomes "a b " with a trailing blank; a
    // process without arguments gives an empty line.
    std::replace(arguments.begin(), arguments.end(), '\0', ' ');
    info->commandLine = arguments;
    return true;
}

}  // namespace

std::vector<ProcessInfo> ListProcesses()
{
    std::vector<ProcessInfo> processes;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return processes;
    while (dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        // Only all-digit names are processes; entries such as "self" are skipped.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        ProcessInfo info;
        // Processes that vanish during the scan, or whose files cannot be read, are dropped
        // without notice.
        if (ReadProcess(name, &info))
            processes.push_back(std::move(info));
    }
    closedir(proc);
    return processes;
}

std::vector<ProcessInfo> DescendantsOf(pid_t pid)
{
    const std::vector<ProcessInfo> all = ListProcesses();
    // The set starts with pid itself, which is therefore never added to found.
    std::set<pid_t> parents{pid};
    std::vector<ProcessInfo> found;
    // Children may be listed before their parents: go round until nothing
    // new turns up.
    for (bool grew = true; grew;) {
        // For a list holding 20 (parent 10) before 10 (parent pid), the first pass adds 10, the
        // second 20, and the third nothing, which ends the loop.
        grew = false;
        for (const ProcessInfo& process : all) {
            // insert(...).second is false for a pid already seen, so each descendant is added
            // once; zombies are neither added nor followed.
            if (process.state != 'Z' && parents.count(process.parent) != 0 && parents.insert(process.pid).second) {
                found.push_back(process);
                grew = true;
            }
        }
    }
    return found;
}

bool IsAlive(const ProcessInfo& process)
{
    ProcessInfo now;
    // An equal start time rules out a new process that reused the pid; a pid that is gone fails
    // the read.
    return ReadProcess(std::to_string(process.pid), &now) && now.startTime == process.startTime && now.state != 'Z';
}

std::vector<ProcessInfo> LiveProcesses(pid_t group, const std::string& text)
{
    std::vector<ProcessInfo> found;
    // The returned temporary lives for the whole loop, which lets matches be moved out of it.
    for (ProcessInfo& process : ListProcesses()) {
        if (process.state == 'Z')
            continue;
        // A group of 0 or below turns off the group test and an empty text turns off the text
        // test; with both off nothing is returned.
        if ((group > 0 && process.group == group) ||
            (!text.empty() && process.commandLine.find(text) != std::string::npos))
            found.push_back(std::move(process));
    }
    return found;
}

ProcessInfo ChromiumOf(pid_t host)
{
    // The first match in /proc's directory order wins.
    for (ProcessInfo& process : ListProcesses()) {
        if (process.parent == host && process.state != 'Z' &&
            process.commandLine.find("--remote-debugging-pipe") != std::string::npos)
            return process;
    }
    // A default ProcessInfo has pid 0, the "none" result.
    return ProcessInfo();
}

namespace {

std::u16string Utf16Le(const std::string& bytes)
{
    std::u16string text;
    text.reserve(bytes.size() / 2);
    // Pairs bytes low byte first, so bytes 41 00 give u'A'; an odd trailing byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    // Only a byte order mark at the very start is removed.
    if (!text.empty() && text[0] == u'\xFEFF')
        text.erase(0, 1);
    return text;
}

// "kind,time,pid,tid,source,text": the text is the rest, commas and all.
bool ParseLogLine(const std::u16string& line, LogEntry* entry)
{
    size_t commas[5];
    size_t from = 0;
    // Finds the first five commas; any later ones belong to the text.
    for (size_t& comma : commas) {
        comma = line.find(u',', from);
        if (comma == std::u16string::npos)
            return false;
        from = comma + 1;
    }
    // For u"1,t,42,7,src,a,b": kind 1, time t, pid 42, source src, text "a,b"; the fourth field is
    // not kept.
    const std::u16string kind = line.substr(0, commas[0]);
    const std::u16string pid = line.substr(commas[1] + 1, commas[2] - commas[1] - 1);
    const auto isNumber = [](const std::u16string& field) {
        // At most nine digits keeps stoi and stol within a 32-bit int, since 999999999 is below
        // 2^31.
        return !field.empty() && field.size() <= 9 &&
               std::all_of(field.begin(), field.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
    };
    if (!isNumber(kind) || !isNumber(pid))
        return false;
    // The digits are ASCII, so narrowing each char16_t to char keeps them intact.
    entry->kind = std::stoi(std::string(kind.begin(), kind.end()));
    entry->time = line.substr(commas[0] + 1, commas[1] - commas[0] - 1);
    entry->pid = static_cast<pid_t>(std::stol(std::string(pid.begin(), pid.end())));
    entry->source = line.substr(commas[3] + 1, commas[4] - commas[3] - 1);
    entry->text = line.substr(commas[4] + 1);
    return true;
}

}  // namespace

std::vector<LogEntry> LogEntriesOf(const std::string& executable, pid_t pid,
                                   std::chrono::system_clock::time_point since)
{
    // Entries carry their local time as "YYYY-MM-DD hh:mm:ss", which sorts as
    // text.
    const std::time_t sinceSeconds = std::chrono::system_clock::to_time_t(since);
    std::tm local{};
    localtime_r(&sinceSeconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // Widened byte by byte, which holds because the stamp is all ASCII.
    const std::u16string earliest(stamp, stamp + std::strlen(stamp));

    const size_t slash = executable.rfind('/');
    // An executable path without a slash looks in ./Logs.
    const std::string folder = (slash == std::string::npos ? std::string(".") : executable.substr(0, slash)) + "/Logs";
    const std::string stem = executable.substr(slash == std::string::npos ? 0 : slash + 1);
    std::vector<std::string> files;
    if (DIR* logs = opendir(folder.c_str())) {
        while (dirent* entry = readdir(logs)) {
            const std::string name = entry->d_name;
            // Names must start with the executable's file name and end in ".log".
            if (name.rfind(stem, 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0)
                files.push_back(folder + "/" + name);
        }
        closedir(logs);
    }
    // readdir's order is unspecified; sorting by name fixes the order in which files, and so
    // entries, are returned.
    std::sort(files.begin(), files.end());

    std::vector<LogEntry> entries;
    for (const std::string& file : files) {
        std::string bytes;
        // An unreadable file is skipped, not reported.
        if (!ReadWholeFile(file, &bytes))
            continue;
        const std::u16string text = Utf16Le(bytes);
        // Lines end in CRLF; a last line without one is still parsed, and start = end + 2 past the
        // end stops the loop.
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find(u"\r\n", start);
            if (end == std::u16string::npos)
                end = text.size();
            LogEntry entry;
            // Lines that do not parse, such as blank ones, are skipped; the time test compares
            // text, so on the same date "10:00:04" sorts before an earliest "10:00:05" and is left
            // out.
            if (ParseLogLine(text.substr(start, end - start), &entry) && entry.pid == pid && entry.time >= earliest)
                entries.push_back(std::move(entry));
            start = end + 2;
        }
    }
    return entries;
}

}  // namespace e2e
