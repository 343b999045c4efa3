// RSATestKey: an RSA-1024 key pair made at test time (never committed), for
// the stand-ins that sign (the payment page) and the tests that check their
// signatures. The public key is given as the payment service publishes its
// own: Base64 of the DER SubjectPublicKeyInfo, one line of 216 characters.
//
//   auto key = localsvc::RSATestKey::generate();
//   std::string signature = key->signSHA1(content);  // Base64, PKCS#1 v1.5 over SHA-1
//
// Threads: any; a key is a value. Failure: `generate` and `fromPrivateKeyPEM`
// answer nothing when OpenSSL cannot make or read the key; `signSHA1`
// answers "" when it cannot sign.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace localsvc {

struct RSATestKey {
  std::string privateKeyPEM;    // PKCS#8 PEM
  std::string publicKeyBase64;  // Base64 of the DER SubjectPublicKeyInfo

  static std::optional<RSATestKey> generate(int bits = 1024);
  // A key read from a PEM private key (a file made by the `openssl` program).
  static std::optional<RSATestKey> fromPrivateKeyPEM(std::string_view pem);

  // Base64 of the PKCS#1 v1.5 signature of `content` over SHA-1.
  std::string signSHA1(std::string_view content) const;
  // Whether `signatureBase64` is such a signature under this key.
  bool verifySHA1(std::string_view content, std::string_view signatureBase64) const;
};

}  // namespace localsvc
