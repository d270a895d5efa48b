// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <vector>

#include "UiTest.h"
#include "support/Hermetic.h"

namespace quorvel::test {

// Built on first call, so the map exists whenever anything adds to it. As a std::map it runs the
// tests in name order.
std::map<std::string, UiTestFactory>& uiTests() {
  static std::map<std::string, UiTestFactory> tests;
  return tests;
}

}  // namespace quorvel::test

// Usage: quorvel_ui_tests [ClassName [QTest options...]]
int main(int argc, char** argv) {
  quorvel::testing::makeHermetic();
  // Must be set before the QApplication is constructed, because the platform plugin is chosen
  // there.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  auto& tests = quorvel::test::uiTests();
  std::vector<std::string> names;
  std::vector<char*> rest{argv[0]};
  // The first argument counts as a class name only if it is registered. Otherwise every class runs
  // and all arguments go to QTest, after argv[0], which QTest expects first.
  if (argc > 1 && tests.contains(argv[1])) {
    names.push_back(argv[1]);
    for (int i = 2; i < argc; ++i) rest.push_back(argv[i]);
  } else {
    for (const auto& [name, factory] : tests) names.push_back(name);
    for (int i = 1; i < argc; ++i) rest.push_back(argv[i]);
  }
  int failures = 0;
  for (const auto& name : names) {
    auto test = tests.at(name)();
    // The non-zero results of all the classes add up, so a failure in any one makes the exit
    // status a failure.
    failures += QTest::qExec(test.get(), static_cast<int>(rest.size()), rest.data());
  }
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
