// PrintAccountDataService: the part of the photo-printing service's open API
// that holds an account's promotions, its application data and its orders,
// beside PrintService (testing/print_service.h), whose access tokens it
// accepts:
//   - PUT "/services/rest/v2/grantPromotion": the body is a JSON array of
//     promotion codes, kept in the order sent (`grants`); answers
//     {"entry": {"promotion": [{"code": ...}, ...]}};
//   - GET "/services/rest/v2/accountPromotion": answers
//     {"entry": {"accountPromotion": <the list set>}} (no list: {"entry": {}});
//   - GET "/services/rest/v2/appData/@me/@self/@app": the partner
//     application's data of the account: {"entry": {<order id>: <record>}}
//     for the processing-order records set (`setProcessingOrders`);
//   - PUT "/services/rest/v2/order/@me/@self/<order id>": an order saved
//     (`saves`: the id from the path and the JSON body); answers
//     {"entry": <the body>}.
// Each checks "Authorization: OAuth <token>" against the tokens the print
// service issued and has not yet seen expire (else 401 "invalid_token"), and
// that a PUT's body is JSON of the expected kind (else 400 "INVALID_INPUT").
//
// Threads: every call from any thread (one lock); handlers run on the
// server's threads. Failure: the error answers above.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "testing/local_service.h"
#include "testing/print_service.h"

namespace localsvc {

class PrintAccountDataService : public Service {
 public:
  struct Save {
    std::string orderId;  // from the path
    platform::Dict body;
  };

  explicit PrintAccountDataService(std::shared_ptr<PrintService> print) : print_(std::move(print)) {}

  std::string name() const override { return "print-account-data"; }
  void install(LocalService& host) override;

  void setAccountPromotions(platform::Value promotions);
  void setProcessingOrders(platform::List records);
  std::vector<std::vector<std::string>> grants() const;
  std::vector<Save> saves() const;

 private:
  bool authorised(const httplib::Request& req, httplib::Response& res) const;

  std::shared_ptr<PrintService> print_;
  mutable std::mutex mu_;
  platform::Value promotions_;
  platform::List processingOrders_;
  std::vector<std::vector<std::string>> grants_;
  std::vector<Save> saves_;
};

}  // namespace localsvc
