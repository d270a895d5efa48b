// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quorvel::test {

using UiTestFactory = std::function<std::unique_ptr<QObject>()>;

// Every QTest class of this executable, by class name; main runs the one named on the
// command line (CTest registers one test per class), or all of them.
std::map<std::string, UiTestFactory>& uiTests();

struct RegisterUiTest {
  RegisterUiTest(const char* name, UiTestFactory factory) {
    uiTests().emplace(name, std::move(factory));
  }
};

}  // namespace quorvel::test

#define QUORVEL_UI_TEST(Class)                                    \
  static const ::quorvel::test::RegisterUiTest registered##Class( \
      #Class, [] { return std::make_unique<Class>(); });
