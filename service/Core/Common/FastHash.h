// The fast hash of an asset (`CommonUtil::getFileHashString`) worked out from
// a representation the caller already holds and its size, so that a caller
// that also needs the size (a photo record) opens the asset's file once.
//
// `fileHashStringOfRepresentation(rep, size, photo)`: 32 lower-case hex
// digits of the MD5 of `size` (8 bytes, little-endian) followed by 16 bytes
// (`photo`) or 200 bytes (otherwise) read at size / 2, bytes past the end
// taken as zeros; "" when the read fails. `size` must be `rep.size()`; with
// it, the result is `CommonUtil::getFileHashString` of the asset whose
// default representation `rep` is (that function is this one).
//
// Threads: any thread; the read runs on the calling thread and follows the
// representation's own rules (one call at a time per object). Ownership: the
// caller keeps the representation. Failure: "" and a logged error, as above.
#pragma once

#include <cstdint>
#include <string>

#include "platform/photos/asset.h"

std::string fileHashStringOfRepresentation(platform::ALAssetRepresentation& rep, std::int64_t size, bool photo);
