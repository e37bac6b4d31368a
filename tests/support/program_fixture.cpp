/*
 * Gives each test a home whose config names a fresh port, starts the program on demand, and at
 * teardown expects a still-running program to stop with exit code 0.
 */
#include "support/program_fixture.h"

#include <gtest/gtest.h>

namespace quellvox::testing {

void ProgramFixture::SetUp() {
  TempHome::SetUp();
  port_ = ProgramUnderTest::free_port();
  write_file(config_file(), ProgramUnderTest::config_with_port(port_));
}

void ProgramFixture::TearDown() {
  if (program_.running()) {
    EXPECT_EQ(program_.stop(), 0) << program_.output();
  }
  TempHome::TearDown();
}

void ProgramFixture::start_program() {
  ASSERT_TRUE(program_.start()) << program_.output();
  ASSERT_TRUE(ProgramUnderTest::wait_until_listening(port_)) << program_.output();
}

}  // namespace quellvox::testing
