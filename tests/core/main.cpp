#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <unistd.h>

// Hermetic runs: a fixed zone, the C locale and a private HOME, whatever the machine has.
int main(int argc, char** argv) {
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  std::setlocale(LC_ALL, "C");
  auto home =
      std::filesystem::temp_directory_path() / ("quorvel-core-tests-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return result;
}
