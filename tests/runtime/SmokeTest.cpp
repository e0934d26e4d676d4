/*
 * A single test that passes whenever the test program builds and starts.
 */
#include <gtest/gtest.h>
TEST(Build, Runs) { SUCCEED(); }
