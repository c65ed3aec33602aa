// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include "Kestrane_Gsensor.h"
#include "fake_platform.h"
#include "piix4_smbus.h"

// Each test starts unbound, on a fresh ideal board.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }

  // Unbound again, on a fresh ideal board: for tests that loop over cases.
  void Fresh() {
    Library_Release();
    fake::ResetBoard();
  }
  void TearDown() override { Library_Release(); }

  fake::Board& board() { return fake::TheBoard(); }

  // Binds, then forgets the binding's own traffic.
  void Bind() {
    ASSERT_EQ(Library_Initial(), KESTRANE_OK);
    board().log.clear();
  }

  std::vector<fake::PortAccess> Writes() const {
    std::vector<fake::PortAccess> writes;
    for (const auto& access : fake::TheBoard().log) {
      if (access.write) writes.push_back(access);
    }
    return writes;
  }
};
