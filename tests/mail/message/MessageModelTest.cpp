#include "MessageTestUtil.h"
#include <gtest/gtest.h>
TEST(MessageModel, Placeholder) {}
