/*
 * Reads the usage tracker's deployment settings from the environment table's "trackers" dictionary
 * on every call, so nothing is cached. Text settings fall back to this build's constants when they
 * are missing, not text, or empty. The cookie domain list falls back to all four built-in domains
 * when the table yields no usable entry.
 */
#include "tracking/Tracker/QKTrackerDeployment.h"

#include "service/Core/Env/QMEnvConfig.h"

namespace {

// This build's values where the environment table gives none.
constexpr const char* kCollectionHost = "log.qkstat.com";
constexpr const char* kCookieDomains[] = {".plimbo.com", ".verdix.com", ".qkstat.com", ".vdcdn.com"};
constexpr const char* kCookiePlaceholderURL = "http://qk.dummy.invalid/";

// A null Value stands for a missing setting, so callers only need to test its kind. A missing
// "trackers" entry also ends as a null Value here, because the lookup's find answers nothing.
platform::Value setting(const char* name) {
  const auto table = QMEnvConfig::globleEnvJSON();
  const platform::Value* value = (*table)["trackers"].find(name);
  return value ? *value : platform::Value();
}

std::string text(const char* name, const char* fallback) {
  const platform::Value v = setting(name);
  // Wrong kinds and the empty text are both treated as absent. That is why appKey and appSecret
  // read as "" when unset, since their fallback is "".
  return v.isText() && !v.text().empty() ? v.text() : std::string(fallback);
}

}  // namespace

std::string QKTrackerDeployment::appKey() { return text("usage_app_key", ""); }
std::string QKTrackerDeployment::appSecret() { return text("usage_app_secret", ""); }
std::string QKTrackerDeployment::collectionHost() { return text("usage_collection_host", kCollectionHost); }
std::string QKTrackerDeployment::collectionURL(const std::string& path) { return "http://" + collectionHost() + path; }
std::string QKTrackerDeployment::cookiePlaceholderURL() {
  return text("usage_cookie_placeholder_url", kCookiePlaceholderURL);
}

std::vector<std::string> QKTrackerDeployment::cookieDomains() {
  std::vector<std::string> domains;
  const platform::Value list = setting("usage_cookie_domains");
  // Entries that are not text, or are empty, are skipped one by one, so a list of [1, "", ".x"]
  // keeps only ".x".
  for (const platform::Value& v : list.list())
    if (v.isText() && !v.text().empty()) domains.push_back(v.text());
  // The fallback applies only when nothing usable is left. A partly usable list is returned as it
  // is and is not merged with the built-in domains.
  if (domains.empty()) domains.assign(std::begin(kCookieDomains), std::end(kCookieDomains));
  return domains;
}
