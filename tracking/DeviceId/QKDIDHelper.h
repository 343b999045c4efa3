// QKDIDHelper: packs the 18 bytes of a device id into the blob its storage
// slots hold, and unpacks such blobs.
//
// Packing prefixes the id with the 4 big-endian bytes of the string hash of
// the machine model (QKDIDUtils.h; no model: 0) and enciphers the 22 bytes
// with AES-128-ECB and PKCS#7 (32 bytes). The key text (`mAESKey`) is the
// library's Base64 form (QKMCUtils::NSData2Base64, with line breaks) of the
// packing constant's bytes, and its first 16 bytes are the key. The constant
// is the deployment setting "qkdid_pack_constant" (a 256-character text of
// letters and digits, tracking/Common/QKTrackerSettings.h): every build that
// must read ids packed by another uses the same one.
//
// Unpacking deciphers the blob; the result must be exactly 22 bytes and,
// when the machine model can be read, begin with the model's hash or with
// four zero bytes; the id is bytes 4 to 21. So an id packed on a device of
// another model is refused, and one packed with a zero prefix is taken on
// every device.
//
// Threads: any; the object does not change after it is made.
// Failure: without a constant or on a cipher error `pack` and `dePack`
// answer nothing.
#pragma once

#include <optional>
#include <string>

#include "platform/core/value.h"


class QKDIDHelper {
 public:
  // `packConstant`: the setting's value; none: nothing packs.
  explicit QKDIDHelper(std::optional<std::string> packConstant);

  std::optional<platform::Bytes> pack(const platform::Bytes& id) const;
  std::optional<platform::Bytes> dePack(const platform::Bytes& packed) const;

 private:
  std::optional<std::string> mAESKey_;
};
