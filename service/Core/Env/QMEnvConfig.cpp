/*
 * Loads the environment table once per process and builds configs from it. currentTable parses,
 * under one lock, the override text, else the deployment file, else the built-in text;
 * normalizeTableText first turns the single-quoted form into JSON. The result is cached in the
 * process-wide EnvState. The constructor reads each address through currentEnvValueForKey, which
 * tries the environment's name and then "default". overrideTableText drops both caches so that the
 * next call rebuilds them.
 */
#include "service/Core/Env/QMEnvConfig.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/core/log.h"
#include "platform/foundation/json.h"
#include "platform/foundation/json_model.h"
#include "platform/http/url_request.h"

namespace {

constexpr platform::LogCategory kLog{"env"};

// The file-storage service's secret for this application (same in every
// environment); a deployment table may replace it with "tessel_app_secret".
constexpr const char* kTesselAppKey = "plimbo";
constexpr const char* kTesselAppSecret = "5e2d4d9483eef1f4c40602e1a628d518";
// What a file-storage client signs with before it is given the above; a
// deployment table may replace it with "tessel_placeholder".
constexpr const char* kTesselPlaceholder = "t7q2m9xk";

// Written in the single-quoted form with a trailing comma (after the last list of
// "tessel_api_up_down"), so it parses only after normalizeTableText; it is also the fallback
// whenever other text fails.
const char* const kBuiltinTable = R"TABLE({
  'apple1': {
    'default': 'https://api.plimbo.com/apple1',
    'daily': 'https://10.10.21.15/apple1',
    'pre_release': 'https://203.0.113.21/apple1'
  },
  'sorano': {
    'passportURL': {
      'default': 'https://passport.verdix.com',
      'daily': 'http://10.10.21.40:8087'
    },
    'key_secret': {
      'default': ['7b41e0c8a5f3926d1e7c04b8f9a2653e', 'c3e8017fb4d26a95e0f1b7c4823d69a1'],
      'daily': ['6f2b9e4d18c07a53b6e9f2140d7c8b5f', '8d4c6a2e0f9b73156c2e8a4f0b7d3e91']
    },
    'registerURL': {
      'default': 'http://m.verdix.com/register?ver=0&tid=plimbo_app',
      'daily': 'http://test.m.verdix.com/register?_devenv=MobileDeviceWebView'
    }
  },
  'web_api': {
    'default': 'https://www.plimbo.com/api',
    'daily': 'https://10.10.21.15/api',
    'pre_release': 'https://www.plimbo.com/api'
  },
  'share_link': {
    'default': 'https://share.plimbo.com'
  },
  'share_page': {
    'default': 'https://s.plimbo.com'
  },
  'maker_support': {
    'default': 'https://support.verdix.com'
  },
  'maker_site': {
    'default': 'https://www.verdix.com'
  },
  'coinlo_passport': {
    'default': 'passport.coinlo.com'
  },
  'product_site': {
    'default': 'https://www.plimbo.com'
  },
  'tundro': {
    'default': 'https://tundro.verdix.com',
    'daily': 'http://10.10.21.50'
  },
  'print_kit': {
    'endpoint': {
      'default': 'https://print-kit-endpoint.invalid/'
    },
    'app_key': {
      'default': 'PRINT-KIT-APP-KEY-PLACEHOLDER'
    },
    'app_secret': {
      'default': 'PRINT-KIT-APP-SECRET-PLACEHOLDER'
    },
    'payment_public_key': {
      'default': 'PAYMENT-SERVICE-PUBLIC-KEY-PLACEHOLDER'
    },
    'guest_mail_domain': {
      'default': 'guest.invalid'
    },
    'developer_site': {
      'default': 'https://developer.glimpera.invalid'
    },
    'geocoding_endpoint': {
      'default': 'https://geocoding.invalid'
    },
    'support_mail': {
      'default': 'support@glimpera.invalid'
    }
  },
  'tessel_api_up_down': {
    'default': ['api.tessel.verdix.com', 'up.tessel.verdix.com', 'dl.tessel.verdix.com'],
    'daily': ['10.10.21.60', '10.10.21.61', '10.10.21.61'],
    'pre_release': ['203.0.113.30', '203.0.113.31', '203.0.113.31'],
  }
}
)TABLE";

// Single quotes become double quotes; a comma followed (after blanks) by a
// closing brace or bracket, outside strings, is dropped.
std::string normalizeTableText(std::string_view text) {
  // The quote swap covers the whole text, strings included, so the scan below sees only double
  // quotes; for example {'a': [1, 2,]} becomes {"a": [1, 2]}.
  std::string quoted(text);
  for (char& c : quoted)
    if (c == '\'') c = '"';
  std::string out;
  out.reserve(quoted.size());
  bool inString = false;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    char c = quoted[i];
    if (inString) {
      out.push_back(c);
      // A backslash copies the next character too, so an escaped quote does not end the string.
      if (c == '\\' && i + 1 < quoted.size()) {
        out.push_back(quoted[++i]);
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == ',') {
      // Looks ahead past blanks in the unfiltered text; a comma at the very end of the text is
      // kept.
      std::size_t j = quoted.find_first_not_of(" \t\r\n", i + 1);
      if (j != std::string::npos && (quoted[j] == '}' || quoted[j] == ']')) continue;
    }
    out.push_back(c);
  }
  return out;
}

// Empty when the normalized text is not JSON or its top level is not a dictionary; both cases are
// logged, and the caller then falls back.
std::optional<platform::Value> parseTable(std::string_view text) {
  platform::OptionalError error;
  auto parsed = platform::JSONSerialization::JSONObjectWithString(normalizeTableText(text), 0, &error);
  if (!parsed) {
    platform::logError(kLog, "globleEnvJSON parseError: " + (error ? error->localizedDescription() : std::string()));
    return std::nullopt;
  }
  if (!parsed->isDict()) {
    platform::logError(kLog, "globleEnvJSON parseError: the table is not a dictionary");
    return std::nullopt;
  }
  return parsed;
}

// Guarded by mu: the override text, and the table and default config cached from it; a null
// pointer means "rebuild on next use".
struct EnvState {
  std::mutex mu;
  std::optional<std::string> overrideText;
  std::shared_ptr<const platform::Value> table;
  std::shared_ptr<const QMEnvConfig> defaultConfig;
};

// Lives for the whole process (never destroyed): workers may read the table
// while the program ends.
EnvState& state() {
  static auto* s = new EnvState;
  return *s;
}

std::optional<std::string> deploymentTableText() {
  // An unset or empty variable means no deployment table; an unreadable file is logged and also
  // gives none, so the built-in table is used.
  const char* file = std::getenv("PLIMBO_ENV_TABLE");
  if (!file || !*file) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    platform::logError(kLog, std::string("globleEnvJSON: cannot read PLIMBO_ENV_TABLE file ") + file);
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::shared_ptr<const platform::Value> currentTable() {
  EnvState& s = state();
  std::lock_guard lock(s.mu);
  // The whole load runs under the lock, so concurrent first callers all get the same table; an
  // override, once set, wins and the deployment file is not read.
  if (!s.table) {
    std::optional<std::string> text = s.overrideText ? s.overrideText : deploymentTableText();
    std::optional<platform::Value> parsed;
    if (text) parsed = parseTable(*text);
    // Absent or unparsable text falls back to the built-in table, and that result is cached, so a
    // broken override is not retried until overrideTableText runs again.
    if (!parsed) parsed = parseTable(kBuiltinTable);
    if (!parsed) std::abort();  // the built-in text is a constant of this build
    s.table = std::make_shared<const platform::Value>(std::move(*parsed));
  }
  return s.table;
}

}  // namespace

std::optional<std::string> QMEnvTypeToSuffixKey(std::int64_t type) {
  switch (type) {
    case 0: return "default";
    case 1: return "daily";
    case 2: return "pre_release";
    default: return std::nullopt;
  }
}

const std::string& QMEnvConfig::builtinTableText() {
  static const std::string text = kBuiltinTable;
  return text;
}

std::shared_ptr<const platform::Value> QMEnvConfig::globleEnvJSON() { return currentTable(); }

void QMEnvConfig::overrideTableText(std::optional<std::string> text) {
  EnvState& s = state();
  std::lock_guard lock(s.mu);
  s.overrideText = std::move(text);
  // Both caches are cleared together, since a default config kept from the old table would still
  // hand out the old addresses.
  s.table.reset();
  s.defaultConfig.reset();
}

std::shared_ptr<const QMEnvConfig> QMEnvConfig::defaultConfig() {
  {
    EnvState& s = state();
    std::lock_guard lock(s.mu);
    if (s.defaultConfig) return s.defaultConfig;
  }
  // The lock is released before construction because the constructor reaches currentTable, which
  // takes the same non-recursive mutex. Two threads may both build a config; only the first one
  // stored is kept and returned to both.
  auto config = std::make_shared<const QMEnvConfig>(0);
  EnvState& s = state();
  std::lock_guard lock(s.mu);
  if (!s.defaultConfig) s.defaultConfig = config;
  return s.defaultConfig;
}

platform::Value QMEnvConfig::currentEnvValueForKey(std::string_view keyPath) const {
  const auto table = globleEnvJSON();
  // Example: with type 1, "share_link" tries "share_link.daily", which the built-in table lacks,
  // and then "share_link.default". An unknown type goes straight to "default", and nothing found
  // gives a null Value.
  if (auto suffix = QMEnvTypeToSuffixKey(envType_)) {
    if (const platform::Value* v = platform::valueForKeyPath(*table, std::string(keyPath) + "." + *suffix)) return *v;
  }
  if (const platform::Value* v = platform::valueForKeyPath(*table, std::string(keyPath) + ".default")) return *v;
  return {};
}

QMEnvConfig::QMEnvConfig(std::int64_t envType) : envType_(envType) {
  // Any value that is not text, a missing one included, becomes the empty string.
  auto text = [](const platform::Value& v) { return v.isText() ? v.text() : std::string(); };
  APIGatewayURL_ = text(currentEnvValueForKey("apple1"));
  platform::Value keySecret = currentEnvValueForKey("sorano.key_secret");
  platform::Value hosts = currentEnvValueForKey("tessel_api_up_down");
  soranoPassportURL_ = text(currentEnvValueForKey("sorano.passportURL"));
  // Key and secret are the first and second items of one per-environment list; the three
  // file-storage hosts are likewise API, upload and download in order.
  soranoPassportAppKey_ = text(keySecret.at(0));
  soranoPassportAppSecret_ = text(keySecret.at(1));
  tesselAPIHost_ = text(hosts.at(0));
  tesselUploadHost_ = text(hosts.at(1));
  tesselDownlaodHost_ = text(hosts.at(2));
  tesselAppkey_ = kTesselAppKey;
  // Read from the table's top level, not per environment; absent or empty text keeps the built-in
  // secret.
  const platform::Value secret = (*globleEnvJSON())["tessel_app_secret"];
  tesselAppSecret_ = secret.isText() && !secret.text().empty() ? secret.text() : kTesselAppSecret;
  tesselUseHTTPS_ = currentEnvValueForKey("tessel_use_https").boolValue();
  soranoRegisterURL_ = text(currentEnvValueForKey("sorano.registerURL"));
  tundroServerURL_ = text(currentEnvValueForKey("tundro"));
  webAPIURL_ = text(currentEnvValueForKey("web_api"));
}

std::string QMEnvConfig::gatewayHostName() {
  const auto table = globleEnvJSON();
  // Always the "default" entry, whatever environment a config uses, so the Host name stays the
  // same even when a request goes to another environment's address; empty when the entry is
  // missing or not text.
  const platform::Value* v = platform::valueForKeyPath(*table, "apple1.default");
  return v && v->isText() ? platform::parseURL(v->text()).host : std::string();
}

std::string QMEnvConfig::tesselPlaceholderCredential() {
  const platform::Value text = (*globleEnvJSON())["tessel_placeholder"];
  return text.isText() && !text.text().empty() ? text.text() : kTesselPlaceholder;
}

std::string QMEnvConfig::tundroHostName() {
  const auto table = globleEnvJSON();
  // Same rule as gatewayHostName, applied to "tundro".
  const platform::Value* v = platform::valueForKeyPath(*table, "tundro.default");
  return v && v->isText() ? platform::parseURL(v->text()).host : std::string();
}
