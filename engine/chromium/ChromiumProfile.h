// Chromium's private profile folder: made in the temporary root with a lock
// file that its owner keeps locked while the folder is in use, swept once its
// owner has gone, and the launcher page that a visible launch starts on.
//
// Errors are returned as texts; nothing here logs.
#pragma once

#include <string>

namespace cef::chromium {

// The lock file inside each profile folder.
constexpr const char* kProfileLockName = "host.lock";

// The folder the profiles are made in: TMPDIR when it is an absolute path,
// else /tmp.
std::string TempRoot();

// The folder inside the profile that Chromium's own temporary folders go to.
std::string ProfileTempDir(const std::string& profileDir);

// Removes the profile folders ("lhost-chromium-*") in root that belong to
// this user and to no running owner (see ChromiumProcess).
int SweepLeftoverProfiles(const std::string& root);

// Sweeps the leftover profiles of the temporary root and makes a new profile
// folder there (mode 0700), locked, with its temporary folder inside. *dir is
// set as soon as the folder exists and *lock once it is locked, so that the
// caller removes what was made when a later step fails. False with *error
// set.
bool MakeProfile(std::string* dir, int* lock, std::string* error);

// Writes the launcher page of a visible launch into the profile folder, with
// title as its title; *url is set to its address. False with *error set.
bool WriteLauncherPage(const std::string& profileDir, const std::string& title, std::string* url, std::string* error);

}  // namespace cef::chromium
