// Processing records: a placed order that is not yet confirmed or cancelled
// kept in the print service's per-application data of the account
// ("/services/rest/v2/appData/@me/@self/@app"), so it can be offered again
// after a restart; and two small helpers of the order's end (the voiding of
// orders cached at start, the estimated delivery date).
//
// - A record (the controller's `getCurrentOrderDict`) is stored as the
//   members "<orderId>ProcessingOrderSegmentedNumber" = N and
//   "<orderId>ProcessingOrder<i>" (i = 0 ... N-1), each a segment of the
//   record's JSON text of at most 3000 UTF-16 units; a segment never ends
//   between the two units of a surrogate pair (it holds 2999 then), so N is
//   the number of segments actually cut (ceil(L / 3000) as an exact
//   integer when no pair sits on a boundary). `segmentRecordText` and
//   `recordsFromAppData` are the pure halves (the benchmark uses them).
// - Before a record leaves the device its secrets are taken out
//   (`recordForService`): the client secret, tokens and the keychain
//   reference of its authentication, and the card number, CVV, issue data
//   and expiry of its payment infos.
// - Read back: per count member the segments are joined; the joined text is
//   parsed as it stands, and only when that fails the historic escapes
//   (`{\"`, `\":`, ...) are undone, each in one pass over the text, and it
//   is parsed again. What is read is bounded as it was written: a count of
//   1 to 1000, each segment at most 3000 units. A record that still fails,
//   is not an object, lacks a text "orderId", misses a segment or has a
//   longer one is dropped (logged). Each record gets "segmentedNumber" = N;
//   the list is sorted newest "orderPlacedDate" first.
// - GLWSaveProcessingOrderTask: PUT of the members; the count goes first to
//   a delegate that answers `setSegmentedNumber:`. GLWGetProcessingOrdersTask:
//   GET, a list of records. GLWDeleteProcessingOrderTask: DELETE with
//   "?fields=" and the members' names, comma-separated (nothing sent
//   without an order id, error 31). All three fail with error 19 and send
//   nothing without a signed-in user.
// - GLWCancelOrdersInCacheDelegate: the answer of a void of an order of the
//   defaults list "kGLWProcessingCoinloOrders": success removes its entry and
//   presents "Order %@ cancelled successfully! Costs will be returned to your
//   coinlo account!", failure presents "Order %@ cancelled unsuccessfully!".
// - `GLWOrderNumber(orderId)`: the third "_" field of an order id, or the
//   whole id when it has fewer fields.
// - GLWShipmentReceiveWrapper: now plus 4 (ASD), 3 (AOE), 16 (UIN), 7 (UFC)
//   or 9 days, in the locale's order of "MM/dd/yyyy".
//
// Threads: tasks start from any thread and report on the main thread; the
// helpers are pure and run on any thread. Ownership: tasks hold their
// delegate until they report. Failure: errors to the delegate; bad records
// are dropped, never fatal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "print/Networking/GLWTask.h"
#include "print/orders/GLWOrderTasks.h"

inline constexpr const char* kGLWAppDataPath = "/services/rest/v2/appData/@me/@self/@app";
inline constexpr const char* kGLWSegmentedNumberSuffix = "ProcessingOrderSegmentedNumber";
inline constexpr const char* kGLWSegmentInfix = "ProcessingOrder";
inline constexpr std::size_t kGLWSegmentUnits = 3000;
inline constexpr const char* kGLWProcessingCoinloOrdersKey = "kGLWProcessingCoinloOrders";

inline constexpr const char* kGLWSaveProcessingOrderSucceeded = "saveProcessingOrderSucceededWithData:";
inline constexpr const char* kGLWSaveProcessingOrderFailed = "saveProcessingOrderFailedWithError:";
inline constexpr const char* kGLWGetProcessingOrdersSucceeded = "getProcessingOrdersSucceededWithData:";
inline constexpr const char* kGLWGetProcessingOrdersFailed = "getProcessingOrdersFailedWithError:";
inline constexpr const char* kGLWDeleteProcessingOrderSucceeded = "deleteProcessingOrderSucceededWithData:";
inline constexpr const char* kGLWDeleteProcessingOrderFailed = "deleteProcessingOrderFailedWithError:";
inline constexpr const char* kGLWSetSegmentedNumber = "setSegmentedNumber:";

// The order number shown to people.
std::string GLWOrderNumber(const std::string& orderId);
// A localised text with its conversions ("%@", "%d", "%.2f", ...) replaced,
// in order, by the texts given (already formatted); a conversion without a
// text is left out. Never reads more than it was given.
std::string GLWFillFormat(const std::string& format, const std::vector<std::string>& texts);

// The record as it may leave the device (secrets and card fields removed).
platform::Dict GLWProcessingRecordForService(const platform::Dict& record);
// The segments of a record's JSON text (UTF-16 units, pairs kept whole).
std::vector<std::string> GLWSegmentRecordText(const std::string& text);
// The members of one record: the count and the segments.
platform::Dict GLWProcessingRecordMembers(const std::string& orderId, const std::vector<std::string>& segments);
// The records of the application data, newest first.
platform::List GLWRecordsFromAppData(const platform::Value& appData);

class GLWSaveProcessingOrderTask : public GLWPublisherTask {
 public:
  GLWSaveProcessingOrderTask(std::shared_ptr<GLWAuthentication> auth, platform::Dict order,
                             std::shared_ptr<GLWTaskDelegate> delegate);
  const platform::Dict& orderDict() const { return orderDict_; }
  // The number of segments of the last request built (0 before).
  std::int32_t segmentedNumber() const { return segmentedNumber_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  platform::Dict orderDict_;
  std::int32_t segmentedNumber_ = 0;
};

class GLWGetProcessingOrdersTask : public GLWPublisherTask {
 public:
  GLWGetProcessingOrdersTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWTaskDelegate> delegate);

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;
};

class GLWDeleteProcessingOrderTask : public GLWPublisherTask {
 public:
  GLWDeleteProcessingOrderTask(std::shared_ptr<GLWAuthentication> auth, std::string orderId,
                               std::int32_t segmentedNumber, std::shared_ptr<GLWTaskDelegate> delegate);
  const std::string& orderId() const { return orderId_; }
  std::int32_t segmentedNumber() const { return segmentedNumber_; }
  // The query's value: the count member and the segments, comma-separated.
  std::string fields() const;

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  std::string orderId_;
  std::int32_t segmentedNumber_;
};

// The answer of the void of one cached payment-service order.
class GLWCancelOrdersInCacheDelegate : public GLWTaskDelegate {
 public:
  std::string orderId;
  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;
  void saveOrderSucceededWithData();
  void saveOrderFailedWithError();
};

class GLWShipmentReceiveWrapper {
 public:
  static std::string getEstimatedDeliveryDateStrForShippingType(const std::string& code);
  static std::string getEstimatedDeliveryDateStrForShippingTypeDateOnly(const std::string& code) {
    return getEstimatedDeliveryDateStrForShippingType(code);
  }
  // The days added for a shipping code.
  static int daysForShippingType(const std::string& code);
};
