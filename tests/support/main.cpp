// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "support/Hermetic.h"

int main(int argc, char** argv) {
  // Runs before gtest reads its flags, so the environment is fixed before any test code runs.
  quorvel::testing::makeHermetic();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
