/*
 * Lazily builds a concurrent queue labelled "QM", and cancels a client's operations that match a
 * method, a URL path and the action name stored under kQMActionKey.
 */
#include "service/XRFramework/SoranoClient/ProtocolQueue.h"

platform::DispatchQueuePtr ProtocolQueue::get_custom_Q_NamedQM() {
  static const platform::DispatchQueuePtr queue = platform::DispatchQueue::concurrent("QM");
  return queue;
}

void ProtocolQueue::cancelOperationsOfAction(platform::HTTPClient& client, const std::optional<std::string>& method,
                                             const std::string& url, const std::string& action) {
  // Only paths are compared, so host, query and fragment differences never stop a match.
  const std::string wantedPath = platform::parseURL(client.absoluteURL(url)).path;
  for (const auto& op : client.operations()) {
    const platform::URLRequest request = op->request();
    if (method && *method != request.method) continue;
    if (platform::parseURL(request.url).path != wantedPath) continue;
    const platform::Value info = op->userInfo();
    const platform::Value* tag = info.find(kQMActionKey);
    if (!tag || !tag->isText() || tag->text() != action) continue;
    op->cancel();
  }
}
