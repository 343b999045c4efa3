/*
 * Sends the drive's print requests synchronously. Each call builds a URLRequest: either a gateway
 * POST wrapping ACTION and PARA with the user's sid and uid, or the web API's gifts GET. It
 * enqueues the request and blocks on a semaphore until the answer arrives on the shared concurrent
 * callback queue or the timeout plus margin passes. Answers are narrowed step by step:
 * getGlimperaInfo yields DATA, queryGlimperaGiftsByHID uses its soranoId for the gifts list, and
 * bindGlimpera yields ERRNO. Every failure becomes nullopt or -1, and one process-wide timeout
 * setting serves all clients.
 */
#include "print/PXPrintClient.h"

#include <atomic>
#include <mutex>

#include "platform/core/dispatch.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Models/QMUserInfo.h"

using namespace platform;

namespace {

// The extra time the waiting caller gives the transport beyond the
// request's own limit before it gives up on the answer.
constexpr double kWaitMargin = 5;

// The setting is process-wide, so setRequestTimeout on any client changes every later request of
// every client; it starts at kRequestTimeout.
std::atomic<double>& timeoutSetting() {
  static std::atomic<double> seconds{PXPrintClient::kRequestTimeout};
  return seconds;
}

bool nonEmptyText(const Value* v) { return v && v->isText() && !v->text().empty(); }

}  // namespace

std::shared_ptr<PXPrintClient> PXPrintClient::sharedInstance() {
  // Allocated and never deleted, so the shared client outlives static destruction.
  static auto* client = new std::shared_ptr<PXPrintClient>(std::make_shared<PXPrintClient>());  // lives for the process
  return *client;
}

DispatchQueuePtr PXPrintClient::callbackQueue() {
  static auto* queue = new DispatchQueuePtr(DispatchQueue::concurrent("PXPrintClient.callbacks"));  // lives for the process
  return *queue;
}

PXPrintClient::PXPrintClient() : HTTPClient(std::string()) {
  auto answers = std::make_shared<JSONResponseSerializer>();
  // Adding text/plain lets JSON that is served as plain text be parsed rather than rejected.
  auto types = answers->acceptableContentTypes().value_or(std::set<std::string>{});
  types.insert("text/plain");
  answers->setAcceptableContentTypes(types);
  setResponseSerializer(answers);
  // Completions run on the concurrent queue, not on the caller's thread, which is what lets
  // sendSynchronousRequest block its caller while it waits.
  setCompletionQueue(callbackQueue());
}

void PXPrintClient::setRequestTimeout(double seconds) { timeoutSetting() = seconds; }
double PXPrintClient::requestTimeout() const { return timeoutSetting(); }

std::optional<URLRequest> PXPrintClient::build(const std::string& method, const std::string& url,
                                               const Value& parameters, bool json) {
  std::shared_ptr<HTTPRequestSerializer> serializer =
      json ? std::make_shared<JSONRequestSerializer>() : std::make_shared<HTTPRequestSerializer>();
  serializer->setTimeoutInterval(requestTimeout());
  auto request = serializer->requestWithMethod(method, url, parameters);
  if (request) request->timeoutInterval = requestTimeout();
  return request;
}

std::optional<URLRequest> PXPrintClient::postWithAction(const std::string& action, const Value& params) {
  auto& user = QMUserInfo::getInstance();
  Dict para{{"sid", Value(user.sessionID())}, {"uid", Value(user.userID())}};
  // Caller parameters are merged after the user's values, so a caller's sid or uid replaces them;
  // if either ends up missing or empty (for example, nobody signed in), no request is built.
  for (const auto& [key, value] : params.dict()) para[key] = value;
  if (!nonEmptyText(&para["sid"]) || !nonEmptyText(&para["uid"])) return std::nullopt;
  auto request = build("POST", QMEnvConfig::defaultConfig()->APIGatewayURL(),
                       Value(Dict{{"ACTION", Value(action)}, {"PARA", Value(std::move(para))}}), true);
  if (request) qm_add_gateway_host_header_if_need(*request);
  return request;
}

std::optional<URLRequest> PXPrintClient::createGetGlimperaInfoRequest() {
  return postWithAction("getGlimPeraInfoById", Value());
}

std::optional<URLRequest> PXPrintClient::createBindGlimperaRequest(const std::string& value) {
  // An empty id builds no request, and sendSynchronousRequest then returns nullopt without
  // touching the network.
  if (value.empty()) return std::nullopt;
  return postWithAction("bandGlimPera", Value(Dict{{"glimPeraId", Value(value)}}));
}

std::optional<URLRequest> PXPrintClient::createGLWGiftAPIRequest(const std::string& hid) {
  if (hid.empty()) return std::nullopt;
  auto request = build("GET", QMEnvConfig::defaultConfig()->webAPIURL() + kPXPrintGiftsPath,
                       Value(Dict{{"hid", Value(hid)}}), false);
  if (request) request->setValue("3", kPXPrintPlatformHeader);
  return request;
}

std::optional<Value> PXPrintClient::sendSynchronousRequest(const std::optional<URLRequest>& request) {
  if (!request) return std::nullopt;
  struct Holder {
    std::mutex mu;
    std::optional<Value> answer;
    Semaphore done;
  };
  // The holder is shared with the callbacks, so an answer that arrives after a timeout still
  // writes to live memory.
  auto holder = std::make_shared<Holder>();
  auto operation = operationWithRequest(
      *request,
      [holder](const HTTPRequestOperation::Ptr&, const Value& object) {
        {
          std::lock_guard lock(holder->mu);
          holder->answer = object;
        }
        holder->done.signal();
      },
      [holder](const HTTPRequestOperation::Ptr&, const Error&) {
        {
          std::lock_guard lock(holder->mu);
          // An error clears the answer, so a failed request returns nullopt just like a timeout.
          holder->answer.reset();
        }
        holder->done.signal();
      });
  enqueue(operation);
  // Waits the request's own timeout plus 5 s, so a 30 s setting waits 35 s; on expiry the
  // operation is cancelled and nullopt returned.
  if (!holder->done.wait(request->timeoutInterval + kWaitMargin)) {
    operation->cancel();
    return std::nullopt;
  }
  std::lock_guard lock(holder->mu);
  return holder->answer;
}

std::optional<Value> PXPrintClient::getGlimperaInfo() {
  auto answer = sendSynchronousRequest(createGetGlimperaInfoRequest());
  if (!answer) return std::nullopt;
  const Value* data = answer->find("DATA");
  if (!data || !data->isDict()) return std::nullopt;
  return *data;
}

std::optional<Value> PXPrintClient::queryGlimperaGiftsByHID() {
  auto info = getGlimperaInfo();
  if (!info) return std::nullopt;
  const Value* hid = info->find("soranoId");
  // A missing or empty soranoId ends the chain with nullopt before any gifts request is sent.
  if (!hid || hid->stringValue().empty()) return std::nullopt;
  auto answer = sendSynchronousRequest(createGLWGiftAPIRequest(hid->stringValue()));
  if (!answer) return std::nullopt;
  const Value* gifts = answer->find("gifts");
  // Only a list counts as gifts; a missing "gifts" or any other type gives nullopt.
  if (!gifts || !gifts->isList()) return std::nullopt;
  return *gifts;
}

long long PXPrintClient::bindGlimpera(const std::string& value) {
  auto answer = sendSynchronousRequest(createBindGlimperaRequest(value));
  if (!answer) return -1;
  const Value* errNo = answer->find("ERRNO");
  // ERRNO is accepted as a number or as non-empty text and converted with intValue; anything else
  // gives -1, as no answer does.
  if (!errNo || !(errNo->isNumber() || errNo->isText()) || (errNo->isText() && errNo->text().empty())) return -1;
  return errNo->intValue();
}
