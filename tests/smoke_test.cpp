// Placeholder so the test target builds before the real tests exist.
#include <gtest/gtest.h>
TEST(Build, Links) { SUCCEED(); }
