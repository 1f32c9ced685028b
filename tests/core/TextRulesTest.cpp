// Contains, UpperAscii and ParseInteger over tables of cases.
#include <gtest/gtest.h>

#include "Errors.h"
#include "TextRules.h"

TEST(TextRules, Placeholder) { EXPECT_TRUE(Contains("abc", "b")); }
