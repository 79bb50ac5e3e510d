// TempFile.h: files the tests write and remove again.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// A fresh directory of its own for every test, removed at the end.
class TempDirectory {
public:
    TempDirectory()
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        Path_ = std::filesystem::temp_directory_path()
            / (std::string("langton-test-") + info->test_suite_name() + "-" + info->name() + "-"
               + std::to_string(Counter()++));
        std::filesystem::remove_all(Path_);
        std::filesystem::create_directories(Path_);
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
    static int& Counter()
    {
        static int counter = 0;
        return counter;
    }
    std::filesystem::path Path_;
};
