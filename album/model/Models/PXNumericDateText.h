// PXNumericDateText: the text of a date in a numeric pattern ("yyyy年MM月dd日",
// "yyyyMMdd_HHmmss"), the same text as `platform::DateFormatter(pattern)`
// gives (the current locale and the device's zone, read at each call), made
// without ICU's formatting where that is known to give the same text: the
// scan writes two such texts per photo, and ICU's formatting is most of its
// instructions.
//
// A pattern qualifies when it holds only the fields "yyyy", "MM", "dd", "HH",
// "mm" and "ss" and literal text without ASCII letters or quotes. Then the
// fields are the Gregorian calendar's in the device's zone
// (`platform::Calendar::components`) written as ASCII digits, zero-padded to
// the field's width. That is ICU's text when the locale writes ASCII digits
// and uses the Gregorian calendar: checked once per thread, pattern, locale
// and zone by comparing both texts of probe dates (whose years use every
// digit between them, in any zone). Every other case — a pattern of other fields, a locale or
// zone that failed the check, a date outside 1970-2099 or not finite — is
// ICU's formatter, as before.
//
// Threads: any; the check's results are kept per thread. Ownership: a value.
// Failure: as `DateFormatter::stringFromDate` ("" for a date ICU cannot
// format); nothing throws.
#pragma once

#include <string>
#include <vector>

#include "platform/text/date_format.h"

class PXNumericDateText {
 public:
  explicit PXNumericDateText(std::string pattern);

  std::string stringFromDate(platform::Date date) const;
  const platform::DateFormatter& formatter() const { return formatter_; }

 private:
  struct Piece {
    char field = 0;  // 'y', 'M', 'd', 'H', 'm', 's'; 0 for literal text
    int width = 0;
    std::string text;
  };
  std::string fromComponents(const platform::DateComponents& c) const;
  bool agreesWithFormatter(const std::string& locale, const platform::TimeZone& zone) const;

  platform::DateFormatter formatter_;
  std::vector<Piece> pieces_;
  bool numeric_ = false;
};
