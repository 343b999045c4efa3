// The print kit's three promotion calls (GLWPublisherTask, see GLWTask.h):
//
// - GLWPromotionsMappingTask: GET "/mobilesdk/keypromos" on the print
//   service's developer site, whose scheme and host (and port) are the
//   deployment setting "print_kit.developer_site"; not signed, no query.
//   The body is the XML mapping document, read for the task's `appKey`
//   (GLWPromotionsMapping); success "promotionsMappingSucceededWithData:"
//   with Value::object of the mapping, or a null value for an empty body.
//   A failed fetch gives the error read from a JSON error body, else the
//   fetch's error ("promotionsMappingFailedWithError:"). A setting that is
//   no URL with a host builds no request (kGLWErrorNoRequest).
// - GLWGrantPromotionsTask: PUT "/services/rest/v2/grantPromotion" against
//   the REST endpoint, the JSON text of `promotionsList` ({"promotions":
//   [ids]}) as body, signed by the authentication. No request (and a
//   failure) while nobody is signed in (login state 0), or without a
//   non-empty "promotions" list. Success "grantPromotionsSucceededWithData:"
//   with a list of Value::object of GLWGrantPromotions read from the
//   "entry" object's "promotion" array; "grantPromotionsFailedWithError:".
// - GLWAccountPromotionTask: GET "/services/rest/v2/accountPromotion",
//   signed; only with a user id in the login settings (else error 19). The
//   body is read as JSON; success "fetchAccountPromotionSucceededWithData:"
//   with a list of Value::object of GLWPromotion, one per element of
//   "entry" → "accountPromotion" in order, or a null value when that array
//   is missing; a body that is not JSON fails
//   ("fetchAccountPromotionFailedWithError:").
//
// Threads: made and started on any thread; the fetch and the delegate's
// calls on the main thread. Ownership: as every task (GLWTask.h). Failure:
// error values to the delegate.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "print/Networking/GLWTask.h"
#include "print/orders/GLWPromotion.h"

inline constexpr const char* kGLWPromotionsMappingPath = "/mobilesdk/keypromos";
inline constexpr const char* kGLWGrantPromotionPath = "/services/rest/v2/grantPromotion";
inline constexpr const char* kGLWAccountPromotionPath = "/services/rest/v2/accountPromotion";
inline constexpr const char* kGLWDeveloperSiteSetting = "print_kit.developer_site";

inline constexpr const char* kGLWPromotionsMappingSucceeded = "promotionsMappingSucceededWithData:";
inline constexpr const char* kGLWPromotionsMappingFailed = "promotionsMappingFailedWithError:";
inline constexpr const char* kGLWGrantPromotionsSucceeded = "grantPromotionsSucceededWithData:";
inline constexpr const char* kGLWGrantPromotionsFailed = "grantPromotionsFailedWithError:";
inline constexpr const char* kGLWFetchAccountPromotionSucceeded = "fetchAccountPromotionSucceededWithData:";
inline constexpr const char* kGLWFetchAccountPromotionFailed = "fetchAccountPromotionFailedWithError:";

class GLWPromotionsMappingTask : public GLWPublisherTask {
 public:
  GLWPromotionsMappingTask(std::shared_ptr<GLWAuthentication> auth, std::string appKey,
                           std::shared_ptr<GLWTaskDelegate> delegate);
  const std::string& appKey() const { return appKey_; }
  // The document's address from the deployment setting, or none.
  static std::optional<std::string> mappingURL();
  // The mapping a success carried (nullptr for none).
  static std::shared_ptr<GLWPromotionsMapping> mappingIn(const platform::Value& data);

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  void finished(const platform::Bytes& data, const platform::OptionalError& error) override;

 private:
  std::string appKey_;
};

class GLWGrantPromotionsTask : public GLWPublisherTask {
 public:
  GLWGrantPromotionsTask(std::shared_ptr<GLWAuthentication> auth, platform::Dict promotionsList,
                         std::shared_ptr<GLWTaskDelegate> delegate);
  const platform::Dict& promotionsList() const { return promotionsList_; }
  // {"promotions": ids}
  static platform::Dict listOf(const std::vector<std::string>& ids);
  static std::vector<std::shared_ptr<GLWGrantPromotions>> grantsIn(const platform::Value& data);

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  platform::Dict promotionsList_;
};

class GLWAccountPromotionTask : public GLWPublisherTask {
 public:
  GLWAccountPromotionTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWTaskDelegate> delegate);
  static std::vector<std::shared_ptr<GLWPromotion>> promotionsIn(const platform::Value& data);

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  void finished(const platform::Bytes& data, const platform::OptionalError& error) override;
};
