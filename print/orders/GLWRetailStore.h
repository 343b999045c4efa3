// Retail stores of the print service and the store locator.
// - GLWRetailStore ("retailStore") with its GLWStoreAddress
//   ("storeAddress"): the pick-up store an order carries, the controller's
//   current store and its cached form under "kRetailStore" (`toJSON`, read
//   back with `retailStoreFromJSON`). The booleans travel as the texts "true"
//   and "false" and are always written; only exactly "true" reads as true.
//   A store needs its address: without one, or with one of another kind,
//   the store is refused with that error. `storeLogoAsPng` and
//   `storeNameImage` are derived from `storeLogo` when read (its last path
//   component without extension, B: "B.png" and "retailer_logo_smry_B.png")
//   and never written. Lists are written only when not empty.
// - The locator: GLWStoreLocatorByOrderTask (GET "/services/rest/v2/
//   pickupLocation/@me/@self/<orderId>" with the query "address" or
//   "latlng" (latitude,longitude), "numberOfStores" and "glw_cobrand", every
//   value percent-escaped as a query value; the address wins over a
//   position) and GLWOrderLessStoreLocatorTask (PUT "/services/rest/v2/
//   pickupLocationByMrchId?glw_cobrand=<cobrand>" with the
//   "storeLocatorByUpcRequest" body; its keys are always written, null for
//   a value never set). Both answer a GLWStoreLocatorResponse
//   ("publisherOrderStores"), refused as a whole at the first store that
//   cannot be read. The response goes to the delegate as Value::object.
//
// Text fields given as anything but text read as absent; numbers are kept
// as the reply gave them (null when unset).
//
// Threads: models are plain values (one thread at a time); tasks start from
// any thread and report on the main thread. Ownership: shared models own
// their parts; tasks hold their request and delegate. Failure: error values
// (21 for a wrong kind), never a throw for bad input.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "print/Networking/GLWTask.h"
#include "print/orders/GLWMrchPrice.h"

// The per-user store's key of the user's chosen store.
inline constexpr const char* kGLWRetailStoreKey = "kRetailStore";

class GLWStoreAddress {
 public:
  std::optional<std::string> line1, line2, line3, city, phoneNumber, state, zipCode;
  platform::Value distanceFromSource;  // a number; null when unset

  platform::Dict toJSON() const;
  static std::shared_ptr<GLWStoreAddress> storeAddressFromJSON(const platform::Value& json,
                                                               platform::OptionalError* error);
  std::string description() const;
};

class GLWRetailStore {
 public:
  std::optional<std::string> name, retailer, pickupTime, storeId, latitude, longitude, storeLogo,
      selectedDeliveryMethod, supportedPaperFinish, selectedPaperFinish, nonSupportedProductsMsg,
      supportedProductsMsg;
  std::shared_ptr<GLWStoreAddress> address;
  platform::List paperFinishOrders;
  std::vector<std::string> storeHours;
  platform::List nonSupportedOrderTypes;
  bool status = false;
  bool pickupAllOrders = false;
  bool isCardRequired = false;
  // Derived from `storeLogo` by the reader.
  std::optional<std::string> storeLogoAsPng, storeNameImage;

  // "Walgreens" for the retailer "WALGREENS" in any letter case, else the name.
  std::optional<std::string> genDisplayName() const;
  platform::Dict toJSON() const;
  static std::shared_ptr<GLWRetailStore> retailStoreFromJSON(const platform::Value& json,
                                                             platform::OptionalError* error);
  std::string description() const;
};

class GLWStoreLocatorResponse {
 public:
  platform::Value retailers;  // as the reply gave it
  std::vector<std::shared_ptr<GLWRetailStore>> retailStores;
  platform::Value numberOfStores;
  static std::shared_ptr<GLWStoreLocatorResponse> storeLocatorResponseFromJSON(const platform::Value& json,
                                                                               platform::OptionalError* error);
  std::string description() const;
};

class GLWStoreLocatorRequest {
 public:
  GLWStoreLocatorRequest() = default;
  GLWStoreLocatorRequest(std::string latitude, std::string longitude, platform::Value stores)
      : latitude(std::move(latitude)), longitude(std::move(longitude)), numberOfStores(std::move(stores)) {}
  GLWStoreLocatorRequest(std::string address, platform::Value stores)
      : address(std::move(address)), numberOfStores(std::move(stores)) {}
  virtual ~GLWStoreLocatorRequest() = default;
  std::optional<std::string> latitude, longitude, address;
  platform::Value numberOfStores;
};

class GLWStoreLocatorByOrderRequest : public GLWStoreLocatorRequest {
 public:
  GLWStoreLocatorByOrderRequest(std::string latitude, std::string longitude, platform::Value stores,
                                std::string orderId)
      : GLWStoreLocatorRequest(std::move(latitude), std::move(longitude), std::move(stores)),
        orderId(std::move(orderId)) {}
  GLWStoreLocatorByOrderRequest(std::string address, platform::Value stores, std::string orderId)
      : GLWStoreLocatorRequest(std::move(address), std::move(stores)), orderId(std::move(orderId)) {}
  std::optional<std::string> orderId;
};

class GLWOrderlessStoreLocatorRequest : public GLWStoreLocatorRequest {
 public:
  GLWOrderlessStoreLocatorRequest(std::string latitude, std::string longitude, platform::Value stores,
                                  platform::Value orderSize, std::vector<std::shared_ptr<GLWMrchQuantity>> mrch)
      : GLWStoreLocatorRequest(std::move(latitude), std::move(longitude), std::move(stores)),
        mrchArray(std::move(mrch)), orderImagesSize(std::move(orderSize)) {}
  GLWOrderlessStoreLocatorRequest(std::string address, platform::Value stores, platform::Value orderSize,
                                  std::vector<std::shared_ptr<GLWMrchQuantity>> mrch)
      : GLWStoreLocatorRequest(std::move(address), std::move(stores)), mrchArray(std::move(mrch)),
        orderImagesSize(std::move(orderSize)) {}
  std::vector<std::shared_ptr<GLWMrchQuantity>> mrchArray;
  platform::Value orderImagesSize;
  platform::Dict toJSON() const;
};

inline constexpr const char* kGLWStoreLocatorSucceeded = "storeLocatorSucceededWithData:";
inline constexpr const char* kGLWStoreLocatorFailed = "storeLocatorFailedWithError:";
inline constexpr const char* kGLWPickupLocationPath = "/services/rest/v2/pickupLocation/@me/@self";
inline constexpr const char* kGLWPickupLocationByMrchIdPath = "/services/rest/v2/pickupLocationByMrchId";

class GLWStoreLocatorTask : public GLWPublisherTask {
 public:
  GLWStoreLocatorTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWTaskDelegate> delegate);

 protected:
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;
};

class GLWStoreLocatorByOrderTask : public GLWStoreLocatorTask {
 public:
  GLWStoreLocatorByOrderTask(std::shared_ptr<GLWAuthentication> auth,
                             std::shared_ptr<GLWStoreLocatorByOrderRequest> request,
                             std::shared_ptr<GLWTaskDelegate> delegate);
  const std::shared_ptr<GLWStoreLocatorByOrderRequest>& request() const { return request_; }
  const std::string& cobrand() const { return cobrand_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;

 private:
  std::shared_ptr<GLWStoreLocatorByOrderRequest> request_;
  std::string cobrand_;
};

class GLWOrderLessStoreLocatorTask : public GLWStoreLocatorTask {
 public:
  GLWOrderLessStoreLocatorTask(std::shared_ptr<GLWAuthentication> auth,
                               std::shared_ptr<GLWOrderlessStoreLocatorRequest> request,
                               std::shared_ptr<GLWTaskDelegate> delegate);
  const std::shared_ptr<GLWOrderlessStoreLocatorRequest>& request() const { return request_; }
  const std::string& cobrand() const { return cobrand_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;

 private:
  std::shared_ptr<GLWOrderlessStoreLocatorRequest> request_;
  std::string cobrand_;
};
