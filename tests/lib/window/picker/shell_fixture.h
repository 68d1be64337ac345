// A temporary home folder, user-dirs file and mount table behind the shell
// namespace, for the folder picker's tests. The namespace's settings are
// restored and the tree removed afterwards.
#pragma once

#include "platform/shell/ShellNamespace.h"
#include "tests/support/wide_text.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

namespace shelltest {

class ShellFixtureTree {
public:
    // Folders (relative to the home folder, '/'-separated, UTF-8) and files.
    ShellFixtureTree(std::initializer_list<const char*> folders, std::initializer_list<const char*> files)
    {
        char pattern[] = "/tmp/lhost-picker-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        root = pattern;
        home = root + "/home";
        std::filesystem::create_directories(home);
        for (const char* folder : folders)
            std::filesystem::create_directories(home + "/" + folder);
        for (const char* file : files)
            std::ofstream(home + "/" + file) << "x";
        std::filesystem::create_directories(root + "/media/u/USB Disk");
        std::ofstream(root + "/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n";
        std::ofstream(root + "/mounts") << "/dev/sdb1 " + root + "/media/u/USB\\040Disk vfat rw 0 0\n";
        saved = shell::CurrentNamespaceSettings();
        shell::NamespaceSettings s;
        s.home = home;
        s.userDirsFile = root + "/user-dirs.dirs";
        s.mountTable = root + "/mounts";
        s.fileSystemRoot = "/";
        s.volumePlaces = {root + "/media"};
        shell::SetNamespaceSettings(s);
    }
    ~ShellFixtureTree()
    {
        if (root.empty())
            return;
        shell::SetNamespaceSettings(saved);
        std::filesystem::remove_all(root);
    }
    ShellFixtureTree(const ShellFixtureTree&) = delete;
    ShellFixtureTree& operator=(const ShellFixtureTree&) = delete;

    std::string root;
    std::string home;

private:
    shell::NamespaceSettings saved;
};

}  // namespace shelltest
