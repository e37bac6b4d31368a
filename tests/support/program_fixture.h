#pragma once

#include <cstdint>

#include "support/program_under_test.h"
#include "support/temp_home.h"

namespace quellvox::testing {

// An end-to-end test of the real program: a home of its own whose config.json names a
// free loopback port. The test fills the home, then starts the program; a program that
// still runs at the end must stop with exit code 0.
class ProgramFixture : public TempHome {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program and waits until it listens on the port.
  void start_program();

  std::uint16_t port_ = 0;
  ProgramUnderTest program_;
};

}  // namespace quellvox::testing
