// The partner application as the print service describes it
// ("appMrchInfoType"): its name and the merchandise items it may sell
// (GLWAppMrchInfo, "mrchInfoType": id, descriptions, fulfilment channels,
// retailers of "retailerType"); the lookups over the application info the
// kit controller holds (GLWAppInfoUtils); and GLWAppInfoTask, which reads it
// (GET "/services/rest/v2/appMrchInfo?glw_cobrand=<cobrand>", the cobrand
// taken from the authentication when the task is made and written as it
// stands; the application key is kept, not sent; success
// "appInfoSucceededWithData:" with Value::object of the GLWAppInfo, failure
// "appInfoFailedWithError:").
//
// Reading: the reply must be "appMrchInfoType" with an "appName" text, else
// error 21 (the description the reply). The "mrchInfo" list stops at its
// first element of the wrong kind and then gives no list at all
// (`appMrchInfoArray` absent) without an error; a retailer of the wrong kind
// likewise leaves its item's `retailers` absent. A merchandise id is kept as
// the JSON number it came as; lookups compare it with the asked id by value.
// "fulfillmentChannels" keeps its texts ("RETAIL_PICKUP", "MAIL_ORDER").
//
// Threads: models plain, no locks; the lookups and the task on the main
// thread (they read the controller). Ownership: shared models own their
// parts; the controller owns the stored application info. Failure: error
// values, never a throw for bad input.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "print/Networking/GLWTask.h"

class GLWAppRetailers {
 public:
  std::optional<std::string> retailerCode;
  std::optional<std::string> retailerName;
  static std::shared_ptr<GLWAppRetailers> appRetailersFromJSON(const platform::Value& json,
                                                               platform::OptionalError* error);
};

class GLWAppMrchInfo {
 public:
  platform::Value mrchId;  // the JSON number as received
  std::optional<std::string> mrchDescription;
  std::optional<std::string> shortDescription;  // "mrchShortDescription"
  std::optional<std::vector<std::string>> fulfillmentChannels;
  std::optional<std::vector<std::shared_ptr<GLWAppRetailers>>> retailers;

  bool hasChannel(const std::string& channel) const;
  // Whether `mrchId` is the number `id`.
  bool hasMrchId(std::int64_t id) const;
  static std::shared_ptr<GLWAppMrchInfo> appMrchInfoFromJSON(const platform::Value& json,
                                                             platform::OptionalError* error);
};

class GLWAppInfo {
 public:
  GLWAppInfo() = default;
  // Reads the raw "mrchInfo" list itself (absent at its first bad element).
  GLWAppInfo(std::optional<std::string> appName, const platform::Value& mrchInfo);

  std::optional<std::string> appName;
  std::optional<std::vector<std::shared_ptr<GLWAppMrchInfo>>> appMrchInfoArray;

  static std::shared_ptr<GLWAppInfo> appInfoFromJSON(const platform::Value& json, platform::OptionalError* error);
};

class GLWAppInfoUtils {
 public:
  // False while the controller does not show retail; else whether the first
  // listed item with the id offers "RETAIL_PICKUP". `error` is not read.
  static bool mrchHasPickup(std::int32_t mrchId, platform::OptionalError* error = nullptr);
  // Whether the first listed item with the id offers "MAIL_ORDER".
  static bool mrchHasMailOrder(std::int32_t mrchId, platform::OptionalError* error = nullptr);
  // The first listed item with the id; nullptr when none or no info is held.
  static std::shared_ptr<GLWAppMrchInfo> getMrchInfoForMrchId(std::int32_t mrchId);
};

inline constexpr const char* kGLWAppInfoSucceeded = "appInfoSucceededWithData:";
inline constexpr const char* kGLWAppInfoFailed = "appInfoFailedWithError:";

class GLWAppInfoTask : public GLWPublisherTask {
 public:
  GLWAppInfoTask(std::shared_ptr<GLWAuthentication> auth, std::optional<std::string> appKey,
                 std::shared_ptr<GLWTaskDelegate> delegate);
  const std::optional<std::string>& appKey() const { return appKey_; }
  const std::string& cobrand() const { return cobrand_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  std::optional<std::string> appKey_;
  std::string cobrand_;
};
