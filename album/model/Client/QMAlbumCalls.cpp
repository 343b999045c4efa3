/*
 * Sends one album action through the shared RPC client and turns the reply into either data or an
 * error for then. Each failure is logged under the "album" category with the action name and the
 * error code.
 */
#include "album/model/Client/QMAlbumCalls.h"

#include "album/model/Client/QMPictureClient.h"
#include "platform/core/log.h"
#include "service/RPC/QMRPCClient.h"

namespace {
constexpr platform::LogCategory kLog{"album"};
}  // namespace

void invokeAlbumAction(const std::string& action, const platform::Value& params,
                       const std::optional<std::string>& notification, QMAlbumActionAnswer then) {
  QMRPCCallOptions options;
  options.notificationName = notification;
  QMRPCClient::sharedClient()->invokeAction(
      action, params, options,
      [action, then = std::move(then)](const XRAPIResponsePtr& response, bool, const platform::Value&) {
        // A missing response is read as null JSON, so the same success test and error decoding
        // apply to it.
        const platform::Value& json = response ? response->json() : platform::nullValue();
        if (QMPictureClient::isResultOK(json)) {
          // On success then gets only the "DATA" member, not the whole reply.
          if (then) then(json["DATA"], std::nullopt);
          return;
        }
        platform::Error error = QMPictureClient::picHttpErrorOf(json);
        platform::logWarning(kLog, "\"" + action + "\" failed: " + std::to_string(error.code));
        // then may be empty; the warning is logged either way.
        if (then) then(platform::nullValue(), error);
      });
}
