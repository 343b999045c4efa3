// PrintAccountService: the drive's side of the print account, on the local
// service: the gateway actions "getGlimPeraInfoById" and "bandGlimPera" (on
// the gateway's "/apple1", with its session check) and the web API's gifts
// query "GET /api/v1/gifts?hid=<id>".
//
//   - "getGlimPeraInfoById" answers DATA {"soranoId": the user's id at the
//     account service, "glimPeraId": the print account bound to the user}
//     with each field only when the service knows it (`setSoranoId`,
//     `bind`).
//   - "bandGlimPera" takes "glimPeraId" (a text, else ERRNO "10003"); a value
//     already bound to another drive user answers ERRNO "32001", else the
//     value becomes the user's (replacing an earlier one) and the answer is
//     ERRNO "0".
//   - "/api/v1/gifts" needs the header "X-Plimbo-Platform: 3" and a "hid"
//     (else 400); it answers {"gifts": [{"code": ...}, ...]} with the codes
//     given to that id (`setGifts`), an empty list for an unknown id.
// Tests script other answers through the gateway (`scriptErrno`) and the
// host (`LocalService::script` on "/apple1" or "/api/v1/gifts").
//
// Threads: every call from any thread (one lock); handlers run on the
// server's workers. Failure: as above; nothing else.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/gateway_service.h"
#include "testing/local_service.h"

namespace localsvc {

class PrintAccountService : public Service {
 public:
  explicit PrintAccountService(std::shared_ptr<GatewayService> gateway);

  std::string name() const override { return "print-account"; }
  void install(LocalService& host) override;

  void setSoranoId(const std::string& uid, const std::string& soranoId);
  // Binds the print account `glimPeraId` to the drive user `uid`.
  void bind(const std::string& uid, const std::string& glimPeraId);
  std::optional<std::string> boundTo(const std::string& uid) const;
  void setGifts(const std::string& soranoId, std::vector<std::string> codes);
  // Forgets every id, binding and gift.
  void reset();

 private:
  std::shared_ptr<GatewayService> gateway_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> soranoIds_;  // drive uid → account-service id
  std::map<std::string, std::string> bound_;      // drive uid → print account
  std::map<std::string, std::vector<std::string>> gifts_;
};

}  // namespace localsvc
