// ProtocolQueue: what the framework's clients share with the older action
// layer (ProtocolController, service/RPC/Protocol, which derives from it):
//   - the process-wide concurrent queue labelled "QM": the completion queue
//     of every operation of SoranoHTTPClient and of the older layer's HTTP
//     client, and the work queue of the older layer's flows;
//   - the cancelling of a client's operations by the action name they are
//     tagged with (operation user info "qmAction").
//
// Threads: any; the queue is made once (thread-safe) on the first call and
// kept for the whole run. Failure: none.
#pragma once

#include <optional>
#include <string>

#include "platform/core/dispatch.h"
#include "platform/http/http_client.h"

// The user-info key of an operation's action name.
inline constexpr const char* kQMActionKey = "qmAction";

class ProtocolQueue {
 public:
  static platform::DispatchQueuePtr get_custom_Q_NamedQM();

  // Cancels the client's unfinished operations of `method` (any when absent)
  // whose URL path is that of `url` (resolved against the client's base URL)
  // and whose action name is `action`.
  static void cancelOperationsOfAction(platform::HTTPClient& client, const std::optional<std::string>& method,
                                       const std::string& url, const std::string& action);
};
