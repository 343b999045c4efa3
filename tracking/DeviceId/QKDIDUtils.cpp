/*
 * Implements the device-id helpers as thin wrappers: a 31-multiplier string hash, big-endian
 * bytes, an absolute value that cannot overflow, the machine model, random Base64 ids, a Base64
 * HMAC-SHA1, and the packing cipher, which is handed to the AES-128 ECB routines.
 */
#include "tracking/DeviceId/QKDIDUtils.h"

#include "platform/core/random.h"
#include "platform/foundation/device.h"
#include "service/Utils/AESAdditions.h"
#include "service/Utils/DigestAdditions.h"
#include "tracking/MiniTracker/QKMCUtils.h"

namespace {

platform::Bytes bytesOf(std::string_view text) { return platform::Bytes(text.begin(), text.end()); }

}  // namespace

std::int32_t QKDIDStringUtils::hashCode(std::string_view text) {
  std::uint32_t h = 0;  // unsigned: the wrap-around is defined
  // The int8 cast makes bytes above 127 negative: "\xC3\xA9" gives h = -61, then 31 * -61 - 87 =
  // -1978.
  for (char c : text) h = 31 * h + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(c)));
  return static_cast<std::int32_t>(h);
}

platform::Bytes QKDIDIntUtils::bytes(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Negation happens in 64 bits, so INT_MIN gives 2147483648 rather than overflowing.
std::int64_t QKDIDIntUtils::positive(int value) { return value < 0 ? -static_cast<std::int64_t>(value) : value; }

std::optional<std::string> QKDIDBaseUtils::platform() { return platform::Device::current().machine(); }

std::string QKDIDBaseUtils::uniqueID() { return QKMCUtils::NSData2Base64(platform::Random::bytes(16)).value_or(""); }

std::string QKDIDBaseUtils::hmacBase64Value(const platform::Bytes& data, std::string_view key) {
  // hmacSHA1 takes the key first and the data second.
  return QKMCUtils::NSData2Base64(hmacSHA1(bytesOf(key), data)).value_or("");
}

std::optional<platform::Bytes> QKDIDAES::AES256EncryptWithKey(const platform::Bytes& data, std::string_view key) {
  // The key text's bytes are passed on unchanged; encryption and decryption share this handling.
  return AES128ECBEncryptWithKey(data, bytesOf(key));
}

std::optional<platform::Bytes> QKDIDAES::AES256DecryptWithKey(const platform::Bytes& data, std::string_view key) {
  return AES128ECBDecryptWithKey(data, bytesOf(key));
}
