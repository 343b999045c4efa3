/*
 * Wraps OpenSSL's EVP API to make or load an RSA key and hold it as two strings: the private key
 * in PEM, and the public key as base64 of its DER SubjectPublicKeyInfo. `generate` and
 * `fromPrivateKeyPEM` both go through `describe` to fill those strings. `signSHA1` re-reads the
 * PEM on each call, and `verifySHA1` uses only the base64 public key. Failures come back as an
 * empty optional, an empty string or false.
 */
#include "testing/rsa_test_key.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

namespace localsvc {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::string base64(const unsigned char* data, std::size_t size) {
  // EVP_EncodeBlock writes four characters per three input bytes, padded, plus a terminating NUL:
  // 20 bytes need 4*7+1 = 29, of which 28 are kept.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

std::optional<std::vector<unsigned char>> unbase64(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (c != '\n' && c != '\r' && c != ' ') clean += c;
  // Line breaks and spaces are stripped first; what remains must be a non-empty multiple of four
  // characters.
  if (clean.empty() || clean.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out(clean.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  if (n < 0) return std::nullopt;
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts padding as zero bytes, so its length is trimmed: a four-character block
  // ending in "=" yields 3, cut to 2.
  if (clean.ends_with("==")) size -= 2;
  else if (clean.ends_with("=")) size -= 1;
  out.resize(size);
  return out;
}

KeyPtr readPrivateKey(std::string_view pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!bio) return KeyPtr(nullptr, &EVP_PKEY_free);
  return KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
}

std::optional<RSATestKey> describe(EVP_PKEY* key) {
  RSATestKey out;
  BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
  // Written with no cipher, so the stored PEM is unencrypted.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return std::nullopt;
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  out.privateKeyPEM.assign(data, static_cast<std::size_t>(length));
  unsigned char* der = nullptr;
  // With `der` null, i2d_PUBKEY allocates the buffer itself, which OPENSSL_free releases below.
  const int derLength = i2d_PUBKEY(key, &der);
  if (derLength <= 0) return std::nullopt;
  out.publicKeyBase64 = base64(der, static_cast<std::size_t>(derLength));
  OPENSSL_free(der);
  return out;
}

}  // namespace

std::optional<RSATestKey> RSATestKey::generate(int bits) {
  KeyPtr key(EVP_RSA_gen(static_cast<unsigned>(bits)), &EVP_PKEY_free);
  if (!key) {
    ERR_clear_error();
    return std::nullopt;
  }
  return describe(key.get());
}

std::optional<RSATestKey> RSATestKey::fromPrivateKeyPEM(std::string_view pem) {
  KeyPtr key = readPrivateKey(pem);
  // Keys of any other type are rejected, even when the PEM parses.
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    ERR_clear_error();
    return std::nullopt;
  }
  return describe(key.get());
}

std::string RSATestKey::signSHA1(std::string_view content) const {
  KeyPtr key = readPrivateKey(privateKeyPEM);
  DigestContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::size_t length = 0;
  // The first EVP_DigestSign, with no output buffer, only reports the largest signature length;
  // the second signs and sets `length` to the actual size.
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(content.data()),
                     content.size()) != 1) {
    ERR_clear_error();
    return "";
  }
  std::vector<unsigned char> signature(length);
  if (EVP_DigestSign(ctx.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(content.data()),
                     content.size()) != 1) {
    ERR_clear_error();
    return "";
  }
  return base64(signature.data(), length);
}

bool RSATestKey::verifySHA1(std::string_view content, std::string_view signatureBase64) const {
  const auto der = unbase64(publicKeyBase64);
  const auto signature = unbase64(signatureBase64);
  if (!der || !signature) return false;
  const unsigned char* p = der->data();
  KeyPtr key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der->size())), &EVP_PKEY_free);
  DigestContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  const bool ok = key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()) == 1 &&
                  EVP_DigestVerify(ctx.get(), signature->data(), signature->size(),
                                   reinterpret_cast<const unsigned char*>(content.data()), content.size()) == 1;
  // The error queue is cleared on success and on failure alike, so a failed check leaves nothing
  // queued for later OpenSSL calls.
  ERR_clear_error();
  return ok;
}

}  // namespace localsvc
