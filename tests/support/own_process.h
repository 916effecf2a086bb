// A check that only a fresh process can make (something built once in a
// process's life, which the tests before may have changed): it runs in a
// process of its own, where GoogleTest runs the calling test alone (the
// "threadsafe" death-test style starts the program again for it). The
// check returns what it found wrong, a line each; the test fails with that
// text when there is any.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

template <class Check>
void expect_in_own_process(Check check) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string wrong = check();
        std::fputs(wrong.c_str(), stderr);
        std::_Exit(wrong.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}
