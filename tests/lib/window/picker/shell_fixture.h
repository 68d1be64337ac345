// A temporary home folder, user-dirs file and mount table behind the shell
// namespace, for the folder picker's tests. The namespace's settings are
// restored and the tree removed afterwards.
#pragma once

#include "platform/shell/ShellNamespace.h"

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

// UTF-8 of the fixture's names to UTF-16, for expected texts.
inline std::u16string Utf16(const std::string& utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = c;
        size_t n = 1;
        if (c >= 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            n = 2;
        }
        for (size_t k = 1; k < n && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

}  // namespace shelltest
