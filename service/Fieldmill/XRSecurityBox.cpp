/*
 * Looks up a box's app key lazily, once per box, and signs parameter lists with HMAC-MD5 keyed by
 * the bundle identifier plus that key. The deployment's environment table takes precedence over
 * the built-in table, and appKey feeds getSignForParams, so a box without a key signs nothing.
 */
#include "service/Fieldmill/XRSecurityBox.h"

#include <openssl/crypto.h>

#include <map>

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Utils/DigestAdditions.h"

namespace {

constexpr platform::LogCategory kLog{"fieldmill"};

// This build's app keys; a deployment replaces them with
// "security_box_app_keys" in its environment table.
const std::map<std::uint32_t, std::string>& builtinAppKeys() {
  static const std::map<std::uint32_t, std::string> keys = {
      {kPlimboSecurityBoxEnv, "3f9a1c0e7b2d48e6a5c1f08d9e7b6a24"},
  };
  return keys;
}

std::optional<std::string> lookUpAppKey(std::uint32_t env) {
  const std::string number = std::to_string(env);
  const auto table = QMEnvConfig::globleEnvJSON();
  // The setting is keyed by the number in decimal, so 10001 is looked up as "10001". A setting
  // that is not text or not a plain name is logged without its value, and the lookup then falls
  // through to the built-in table rather than straight to none.
  if (const platform::Value* v = (*table)["security_box_app_keys"].find(number)) {
    if (v->isText() && CommonUtil::isSafePathComponent(v->text())) return v->text();
    platform::logError(
        kLog, "security box: the app key setting of environment " + number + " is not a plain name; it is left out");
  }
  const auto& builtin = builtinAppKeys();
  if (auto it = builtin.find(env); it != builtin.end()) return it->second;
  return std::nullopt;
}

}  // namespace

std::shared_ptr<XRSecurityBox> XRSecurityBox::boxWithEnv(std::uint32_t env) {
  return std::make_shared<XRSecurityBox>(env);
}

std::optional<std::string> XRSecurityBox::appKey() const {
  // call_once makes concurrent first calls share one lookup, and later calls read the cached
  // result, so a changed environment table never reaches an existing box.
  std::call_once(keyOnce_, [this] { appKey_ = lookUpAppKey(boxEnv_); });
  return appKey_;
}

std::optional<std::string> XRSecurityBox::getSignForParams(const std::vector<Param>& params) const {
  const std::optional<std::string> key = appKey();
  if (!key) return std::nullopt;
  platform::Bytes message;
  bool hasNull = false;
  for (const Param& p : params) {
    if (p) {
      message.insert(message.end(), p->begin(), p->end());
    } else {
      message.insert(message.end(), 4, 0);
      hasNull = true;
    }
  }
  // Each null marker puts four zero bytes in place, and a trailing marker is added only when none
  // was seen. For example, {"ab", none, "cd"} signs "ab", four zeros, "cd", while {} signs just
  // four zeros.
  if (!hasNull) message.insert(message.end(), 4, 0);
  const std::string bundleId = platform::Bundle::main().bundleIdentifier();
  platform::Bytes keyMaterial;
  keyMaterial.reserve(bundleId.size() + key->size());
  keyMaterial.insert(keyMaterial.end(), bundleId.begin(), bundleId.end());
  keyMaterial.insert(keyMaterial.end(), key->begin(), key->end());
  const platform::Bytes signature = hmacMD5(keyMaterial, message);
  OPENSSL_cleanse(keyMaterial.data(), keyMaterial.size());
  return hexStringValue(signature);
}
