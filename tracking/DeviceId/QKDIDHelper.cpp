/*
 * Adds a 4-byte prefix derived from the machine model to a device id and enciphers the result
 * under a key text made once in the constructor. Unpacking reverses this and checks the length and
 * the prefix before returning the 18 id bytes.
 */
#include "tracking/DeviceId/QKDIDHelper.h"

#include <algorithm>

#include "tracking/DeviceId/QKDIDUtils.h"
#include "tracking/MiniTracker/QKMCUtils.h"

namespace {

constexpr std::size_t kIdLength = 18;
constexpr std::size_t kPrefixLength = 4;

platform::Bytes modelPrefix(const std::optional<std::string>& model) {
  return QKDIDIntUtils::bytes(static_cast<std::uint32_t>(QKDIDStringUtils::hashCode(model.value_or(""))));
}

}  // namespace

QKDIDHelper::QKDIDHelper(std::optional<std::string> packConstant) {
  // Without a constant `mAESKey_` stays empty, and every later `pack` and `dePack` call answers
  // none.
  if (packConstant) mAESKey_ = QKMCUtils::NSData2Base64(platform::Bytes(packConstant->begin(), packConstant->end()));
}

std::optional<platform::Bytes> QKDIDHelper::pack(const platform::Bytes& id) const {
  if (!mAESKey_) return std::nullopt;
  platform::Bytes plain = modelPrefix(QKDIDBaseUtils::platform());
  plain.insert(plain.end(), id.begin(), id.end());
  return QKDIDAES::AES256EncryptWithKey(plain, *mAESKey_);
}

std::optional<platform::Bytes> QKDIDHelper::dePack(const platform::Bytes& packed) const {
  if (!mAESKey_) return std::nullopt;
  const std::optional<platform::Bytes> plain = QKDIDAES::AES256DecryptWithKey(packed, *mAESKey_);
  // 4 prefix bytes plus 18 id bytes make 22. A deciphered text of any other length is refused.
  if (!plain || plain->size() != kPrefixLength + kIdLength) return std::nullopt;
  // When the model cannot be read, the prefix is not checked at all.
  if (const std::optional<std::string> model = QKDIDBaseUtils::platform()) {
    const platform::Bytes expected = modelPrefix(model);
    const auto prefixEnd = plain->begin() + kPrefixLength;
    const bool zero = std::all_of(plain->begin(), prefixEnd, [](std::uint8_t b) { return b == 0; });
    // A prefix that is neither all zero bytes nor the current model's hash rejects the blob.
    if (!zero && !std::equal(plain->begin(), prefixEnd, expected.begin())) return std::nullopt;
  }
  return platform::Bytes(plain->begin() + kPrefixLength, plain->end());
}
