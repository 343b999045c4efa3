/*
 * Checks match counts for texts read in the CN region, and that a match's start is a byte offset:
 * the two Chinese characters and the space before the number take 3 + 3 + 1 = 7 UTF-8 bytes.
 */
#include "platform/text/phone_number_detector.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(PhoneNumberDetectorTest, FindsEachValidNumberInTheText) {
  struct Case {
    const char* text;
    std::size_t count;
  };
  for (const Case& c : {Case{"13800138000", 1}, Case{"电话 13800138000 找我", 1}, Case{"010-12345678", 1},
                        Case{"13800138000 13912345678", 2}, Case{"no number here", 0}, Case{"12345", 0},
                        Case{"", 0}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PhoneNumberDetector::matches(c.text, "CN").size(), c.count);
  }
  const auto found = PhoneNumberDetector::matches("电话 13800138000", "CN");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].rawText, "13800138000");
  EXPECT_EQ(found[0].start, std::string("电话 ").size());
}

}  // namespace
}  // namespace platform
