/*
 * Creates a uniquely named empty folder under the system temp directory when constructed, and
 * deletes it with all its contents when destroyed; copying is disabled so that only one object
 * removes it.
 */
#pragma once
// A fresh, empty folder for one test (a data root, a settings folder), removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace pt::test
{

class TempFolder
{
public:
    explicit TempFolder (const std::string& prefix = "platterama-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        // mkdtemp rewrites the XXXXXX suffix in place, so pattern holds the created path
        // afterwards.
        if (mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot create a temporary folder");
        folder = pattern;
    }

    ~TempFolder()
    {
        std::error_code ignored;
        // The error code form never throws, so the destructor cannot throw; a folder that cannot
        // be removed is left behind.
        std::filesystem::remove_all (folder, ignored);
    }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const std::string& path() const noexcept { return folder; }
    std::string operator/ (const std::string& name) const { return folder + "/" + name; }

private:
    std::string folder;
};

} // namespace pt::test
