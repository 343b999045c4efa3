/*
 * Runs AES encryption and decryption through OpenSSL's EVP cipher interface. Each public helper
 * picks AES-256-CBC or AES-128-ECB and hands the data, key material and direction to one shared
 * routine. That routine builds the key, runs init, update and final on a fresh context, and
 * answers nothing if any step fails. The random-vector pair puts a 16-byte vector in front of the
 * ciphertext and splits it off again. A last function turns an identifier into key material.
 */
#include "service/Utils/AESAdditions.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <memory>

#include "platform/core/random.h"

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The cipher's key: the material's first bytes, padded with zero bytes.
std::array<unsigned char, 32> keyFromMaterial(const platform::Bytes& material, std::size_t keyLength) {
  // Sized for the largest key and zero-filled, so material shorter than keyLength is followed by
  // zero bytes; AES-128 reads only the first 16.
  std::array<unsigned char, 32> key{};
  // The empty check keeps memcpy from getting a possibly null source pointer; std::min cuts longer
  // material, e.g. 50 bytes of material give a 32-byte key.
  if (!material.empty()) std::memcpy(key.data(), material.data(), std::min(material.size(), keyLength));
  return key;
}

std::optional<platform::Bytes> run(const EVP_CIPHER* cipher, const platform::Bytes& data,
                                   const platform::Bytes& material, bool encrypt,
                                   const std::array<unsigned char, 16>& iv = {}) {
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  const auto key = keyFromMaterial(material, static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher)));
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1)
    return std::nullopt;
  // One block of room over the input covers the padding that encryption adds: 32 input bytes
  // become 48.
  platform::Bytes out(data.size() + 16);
  int written = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) != 1)
    return std::nullopt;
  int last = 0;
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &last) != 1) return std::nullopt;
  // Shrinks to what update and final wrote together, which drops the padding on decryption.
  out.resize(static_cast<std::size_t>(written + last));
  return out;
}

}  // namespace

std::optional<platform::Bytes> AES256EncryptWithKey(const platform::Bytes& data, const platform::Bytes& key) {
  return run(EVP_aes_256_cbc(), data, key, true);
}

std::optional<platform::Bytes> AES256DecryptWithKey(const platform::Bytes& data, const platform::Bytes& key) {
  return run(EVP_aes_256_cbc(), data, key, false);
}

std::optional<platform::Bytes> AES128ECBEncryptWithKey(const platform::Bytes& data, const platform::Bytes& key) {
  return run(EVP_aes_128_ecb(), data, key, true);
}

std::optional<platform::Bytes> AES128ECBDecryptWithKey(const platform::Bytes& data, const platform::Bytes& key) {
  return run(EVP_aes_128_ecb(), data, key, false);
}

std::optional<platform::Bytes> AES256EncryptWithRandomIV(const platform::Bytes& data, const platform::Bytes& key) {
  const platform::Bytes drawn = platform::Random::bytes(kAESIVLength);
  std::array<unsigned char, 16> iv{};
  std::memcpy(iv.data(), drawn.data(), iv.size());
  auto sealed = run(EVP_aes_256_cbc(), data, key, true, iv);
  if (!sealed) return std::nullopt;
  sealed->insert(sealed->begin(), iv.begin(), iv.end());
  return sealed;
}

std::optional<platform::Bytes> AES256DecryptWithIVPrefix(const platform::Bytes& data, const platform::Bytes& key) {
  // Below 32 bytes there is no room for the vector plus one cipher block.
  if (data.size() < kAESIVLength + 16) return std::nullopt;
  std::array<unsigned char, 16> iv{};
  std::memcpy(iv.data(), data.data(), iv.size());
  return run(EVP_aes_256_cbc(), platform::Bytes(data.begin() + kAESIVLength, data.end()), key, false, iv);
}

platform::Bytes AESKeyMaterialFromIdentifier(std::string_view identifier) {
  platform::Bytes key(identifier.begin(), identifier.end());
  for (auto& b : key) b = static_cast<std::uint8_t>(~b);
  return key;
}
