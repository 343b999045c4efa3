/*
 * Reads the application's registration values from the environment table's "app_registrations"
 * dictionary, starting from a full set of placeholders and replacing each field only when the
 * table gives a well-formed value. `placeholders` builds the fallback record, and `current` copies
 * it before checking any replacements. `current` checks the block's length and hexadecimal digits,
 * each id's ten decimal digits and the environment number's 32-bit range. Any value that is
 * present but malformed is logged as a warning and its placeholder kept. A missing table, or one
 * that is not a dictionary, yields the placeholders unchanged.
 */
#include "shell/QMAppRegistrations.h"

#include <algorithm>
#include <cctype>

#include "platform/core/log.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Fieldmill/XRSecurityBox.h"
#include "service/Utils/DigestAdditions.h"

namespace {

constexpr platform::LogCategory kLog{"shell"};
constexpr const char* kPlaceholderId = "0000000000";

// True when every character passes the `<cctype>` test. The cast to unsigned char keeps negative
// chars out of the test's undefined range. An empty string passes.
bool allOf(const std::string& text, int (*test)(int)) {
  return std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

// Complements each byte so the stored block holds no plain text; for example '0' (0x30) becomes
// 0xCF.
platform::Bytes invert(const std::string& text) {
  platform::Bytes out;
  for (char c : text) out.push_back(static_cast<std::uint8_t>(~static_cast<unsigned char>(c)));
  return out;
}

// A missing key yields the placeholder without a log line. A present value must be text of exactly
// ten decimal digits, or it is logged and replaced.
std::string idSetting(const platform::Value& table, const char* key) {
  const platform::Value* v = table.find(key);
  if (!v) return kPlaceholderId;
  if (v->isText() && v->text().size() == 10 && allOf(v->text(), isdigit)) return v->text();
  platform::logWarning(kLog, std::string("app_registrations: ") + key + " is not ten decimal digits; placeholder used");
  return kPlaceholderId;
}

}  // namespace

QMAppRegistrations QMAppRegistrations::placeholders() {
  QMAppRegistrations r;
  // The pieces are 18 + 15 + 32 + 8 + 32 = 105 characters, so the placeholder block has
  // kBlockLength bytes, like a configured one.
  r.invertedBlock = invert("wx0000000000000000" + std::string("cv0000000000000") + std::string(32, '0') +
                           std::string(8, '0') + std::string(32, '0'));
  r.qqAppId = kPlaceholderId;
  r.weiboAppKey = kPlaceholderId;
  r.securityBoxEnv = kPlimboSecurityBoxEnv;
  return r;
}

QMAppRegistrations QMAppRegistrations::current() {
  QMAppRegistrations r = placeholders();
  const auto env = QMEnvConfig::globleEnvJSON();
  const platform::Value* table = env->find("app_registrations");
  if (!table || !table->isDict()) return r;
  if (const platform::Value* block = table->find("inverted_block")) {
    // 2 * 105 = 210 hexadecimal characters decode to exactly 105 bytes. The digit test rejects any
    // other character before decoding.
    if (block->isText() && block->text().size() == 2 * kBlockLength && allOf(block->text(), isxdigit)) {
      r.invertedBlock = qpnDataWithHexBytes(block->text());
    } else {
      platform::logWarning(kLog, "app_registrations: inverted_block is not 210 hexadecimal digits; placeholder used");
    }
  }
  r.qqAppId = idSetting(*table, "qq_app_id");
  r.weiboAppKey = idSetting(*table, "weibo_app_key");
  if (const platform::Value* number = table->find("security_box_env")) {
    // The range is checked before the narrowing cast, so a negative or too large integer cannot
    // wrap into a different 32-bit value.
    if (number->isInteger() && number->intValue() >= 0 && number->intValue() <= 0xFFFFFFFFll) {
      r.securityBoxEnv = static_cast<std::uint32_t>(number->intValue());
    } else {
      platform::logWarning(kLog, "app_registrations: security_box_env is not a 32-bit number; placeholder used");
    }
  }
  return r;
}
