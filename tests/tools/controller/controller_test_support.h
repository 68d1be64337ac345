// Test support for the sample controller: a private temporary folder for a
// test, removed with it, and stand-in host executables (shell scripts) in it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace controllertest {

class ScratchFolder {
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/lhost-controller-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ok() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }

    // A shell script holding body, executable unless told otherwise.
    std::string Script(const std::string& name, const std::string& body, bool executable = true) const
    {
        const std::string file = m_path + "/" + name;
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        chmod(file.c_str(), executable ? 0700 : 0600);
        return file;
    }

private:
    std::string m_path;
};

}  // namespace controllertest
