/*
 * Checks signed event batches posted to /track and keeps the accepted ones for tests. install
 * routes each POST to handle. handle holds the one lock while check splits the raw body, decodes
 * the Base64 JSON array, requires one shared app key and compares the signature with the key
 * registered through acceptBoxKey or acceptSecret. An accepted batch is appended whole to
 * batches_, and a refusal only increments refused_. The getters copy the state under the same
 * lock.
 */
#include "testing/track_service.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "testing/digest.h"

namespace localsvc {

namespace {

// MD5 gives 16 bytes, so the result is 32 lower-case hex characters, the length that check
// requires of sign.
std::string hmacMD5Hex(const std::string& key, const std::string& message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), out, &length);
  return lowerHex(out, length);
}

bool allDigits(const std::string& text) {
  // An empty timestamp is refused, as is any non-digit character.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

void reply(httplib::Response& res, int status) {
  res.status = status;
  // Success is reported as code 0, and any refusal repeats its HTTP status as the code.
  res.set_content("{\"code\":" + std::to_string(status == 200 ? 0 : status) + "}", "application/json");
}

}  // namespace

TrackService::TrackService(std::string bundleId)
    : bundleId_(bundleId.empty() ? platform::Bundle::main().bundleIdentifier() : std::move(bundleId)) {}

void TrackService::install(LocalService& host) {
  host.route("POST", "/track", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
}

void TrackService::acceptBoxKey(const std::string& appKey) {
  std::lock_guard lock(mu_);
  // The HMAC key is stored already joined, and accepting the same app key again overwrites it.
  boxKeys_[appKey] = bundleId_ + appKey;
}

void TrackService::acceptSecret(const std::string& appKey, const std::string& secret) {
  std::lock_guard lock(mu_);
  secrets_[appKey] = secret;
}

std::vector<platform::List> TrackService::batches() const {
  std::lock_guard lock(mu_);
  return batches_;
}

platform::List TrackService::events() const {
  std::lock_guard lock(mu_);
  platform::List all;
  for (const auto& batch : batches_) all.insert(all.end(), batch.begin(), batch.end());
  return all;
}

int TrackService::refusedCount() const {
  std::lock_guard lock(mu_);
  return refused_;
}

void TrackService::handle(const httplib::Request& req, httplib::Response& res) {
  platform::List records;
  // The lock is taken before check so the key maps it reads cannot change during the check, and a
  // stored batch and the refusal count are updated together.
  std::lock_guard lock(mu_);
  const int status = check(req.body, records);
  if (status == 200) {
    batches_.push_back(std::move(records));
  } else {
    ++refused_;
  }
  reply(res, status);
}

int TrackService::check(const std::string& body, platform::List& records) const {
  // "t=...&data=...&sign=...": Base64 holds no "&".
  const std::size_t dataAt = body.find("&data=");
  // Searching for "&sign=" only after "&data=" keeps the fields in order, and if either is missing
  // signAt stays npos. For "t=17&data=AB&sign=...", dataAt is 4 and signAt is 12, so t is "17",
  // data is "AB" and sign starts at 18.
  const std::size_t signAt = dataAt == std::string::npos ? dataAt : body.find("&sign=", dataAt);
  if (!body.starts_with("t=") || signAt == std::string::npos) return 400;
  const std::string t = body.substr(2, dataAt - 2);
  const std::string data = body.substr(dataAt + 6, signAt - dataAt - 6);
  const std::string sign = body.substr(signAt + 6);
  if (!allDigits(t) || data.find('&') != std::string::npos || sign.size() != 32) return 400;
  const std::optional<platform::Bytes> json = platform::base64Decode(data);
  if (!json) return 400;
  const std::optional<platform::Value> batch = platform::JSONSerialization::JSONObjectWithData(*json);
  if (!batch || !batch->isList() || batch->list().empty()) return 400;
  for (const platform::Value& record : batch->list()) {
    if (!record.isDict()) return 400;
  }

  const platform::Value& appKey = batch->list().front()["app_key"];
  for (const platform::Value& record : batch->list()) {
    // The first record's key is the reference, so a non-text key or any record naming another key
    // refuses the whole batch.
    if (!appKey.isText() || record["app_key"] != appKey) return 403;
  }
  std::string expected;
  // A key registered both ways is checked with HMAC, because box keys are looked up first.
  if (auto box = boxKeys_.find(appKey.text()); box != boxKeys_.end()) {
    expected = hmacMD5Hex(box->second, t + data + std::string(4, '\0'));
  } else if (auto secret = secrets_.find(appKey.text()); secret != secrets_.end()) {
    expected = md5Hex(t + data + secret->second);
  } else {
    return 403;
  }
  // expected is always 32 characters and sign was checked to be 32 long, so the comparison covers
  // both fully, in time that does not depend on where they differ.
  if (CRYPTO_memcmp(expected.data(), sign.data(), expected.size()) != 0) return 403;
  // records is filled only on success, and on refusal handle discards it.
  records = batch->list();
  return 200;
}

}  // namespace localsvc
