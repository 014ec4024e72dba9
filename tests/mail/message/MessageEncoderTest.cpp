#include "MessageTestUtil.h"
#include <gtest/gtest.h>
TEST(MessageEncoder, Placeholder) {}
