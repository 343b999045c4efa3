// StringsTable: a ".strings" table of localized texts, as the platform's
// localization folders hold them.
//
//   /* Title of the upload screen */
//   "upload.title" = "上传";
//   "quote" = "He said \"hi\"\n";   // escapes
//   plainKey = "unquoted keys and values are allowed";
//   "same";                          // a key alone maps to itself
//
// The file is UTF-16 with a byte-order mark or UTF-8 (with or without one).
// Entries end with ";"; comments are "/* ... */" and "// ..." to the end of
// the line; texts are quoted with '"' (or "'") and take the escapes \" \\ \' \n \t \r \a \b \f \v, \Uhhhh
// or \uhhhh (UTF-16 units; a surrogate pair joins into one character) and
// \ooo (octal, up to 0377); any other escaped character stands for itself.
// Unquoted texts are letters, digits and "_$+/:.-". A later entry for a key
// replaces an earlier one.
//
// Threads: pure function; any thread. Ownership: the table is a new value.
// Failure: a table that cannot be read whole (an unterminated text or
// comment, a missing ";" or "=" value, a lone surrogate escape, bytes that are
// neither UTF-8 nor marked UTF-16) gives nothing and "NSCocoaErrorDomain" 3840
// with the line of the fault in "NSDebugDescription".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/error.h"

namespace platform {

using StringsTable = std::map<std::string, std::string, std::less<>>;

std::optional<StringsTable> parseStringsTable(std::string_view bytes, OptionalError* error = nullptr);

}  // namespace platform
