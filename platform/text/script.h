// Scripts of texts: which writing systems a text's characters belong to, by
// ICU's script property.
//
// `containsCJK`: whether any character of the text is written in a CJK
// script: Han (ideographs), Hiragana, Katakana, Hangul or Bopomofo.
// Characters common to all scripts (digits, punctuation, spaces) count for
// none.
//
// Threads: any thread. Ownership: none. Failure: bytes that are not UTF-8
// count as no character of any script.
#pragma once

#include <string_view>

namespace platform {

bool containsCJK(std::string_view text);

}  // namespace platform
