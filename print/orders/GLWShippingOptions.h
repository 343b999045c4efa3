// The shipping methods the print service offers for a product, and the ones
// the checkout may offer for the chosen address:
// - GLWShippingOptions ("shippingOptions"): the whole answer; its
//   GLWShippingOptionsShippingMrch ("shippingMrch") per merchandise id, each
//   with its methods GLWShippingOptionsMrchShippingOptions
//   ("mrchShippingOption": a code, the service's text and a price rule of
//   GLWTagValuePrice).
// - GLWShippingOptionsTask: GET "/services/rest/v2/shippingOptions?locale=
//   <locale>&shippingMrchIds=<ids>" with both values put in as they stand
//   (no escaping), against the REST endpoint, signed by the authentication;
//   it needs no signed-in user ("shippingOptionsSucceededWithData:" /
//   "shippingOptionsFailedWithError:", the model as Value::object).
// - GLWShippingOptionsWrapper: builds that task for the current project's
//   merchandise id and the kit's locale (the caller starts it), keeps a
//   success as the controller's `shippingOptions` and tells its delegate:
//   the options when it offers that, else the summary (merchandise id as
//   decimal text to its codes in order) when it offers that; a failure
//   passes the error on and leaves the cache as it was.
// - GLWShippingOptionUtils: the cached merchant of an id, and the methods
//   to offer for the current project and order address: every method but
//   "UIN", "CDN" and "COD" (for merchandise 16472 only "ASD"); for a
//   foreign address only "CDN" when the address is in "CA" and the product
//   has it, else only "UIN" when it has it, else none.
//
// Reading: the answer must be "shippingOptions" (else error 21 and no
// options). A merchant or method element of another kind is skipped and
// sets error 21 while the rest is read; "FFC" methods are dropped. An error
// once set stays set: the task then reports only the error. An absent or
// non-list array reads as no list.
//
// Threads: main thread (tasks report there; the cache lives there).
// Ownership: shared models; the task holds the wrapper, the wrapper holds
// its delegate strongly until the task ends. Failure: error values, never
// a throw for bad input; a task made without authentication throws
// GLWException (misuse).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "print/Networking/GLWTask.h"
#include "print/orders/GLWMrchPrice.h"

inline constexpr const char* kGLWShippingOptionsPath = "/services/rest/v2/shippingOptions";
inline constexpr const char* kGLWShippingOptionsSucceeded = "shippingOptionsSucceededWithData:";
inline constexpr const char* kGLWShippingOptionsFailed = "shippingOptionsFailedWithError:";
// The merchandise whose only domestic method is two-day shipping.
inline constexpr std::int64_t kGLWTwoDayOnlyMrchId = 16472;

class GLWShippingOptionsMrchShippingOptions {
 public:
  GLWShippingOptionsMrchShippingOptions() = default;
  GLWShippingOptionsMrchShippingOptions(std::optional<std::string> shippingCode, std::optional<std::string> description,
                                        std::shared_ptr<GLWTagValuePrice> shippingPrices)
      : shippingCode(std::move(shippingCode)), description(std::move(description)),
        shippingPrices(std::move(shippingPrices)) {}
  std::optional<std::string> shippingCode;
  std::optional<std::string> description;
  std::shared_ptr<GLWTagValuePrice> shippingPrices;

  // The methods of a JSON array (nothing for no array).
  static std::optional<std::vector<std::shared_ptr<GLWShippingOptionsMrchShippingOptions>>> mrchShippingOptionsFromJson(
      const platform::Value& json, platform::OptionalError* error);
};

class GLWShippingOptionsShippingMrch {
 public:
  GLWShippingOptionsShippingMrch() = default;
  GLWShippingOptionsShippingMrch(platform::Value mrchId,
                                 std::optional<std::vector<std::shared_ptr<GLWShippingOptionsMrchShippingOptions>>> options)
      : mrchId(std::move(mrchId)), mrchIdShippingOptions(std::move(options)) {}
  platform::Value mrchId;  // as received
  std::optional<std::vector<std::shared_ptr<GLWShippingOptionsMrchShippingOptions>>> mrchIdShippingOptions;

  // The merchants of a JSON array (nothing for no array).
  static std::optional<std::vector<std::shared_ptr<GLWShippingOptionsShippingMrch>>> shippingMrchFromJson(
      const platform::Value& json, platform::OptionalError* error);
};

class GLWShippingOptions {
 public:
  GLWShippingOptions() = default;
  GLWShippingOptions(std::optional<std::string> currencyCode, std::optional<std::string> locale,
                     platform::Value invalidMrchIds,
                     std::optional<std::vector<std::shared_ptr<GLWShippingOptionsShippingMrch>>> shippingMrchIds)
      : currencyCode(std::move(currencyCode)), locale(std::move(locale)), invalidMrchIds(std::move(invalidMrchIds)),
        shippingMrchIds(std::move(shippingMrchIds)) {}
  std::optional<std::string> currencyCode;
  std::optional<std::string> locale;
  platform::Value invalidMrchIds;  // as received
  std::optional<std::vector<std::shared_ptr<GLWShippingOptionsShippingMrch>>> shippingMrchIds;

  // Nothing (and error 21) for a value that is not "shippingOptions".
  static std::shared_ptr<GLWShippingOptions> shippingOptionsFromJson(const platform::Value& json,
                                                                     platform::OptionalError* error);
};

class GLWShippingOptionsTask : public GLWPublisherTask {
 public:
  GLWShippingOptionsTask(std::shared_ptr<GLWAuthentication> auth, std::string mrchInfoList, std::string locale,
                         std::shared_ptr<GLWTaskDelegate> delegate);
  const std::string& commaSeparatedMrchInfoList() const { return mrchInfoList_; }
  const std::string& locale() const { return locale_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  std::string mrchInfoList_;
  std::string locale_;
};

// Merchandise id (decimal text) to its shipping codes, in the service's order.
using GLWShippingOptionsSummary = std::map<std::string, std::vector<std::string>>;

class GLWShippingOptionsWrapperDelegate {
 public:
  virtual ~GLWShippingOptionsWrapperDelegate() = default;
  virtual void shippingOptionsWrapperFailedWithError(const platform::Error& error) = 0;
  // Optional: offered when the `respondsTo...` answers true.
  virtual bool respondsToShippingOptionsWrapperSucceededWithData() const { return false; }
  virtual void shippingOptionsWrapperSucceededWithData(const std::shared_ptr<GLWShippingOptions>& options) {}
  virtual bool respondsToShippingOptionsWrapperSucceededWithOptions() const { return false; }
  virtual void shippingOptionsWrapperSucceededWithOptions(const GLWShippingOptionsSummary& summary) {}
};

class GLWShippingOptionsWrapper : public GLWTaskDelegate,
                                  public std::enable_shared_from_this<GLWShippingOptionsWrapper> {
 public:
  // `mrchIdsStr` from the controller's current project (empty without one).
  GLWShippingOptionsWrapper();
  explicit GLWShippingOptionsWrapper(std::shared_ptr<GLWShippingOptionsWrapperDelegate> delegate);

  std::string mrchIdsStr;
  std::shared_ptr<GLWShippingOptionsWrapperDelegate> delegate;

  // A task of the controller's authentication and locale; not started.
  std::shared_ptr<GLWShippingOptionsTask> buildShippingOptionTask();
  static GLWShippingOptionsSummary shippingOptionsDataToDictionary(const GLWShippingOptions& options);

  void shippingOptionsSucceededWithData(const std::shared_ptr<GLWShippingOptions>& options);
  void shippingOptionsFailedWithError(const platform::Error& error);

  // GLWTaskDelegate
  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;
};

class GLWShippingOptionUtils {
 public:
  // The first cached merchant whose id, as an integer, is `mrchId`.
  static std::shared_ptr<GLWShippingOptionsShippingMrch> getShippingOptionsForMrch(std::int64_t mrchId);
  // The methods to offer for the current project and order address.
  static std::vector<std::shared_ptr<GLWShippingOptionsMrchShippingOptions>> getShippingOptionsArray();
};
