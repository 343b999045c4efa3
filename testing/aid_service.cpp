/*
 * Serves the device-id endpoint. handle() checks the app prefix, then the request token against
 * tokenFor(), then the fixed type, the device id and the body, and only after that looks up or
 * creates the aid kept for the app and device pair under mu_. Error and success bodies are built
 * as JSON text by concatenation, with every value a string.
 */
#include "testing/aid_service.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "testing/digest.h"

namespace localsvc {
namespace {

void refuse(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(R"({"isError":"true","status":")" + std::to_string(status) + R"(","message":")" + message + "\"}",
                  "application/json");
}

std::string newAid() {
  // 16 random bytes become 32 lower-case hexadecimal digits through lowerHex.
  unsigned char bytes[16];
  RAND_bytes(bytes, sizeof bytes);
  return lowerHex(bytes, sizeof bytes);
}

}  // namespace

AidService::AidService(std::string tokenConstant) : tokenConstant_(std::move(tokenConstant)) {}

void AidService::install(LocalService& host) {
  host.route("POST", "/([^/]+)/get_aid/", [this](const httplib::Request& req, httplib::Response& res) {
    handle(req, res);
  });
}

std::string AidService::aidFor(const std::string& appName, const std::string& deviceId) const {
  std::lock_guard lock(mu_);
  auto it = aids_.find({appName, deviceId});
  return it == aids_.end() ? std::string() : it->second;
}

std::string AidService::tokenFor(const std::string& appName) const {
  // Strips the prefix by its length: "stepwatch_com_plimbo_photos" hashes the constant followed by
  // "com_plimbo_photos". handle() checks the prefix before calling this.
  return md5Hex(tokenConstant_ + appName.substr(std::string_view(kAidAppPrefix).size()));
}

void AidService::handle(const httplib::Request& req, httplib::Response& res) {
  const std::string app = req.matches[1].str();
  if (!app.starts_with(kAidAppPrefix)) return refuse(res, 404, "unknown app");
  const std::string expected = tokenFor(app);
  const std::string token = req.get_param_value("auth[token]");
  // The lengths are compared first because CRYPTO_memcmp needs equal-length buffers; its
  // comparison time does not depend on where the bytes differ.
  if (token.size() != expected.size() || CRYPTO_memcmp(token.data(), expected.data(), expected.size()) != 0) {
    return refuse(res, 401, "token refused");
  }
  const std::string deviceId = req.get_param_value("id");
  if (req.get_param_value("type") != "qkdid" || deviceId.empty() || req.body != "type=focus-c") {
    return refuse(res, 400, "bad request");
  }
  const std::string held = req.get_param_value("aid");
  std::string aid;
  const char* action;
  {
    std::lock_guard lock(mu_);
    // operator[] adds an empty entry for a new pair and then fills it, so an empty kept value
    // means no aid yet.
    std::string& kept = aids_[{app, deviceId}];
    if (kept.empty()) {
      kept = newAid();
      action = "new";
    } else {
      // Only a new pair answers "new"; any held value other than the kept one, including an empty
      // one, answers "changed".
      action = held == kept ? "same" : "changed";
    }
    aid = kept;
  }
  res.set_content(R"({"isError":"false","status":"200","data":{"aid":")" + aid + R"(","action":")" + action + "\"}}",
                  "application/json");
}

}  // namespace localsvc
