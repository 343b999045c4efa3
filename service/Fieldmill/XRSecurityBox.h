// XRSecurityBox: the application's app key for an environment number, and
// the signature of ordered parameter lists made with it. The data-collection
// tracker (FDAnalytics.h) is its one user: it sends the box's app key with
// every record and signs every upload batch with the box.
//
// App keys: one per environment number, from the deployment setting
// "security_box_app_keys" of the environment table (QMEnvConfig.h: a
// dictionary from the number in decimal to the key, for instance
// {'10001': '...'}), else from this build's own table, which knows
// `kPlimboSecurityBoxEnv`, the number the application passes at launch. A
// key must be a plain name (letters, digits, "-", "_", "."; it names the
// tracker's archive files); a setting that is not is logged and left out.
//
// Signature (`getSignForParams`): HMAC-MD5 (RFC 2104) keyed with the UTF-8
// bundle identifier followed directly by the app key, over the message made
// of the parameters in order: each text's UTF-8 bytes, four zero bytes for
// each null marker; a list without a null marker gets one at its end. The
// 16 bytes are written as 32 upper-case hexadecimal digits. The key buffer is
// zeroed once the signature is made. The data-collection service checks the
// same signature (testing/track_service.h).
//
// Threads: every call from any thread; a box looks its key up once, on its
// first `appKey` call, and keeps it for its lifetime.
// Ownership: boxes are shared; every `boxWithEnv` call makes a new box.
// Failure: a number without a key gives a box without a key, which signs
// nothing (`getSignForParams` answers none); nothing is raised.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The environment number of this application's entry in the key table.
inline constexpr std::uint32_t kPlimboSecurityBoxEnv = 10001;

class XRSecurityBox {
 public:
  // A parameter of a signature: a text, or a null marker (none).
  using Param = std::optional<std::string>;

  static std::shared_ptr<XRSecurityBox> boxWithEnv(std::uint32_t env);

  std::uint32_t boxEnv() const { return boxEnv_; }
  // The app key for the box's number, or none.
  std::optional<std::string> appKey() const;
  // 32 upper-case hexadecimal digits; none when the box has no key.
  std::optional<std::string> getSignForParams(const std::vector<Param>& params) const;

  explicit XRSecurityBox(std::uint32_t env) : boxEnv_(env) {}
  XRSecurityBox(const XRSecurityBox&) = delete;
  XRSecurityBox& operator=(const XRSecurityBox&) = delete;

 private:
  const std::uint32_t boxEnv_;
  mutable std::once_flag keyOnce_;
  mutable std::optional<std::string> appKey_;
};
