#include <gtest/gtest.h>

#include <QCoreApplication>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <unistd.h>

// Hermetic runs: a fixed zone, the C locale and a private HOME and data folder, whatever
// the machine has. The store's timers and file watch need an application object.
int main(int argc, char** argv) {
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  auto home = std::filesystem::temp_directory_path() /
              ("quorvel-store-tests-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
  ::setenv("LC_ALL", "C", 1);
  QCoreApplication app(argc, argv);
  std::setlocale(LC_ALL, "C");
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return result;
}
