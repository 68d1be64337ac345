// A private folder for one test's files, removed with everything in it when
// the test ends.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace testsupport {

class TempFolder {
public:
    // A new folder "<system temporary folder>/<stem>-XXXXXX".
    explicit TempFolder(const std::string& stem)
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/" + stem + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
        else
            ADD_FAILURE() << "cannot make a temporary folder for " << stem;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // Path() + "/" + rest.
    std::string operator/(const std::string& rest) const { return m_path + "/" + rest; }

private:
    std::string m_path;
};

}  // namespace testsupport
