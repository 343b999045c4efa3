// The scanning kit's date texts: a date written with a format, and a text
// read back with a format (and a locale). An empty format means "HH:mm:ss".
//
// Each thread keeps one formatter of its own ("VDDateFormater"), made on
// first use: every call sets its format; the locale variant also sets the
// locale it is given, which then stays on that thread's formatter for its
// later calls (the other calls use it too). Until a locale is set, the
// device's current locale is used; the zone is the device's.
//
// Threads: any (the formatter state is per thread). Ownership: plain values.
// Failure: a text that does not match gives none; never throws.
#pragma once

#include <optional>
#include <string>

#include "platform/core/value.h"

std::string stringWithFormat_FK(platform::Date date, const std::string& format);
std::optional<platform::Date> dateFromString_FK(const std::string& text, const std::string& format);
std::optional<platform::Date> dateFromString_FK(const std::string& text, const std::string& format,
                                                const std::optional<std::string>& locale);
