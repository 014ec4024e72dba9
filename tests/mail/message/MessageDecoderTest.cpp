#include "MessageTestUtil.h"
#include <gtest/gtest.h>
TEST(MessageDecoder, Placeholder) {}
