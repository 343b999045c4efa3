// QMEnvConfig: the environment table, every server address and client
// credential the application needs at start.
//
// The table is a JSON-like text written with single quotes (and a trailing
// comma); each leaf holds one value per environment name ("default",
// "daily", "pre_release"). A value missing for an environment falls back to
// "default". The application always runs with `defaultConfig()` (type 0).
//
// Deployment setting: when the environment variable PLIMBO_ENV_TABLE names a
// file, that file's text (same format) replaces the built-in table, so that a
// local deployment or a test can point every endpoint elsewhere (loopback).
// The optional top-level text "tessel_app_secret" replaces the built-in
// file-storage application secret, and "tessel_placeholder" the credential a
// file-storage client holds before it is given the application's own; the
// per-environment boolean "tessel_use_https" chooses the scheme of the
// file-storage hosts (plain HTTP when absent). `overrideTableText` does the
// same from code.
//
// Addresses read by key (`currentEnvValueForKey`) only: "share_link", the
// share-link service's host; "share_page", the host of the shared pages
// (photo and album links "/a/<key>", file links "/f/<key>"); "fdanalytics", the data-collection server;
// "maker_support", "maker_site" and "product_site", the hosts of the
// agreement pages the sign-in forms link to; "print_kit.payment_public_key"
// (the payment service's RSA public key, Base64 of its DER form),
// "print_kit.guest_mail_domain" (the mail domain of the print kit's guest
// accounts), "print_kit.developer_site" (the scheme and host of the print
// service's developer site), "print_kit.geocoding_endpoint" (the scheme
// and host of the public geocoding service, HTTPS), "print_kit.support_mail"
// (the print service's support address, the recipient of the order error
// screen's support mail) and "print_kit.endpoint",
// "print_kit.app_key" and "print_kit.app_secret" (the print service's open
// API and the application's partner key and secret), deployment settings
// whose built-in values are placeholders. The
// security box reads its app keys from the top-level "security_box_app_keys"
// (service/Fieldmill/XRSecurityBox.h).
//
// Threads: every call from any thread; the parsed table and the default
// config are made once (under a lock) and never change afterwards, except by
// `overrideTableText`, which affects later calls only.
// Ownership: `globleEnvJSON` shares the table in use; a table replaced by
// `overrideTableText` lives on only while a caller still holds it.
// Failure: a table text that does not parse to a dictionary is logged
// ("globleEnvJSON parseError: ...") and the built-in table is used; a value
// missing in both the environment and "default" reads as empty.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/value.h"

namespace platform {
struct URLRequest;
}

// 0 "default", 1 "daily", 2 "pre_release"; nothing for other numbers.
std::optional<std::string> QMEnvTypeToSuffixKey(std::int64_t type);

class QMEnvConfig {
 public:
  // The user-defaults key of the stored environment choice.
  static constexpr const char* kEnvTypeKey = "QMEnvType";

  // The config of type 0, built once and shared.
  static std::shared_ptr<const QMEnvConfig> defaultConfig();
  // The parsed table, built once.
  static std::shared_ptr<const platform::Value> globleEnvJSON();
  // Replaces the table text (nothing: back to PLIMBO_ENV_TABLE or the built-in
  // table); the parsed table and the default config are rebuilt on next use.
  static void overrideTableText(std::optional<std::string> text);
  // The built-in table text.
  static const std::string& builtinTableText();

  // Stores the type under "QMEnvType" in the standard user defaults and
  // synchronises; `defaultConfig` does not read it.
  static void switchToConfigByType(std::int64_t type);
  // Clears the preferences mirror, then ends the process with status 0 after
  // 0.3 seconds, on the main queue.
  static void logoutAndExit();

  // initWithEnvType:
  explicit QMEnvConfig(std::int64_t envType);

  // The value of a key path ("apple1", "sorano.passportURL") for this
  // environment, else for "default", else null.
  platform::Value currentEnvValueForKey(std::string_view keyPath) const;

  std::int64_t envType() const { return envType_; }
  const std::string& APIGatewayURL() const { return APIGatewayURL_; }
  const std::string& soranoPassportURL() const { return soranoPassportURL_; }
  const std::string& soranoPassportAppKey() const { return soranoPassportAppKey_; }
  const std::string& soranoPassportAppSecret() const { return soranoPassportAppSecret_; }
  const std::string& soranoRegisterURL() const { return soranoRegisterURL_; }
  const std::string& tesselAPIHost() const { return tesselAPIHost_; }
  const std::string& tesselUploadHost() const { return tesselUploadHost_; }
  const std::string& tesselDownlaodHost() const { return tesselDownlaodHost_; }
  const std::string& tesselAppkey() const { return tesselAppkey_; }
  const std::string& tesselAppSecret() const { return tesselAppSecret_; }
  bool tesselUseHTTPS() const { return tesselUseHTTPS_; }
  const std::string& tundroServerURL() const { return tundroServerURL_; }
  const std::string& webAPIURL() const { return webAPIURL_; }

  // Host names of the Host rules: the hosts of the "default" values of
  // "apple1" and "tundro".
  static std::string gatewayHostName();
  static std::string tundroHostName();
  // The application key and secret of a file-storage client until it is
  // given the application's own (one text for both).
  static std::string tesselPlaceholderCredential();

 private:
  std::int64_t envType_;
  std::string APIGatewayURL_;
  std::string soranoPassportURL_;
  std::string soranoPassportAppKey_;
  std::string soranoPassportAppSecret_;
  std::string soranoRegisterURL_;
  std::string tesselAPIHost_;
  std::string tesselUploadHost_;
  std::string tesselDownlaodHost_;
  std::string tesselAppkey_;
  std::string tesselAppSecret_;
  bool tesselUseHTTPS_ = false;
  std::string tundroServerURL_;
  std::string webAPIURL_;
};

// Sets "Host" to the gateway's fixed host name when the URL contains "/apple1".
void qm_add_gateway_host_header_if_need(platform::URLRequest& request);
// Sets "Host" to the update-and-feedback service's fixed host name.
void qm_add_tundro_host_header_if_need(platform::URLRequest& request);
