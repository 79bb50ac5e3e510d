// TempFile.h: files the tests write and remove again.
#pragma once
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// A fresh directory of its own for every test, removed at the end.
class TempDirectory {
public:
    TempDirectory()
    {
        // Unique on the machine, not only in this process: two test runs at once (two checkouts, say)
        // must not take or remove each other's folders. Making the folder is what claims the name.
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        const std::string prefix = std::string("langton-test-") + info->test_suite_name() + "-" + info->name() + "-";
        std::random_device random;
        do
            Path_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
        while (!std::filesystem::create_directory(Path_));
    }
    ~TempDirectory() { std::filesystem::remove_all(Path_); }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& Path() const { return Path_; }

    std::string Write(const std::string& name, std::string_view bytes) const
    {
        const auto file = Path_ / name;
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

private:
    std::filesystem::path Path_;
};
