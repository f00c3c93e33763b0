#pragma once
// A folder of its own for a test, named for the test and the process (the
// tests run in parallel processes), removed with everything in it after.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace test {

struct TestFolder {
  TestFolder()
      : path(std::filesystem::temp_directory_path() /
             (std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~TestFolder() { std::filesystem::remove_all(path); }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path path;
};

}  // namespace test
