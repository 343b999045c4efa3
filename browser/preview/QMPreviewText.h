// The text repair before a preview: a text file that the platform's preview
// reads only as UTF-8 or with a byte-order mark is rewritten as UTF-16 with
// a mark. The file is read with detection (a mark, else UTF-8); when that
// fails or finds plain ASCII it is read as GB 18030 instead (the same text
// for ASCII); the text is then written atomically over the file (a new file
// replaces it, so a hard link's other name keeps the old bytes). A file that
// reads neither way is left as it is.
//
// The form written is FF FE and little-endian units, except for a text that
// begins with U+0000 (a UTF-16BE file without a mark reads so): behind FF FE
// it would start FF FE 00 00, the UTF-32LE mark, so it is written as FE FF
// and big-endian units. Either way the file reads back, with detection, as
// the very text that was read.
//
// Threads: any (file I/O through the file seam). Ownership: none.
// Failure: answers false, with the reason in `error` when there is one, when
// the file was not rewritten (unreadable, undecodable, or the write failed).
#pragma once

#include <string>

#include "platform/core/error.h"

// Whether a file of this name is repaired: its last "."-separated part is
// "txt" in any case ("rtf" files are not).
bool QMPreviewTextNeedsRepair(const std::string& fileName);
bool QMRewriteTextForPreview(const std::string& path, platform::OptionalError* error = nullptr);
