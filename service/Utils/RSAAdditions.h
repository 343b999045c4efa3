// RSA signature checks: PKCS#1 v1.5 signatures over SHA-1, under a public key
// given as Base64 of its DER SubjectPublicKeyInfo (one line, as a service
// publishes it). The payment service's signed results are checked so.
//
//   platform::OptionalError error;
//   if (RSASHA1Verify(content, signatureBase64, publicKeyBase64, &error)) { ... }
//
// Only verification: nothing that signs is part of the application (the
// local stand-ins of testing/ sign with keys made at test time).
//
// Threads: any; the calls share no state.
// Failure: never throws or crashes on input. A signature that does not match
// answers false and leaves `error` empty; a key or a signature that cannot be
// read answers false with an error of kRSAErrorDomain (kRSAMalformedKeyError,
// kRSAMalformedSignatureError).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/value.h"

inline constexpr const char* kRSAErrorDomain = "RSAVerificationErrorDomain";
inline constexpr std::int64_t kRSAMalformedKeyError = 1;
inline constexpr std::int64_t kRSAMalformedSignatureError = 2;

// True when `signature` is `content`'s SHA-1 signature under the key.
bool RSASHA1Verify(const platform::Bytes& content, const platform::Bytes& signature, std::string_view publicKeyBase64,
                   platform::OptionalError* error = nullptr);
// The same with the signature as Base64 text (line breaks and spaces ignored).
bool RSASHA1Verify(std::string_view content, std::string_view signatureBase64, std::string_view publicKeyBase64,
                   platform::OptionalError* error = nullptr);
