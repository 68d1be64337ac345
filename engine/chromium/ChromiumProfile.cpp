#include "engine/chromium/ChromiumProfile.h"

#include "engine/chromium/LaunchHelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace cef::chromium {
namespace {

constexpr const char* kProfilePrefix = "lhost-chromium-";
constexpr const char* kLauncherName = "launcher.html";
// The launcher page of a visible launch: blank, it only opens the pages'
// windows. Its title, one-time, is how its window is found.
std::string LauncherPage(const std::string& title)
{
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body></body></html>";
}

// Takes the lock of the profile folder at path: a new lock file is locked
// under a name of its own first and then renamed, so that no other launch
// ever sees the lock file unlocked. Returns the locked descriptor, or -1.
int LockNewProfile(const std::string& path)
{
    const std::string lockPath = path + "/" + kProfileLockName;
    const std::string newPath = lockPath + ".new";
    const int fd = ::open(newPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(newPath.c_str(), lockPath.c_str()) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the profile folder name in rootFd is a leftover; when it is,
// *lockFd holds its lock until the caller has removed it.
bool IsLeftoverProfile(int rootFd, const char* name, int* lockFd)
{
    *lockFd = -1;
    const std::string lockPath = std::string(name) + "/" + kProfileLockName;
    const int fd = ::openat(rootFd, lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;  // its owner runs
    }
    *lockFd = fd;
    return true;
}

}  // namespace

std::string TempRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && tmp[0] == '/') {
        return tmp;
    }
    return "/tmp";
}

std::string ProfileTempDir(const std::string& profileDir) { return profileDir + "/tmp"; }

int SweepLeftoverProfiles(const std::string& root)
{
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        return 0;
    }
    DIR* dir = ::fdopendir(::dup(rootFd));
    if (dir == nullptr) {
        ::close(rootFd);
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, kProfilePrefix, std::strlen(kProfilePrefix)) == 0) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    int removed = 0;
    const uid_t self = ::geteuid();
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != self) {
            continue;
        }
        int lockFd = -1;
        if (!IsLeftoverProfile(rootFd, name.c_str(), &lockFd)) {
            continue;
        }
        // remove_all never follows the symbolic links it meets inside.
        std::error_code ec;
        std::string path = root;
        path.append("/").append(name);
        std::filesystem::remove_all(path, ec);
        if (!ec) {
            ++removed;
        }
        if (lockFd >= 0) {
            ::close(lockFd);
        }
    }
    ::close(rootFd);
    return removed;
}

bool MakeProfile(std::string* dir, int* lock, std::string* error)
{
    SweepLeftoverProfiles(TempRoot());
    std::string profileTemplate = TempRoot() + "/" + kProfilePrefix + "XXXXXX";
    if (!::mkdtemp(profileTemplate.data())) {
        const int err = errno;
        *error = ErrnoText("cannot make Chromium's profile folder in " + TempRoot(), err);
        return false;
    }
    *dir = profileTemplate;  // mkdtemp makes it with mode 0700
    *lock = LockNewProfile(*dir);
    if (*lock < 0) {
        const int err = errno;
        *error = ErrnoText("cannot lock Chromium's profile folder " + *dir, err);
        return false;
    }
    // Chromium's own temporary folders go into the profile too.
    const std::string tempDir = ProfileTempDir(*dir);
    if (::mkdir(tempDir.c_str(), 0700) != 0) {
        const int err = errno;
        *error = ErrnoText("cannot make " + tempDir, err);
        return false;
    }
    return true;
}

bool WriteLauncherPage(const std::string& profileDir, const std::string& title, std::string* url, std::string* error)
{
    const std::string launcher = profileDir + "/" + kLauncherName;
    const std::string page = LauncherPage(title);
    const int fd = ::open(launcher.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    const int err = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!written) {
        *error = ErrnoText("cannot write the launcher page " + launcher, err);
        return false;
    }
    *url = "file://" + launcher;
    return true;
}

}  // namespace cef::chromium
