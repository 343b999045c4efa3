/*
 * Checks RSA PKCS#1 v1.5 signatures over SHA-1 through OpenSSL's EVP interface, with the public
 * key given as Base64 DER SubjectPublicKeyInfo text. The text overload decodes the signature and
 * hands it to the byte overload. The byte overload decodes and parses the key, then checks the
 * signature length against the key size, then runs a one-shot digest verify. Every read failure
 * goes through `fail`.
 */
#include "service/Utils/RSAAdditions.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "service/Utils/DigestAdditions.h"

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Empties OpenSSL's per-thread error queue even when `error` is null, so no stale reason is left
// for later OpenSSL calls on this thread.
void fail(platform::OptionalError* error, std::int64_t code, std::string description) {
  ERR_clear_error();
  if (error) *error = platform::Error(kRSAErrorDomain, code, std::move(description));
}

// Only spaces, tabs and line breaks are dropped. A key or signature wrapped over several lines
// then decodes like one line, and any other stray character is left for the Base64 decoder to
// reject.
std::string withoutWhiteSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') out += c;
  return out;
}

}  // namespace

bool RSASHA1Verify(const platform::Bytes& content, const platform::Bytes& signature, std::string_view publicKeyBase64,
                   platform::OptionalError* error) {
  if (error) error->reset();
  const auto der = base64DecodedData(withoutWhiteSpace(publicKeyBase64));
  if (!der || der->empty()) {
    fail(error, kRSAMalformedKeyError, "the public key is not Base64");
    return false;
  }
  const unsigned char* p = der->data();
  KeyPtr key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der->size())), &EVP_PKEY_free);
  // The pointer test rejects DER with bytes left over after the key. The type test rejects
  // well-formed keys of another algorithm.
  if (!key || p != der->data() + der->size() || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    fail(error, kRSAMalformedKeyError, "the public key is not an RSA SubjectPublicKeyInfo");
    return false;
  }
  // A signature must be exactly the key's size in bytes, so wrong lengths are reported as
  // malformed before any verification.
  if (signature.empty() || static_cast<int>(signature.size()) != EVP_PKEY_get_size(key.get())) {
    fail(error, kRSAMalformedSignatureError, "the signature does not have the key's length");
    return false;
  }
  DigestContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1) {
    fail(error, kRSAMalformedKeyError, "the key cannot verify");
    return false;
  }
  // Default padding of an RSA key: PKCS#1 v1.5.
  const bool verified =
      EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), content.data(), content.size()) == 1;
  ERR_clear_error();  // a mismatch leaves its reason in the thread's queue
  return verified;
}

bool RSASHA1Verify(std::string_view content, std::string_view signatureBase64, std::string_view publicKeyBase64,
                   platform::OptionalError* error) {
  if (error) error->reset();
  const auto signature = base64DecodedData(withoutWhiteSpace(signatureBase64));
  if (!signature) {
    fail(error, kRSAMalformedSignatureError, "the signature is not Base64");
    return false;
  }
  return RSASHA1Verify(platform::Bytes(content.begin(), content.end()), *signature, publicKeyBase64, error);
}
