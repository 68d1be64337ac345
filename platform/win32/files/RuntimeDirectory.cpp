#include "platform/win32/files/RuntimeDirectory.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/win32/types/LastError.h"
#include "platform/win32/types/UniqueFd.h"

namespace win32 {
namespace {

constexpr const char* kCacheFolder = "lhost-runtime";

thread_local std::string t_problem;
thread_local std::string t_path;

std::string Octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why the opened directory may not hold the user's objects; empty when it may.
std::string PrivateDirectoryFault(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(status.st_mode))
        return "not a directory";
    if (status.st_uid != ::geteuid()) {
        return "owned by uid " + std::to_string(status.st_uid) + ", not by uid " + std::to_string(::geteuid());
    }
    if ((status.st_mode & 07777) != 0700)
        return "mode " + Octal(status.st_mode) + ", not 0700";
    return {};
}

// Why the folder that holds ours is unsafe (another account could rename or
// replace entries in it); empty when it is safe.
std::string ParentFault(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(status.st_mode))
        return "not a directory";
    if (status.st_uid != ::geteuid()) {
        return "owned by uid " + std::to_string(status.st_uid) + ", not by uid " + std::to_string(::geteuid());
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "mode " + Octal(status.st_mode) + " lets others write in it";
    }
    return {};
}

// Why opening the folder at path failed with error.
std::string OpenFault(const std::string& path, int error)
{
    struct stat status {};
    if ((error == ELOOP || error == ENOTDIR) && ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        return "a symbolic link";
    }
    if (error == ENOTDIR)
        return "not a directory";
    return std::strerror(error);
}

struct Attempt {
    UniqueFd dir;
    std::string fault;     // empty when dir is open
    bool refused = false;  // exists and failed the checks
};

// A directory that must already exist and be private.
Attempt OpenExistingPrivate(const std::string& path)
{
    Attempt attempt;
    if (path.empty() || path[0] != '/') {
        attempt.fault = "not an absolute path";
        return attempt;
    }
    attempt.dir = UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!attempt.dir) {
        const int error = errno;
        attempt.fault = OpenFault(path, error);
        attempt.refused = error == ELOOP || error == ENOTDIR;
        return attempt;
    }
    attempt.fault = PrivateDirectoryFault(attempt.dir.get());
    if (!attempt.fault.empty()) {
        attempt.dir.reset();
        attempt.refused = true;
    }
    return attempt;
}

// The folder just opened (or the error of opening it at path), checked to be
// private; made says that this call created it, with a mode the umask may
// have cut, which is set to 0700 first.
Attempt CheckOpenedFolder(UniqueFd dir, int openError, const std::string& path, bool made)
{
    Attempt attempt;
    if (!dir) {
        attempt.fault = OpenFault(path, openError);
        attempt.refused = openError == ELOOP || openError == ENOTDIR;
        return attempt;
    }
    if (made && ::fchmod(dir.get(), 0700) != 0) {
        attempt.fault = std::strerror(errno);
        return attempt;
    }
    attempt.fault = PrivateDirectoryFault(dir.get());
    if (!attempt.fault.empty()) {
        attempt.refused = true;
        return attempt;
    }
    attempt.dir = std::move(dir);
    return attempt;
}

// Our folder at an absolute path in a folder that everyone may write in but
// where nobody can take away another's entries (/dev/shm is sticky): made
// when missing, used only when it is ours and private.
Attempt OpenSharedParentFolder(const std::string& path)
{
    Attempt attempt;
    if (path.empty() || path[0] != '/') {
        attempt.fault = "not an absolute path";
        return attempt;
    }
    const bool made = ::mkdir(path.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) {
        attempt.fault = std::strerror(errno);
        return attempt;
    }
    UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return CheckOpenedFolder(std::move(dir), errno, path, made);
}

// Our folder inside the cache folder, made when missing.
Attempt OpenCacheFolder(const std::string& cacheHome, std::string& path)
{
    Attempt attempt;
    path = cacheHome;
    if (cacheHome.empty() || cacheHome[0] != '/') {
        attempt.fault = "not an absolute path";
        return attempt;
    }
    // The cache folder itself may be a link (users move it); what it leads to
    // is checked.
    const bool madeParent = ::mkdir(cacheHome.c_str(), 0700) == 0;
    if (!madeParent && errno != EEXIST) {
        attempt.fault = std::strerror(errno);
        return attempt;
    }
    UniqueFd parent(::open(cacheHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) {
        attempt.fault = OpenFault(cacheHome, errno);
        return attempt;
    }
    // mkdir's mode passes through the umask: a cache folder made here under
    // 0277 would be 0500, and nothing could be made inside it.
    if (madeParent && ::fchmod(parent.get(), 0700) != 0) {
        attempt.fault = std::strerror(errno);
        return attempt;
    }
    attempt.fault = ParentFault(parent.get());
    if (!attempt.fault.empty()) {
        attempt.refused = true;
        return attempt;
    }
    path = cacheHome + "/" + kCacheFolder;
    const bool made = ::mkdirat(parent.get(), kCacheFolder, 0700) == 0;
    if (!made && errno != EEXIST) {
        attempt.fault = std::strerror(errno);
        return attempt;
    }
    UniqueFd dir(::openat(parent.get(), kCacheFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return CheckOpenedFolder(std::move(dir), errno, path, made);
}

void ReportOnce(const std::string& text)
{
    static std::mutex lock;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> guard(lock);
    if (reported.insert(text).second)
        std::fprintf(stderr, "lhost: %s\n", text.c_str());
}

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

}  // namespace

RuntimeDirectoryPlaces CurrentRuntimeDirectoryPlaces()
{
    RuntimeDirectoryPlaces places;
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"))
        places.runtimeDir = dir;
    places.runUser = "/run/user/" + std::to_string(::geteuid());
    places.shmFolder = "/dev/shm/lhost-" + std::to_string(::geteuid());
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
        places.cacheHome = cache;
    } else if (const std::string home = HomeFolder(); !home.empty()) {
        places.cacheHome = home + "/.cache";
    }
    return places;
}

int OpenUserRuntimeDirectory() { return OpenUserRuntimeDirectory(CurrentRuntimeDirectoryPlaces()); }

int OpenUserRuntimeDirectory(const RuntimeDirectoryPlaces& places)
{
    std::string problem = "no private folder for named objects:";
    bool refused = false;
    auto note = [&](const char* label, const std::string& path, const Attempt& attempt) {
        problem +=
            std::string(" ") + label + (path.empty() ? std::string("(unset)") : path) + ": " + attempt.fault + ";";
        refused = refused || attempt.refused;
    };
    auto use = [](Attempt& attempt, const std::string& path) {
        t_problem.clear();
        t_path = path;
        return attempt.dir.release();
    };
    t_path.clear();
    if (!places.runtimeDir.empty()) {
        Attempt attempt = OpenExistingPrivate(places.runtimeDir);
        if (attempt.dir)
            return use(attempt, places.runtimeDir);
        note("XDG_RUNTIME_DIR ", places.runtimeDir, attempt);
    }
    if (!places.runUser.empty()) {
        Attempt attempt = OpenExistingPrivate(places.runUser);
        if (attempt.dir)
            return use(attempt, places.runUser);
        note("", places.runUser, attempt);
    }
    // Memory before the disk: the areas hold scripts, addresses and page data.
    std::string shmRefusal;
    if (!places.shmFolder.empty()) {
        Attempt attempt = OpenSharedParentFolder(places.shmFolder);
        if (attempt.dir)
            return use(attempt, places.shmFolder);
        note("", places.shmFolder, attempt);
        if (attempt.refused)
            shmRefusal = places.shmFolder + " is refused for named objects: " + attempt.fault;
    }
    std::string path;
    Attempt attempt = OpenCacheFolder(places.cacheHome, path);
    if (attempt.dir) {
        // Another account may have taken our name in the shared folder
        // first: the objects then live on the disk, and the user is told.
        if (!shmRefusal.empty())
            ReportOnce(shmRefusal + "; using " + path);
        return use(attempt, path);
    }
    note("cache folder ", path, attempt);
    problem.pop_back();
    t_problem = problem;
    ReportOnce(problem);
    SetLastError(refused ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
    return -1;
}

std::string RuntimeDirectoryProblem() { return t_problem; }

std::string RuntimeDirectoryPath() { return t_path; }

std::string UserRuntimeDirectoryPath()
{
    UniqueFd dir(OpenUserRuntimeDirectory());
    return dir ? t_path : std::string();
}

}  // namespace win32
