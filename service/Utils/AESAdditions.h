// AES helpers on byte buffers, all with PKCS#7 padding:
//   - `AES256...`: AES-256 in CBC mode with an all-zero initialisation
//     vector; the 256-bit key is the first 32 bytes of `key`;
//   - `AES128ECB...`: AES-128 in ECB mode; the 128-bit key is the first 16
//     bytes of `key`.
//   - `AES256...WithRandomIV` / `...WithIVPrefix`: AES-256 in CBC mode with a
//     random initialisation vector drawn for each text (platform::Random)
//     and put in front of the ciphertext (16 bytes, then the ciphertext).
// Key material shorter than the key is padded with zero bytes (longer
// material is cut).
//
// Threads: any; the calls share no state.
// Failure: nothing is answered when the cipher operation fails (for instance
// a ciphertext whose length is not a whole number of blocks, or bad padding
// on decryption).
#pragma once

#include <optional>
#include <string_view>

#include "platform/core/value.h"

std::optional<platform::Bytes> AES256EncryptWithKey(const platform::Bytes& data, const platform::Bytes& key);
std::optional<platform::Bytes> AES256DecryptWithKey(const platform::Bytes& data, const platform::Bytes& key);
inline constexpr std::size_t kAESIVLength = 16;
std::optional<platform::Bytes> AES256EncryptWithRandomIV(const platform::Bytes& data, const platform::Bytes& key);
std::optional<platform::Bytes> AES256DecryptWithIVPrefix(const platform::Bytes& data, const platform::Bytes& key);
std::optional<platform::Bytes> AES128ECBEncryptWithKey(const platform::Bytes& data, const platform::Bytes& key);
std::optional<platform::Bytes> AES128ECBDecryptWithKey(const platform::Bytes& data, const platform::Bytes& key);

// Key material derived from an identifier (the application's bundle
// identifier): its bytes with every bit inverted, as many bytes as the
// identifier has. The user record's tokens and the passcode store are sealed
// under it, so it must come out the same on every run of an installation.
platform::Bytes AESKeyMaterialFromIdentifier(std::string_view identifier);
