/*
 * Runs one gateway request off the caller's thread. `start` queues `run`, which builds the body
 * from whichever block was given, registers the entity under its action and sends it. The answer
 * or failure goes through `finish` to the analysis block, and then the entity leaves the table.
 * Mutable fields live in the guarded state. The cancelled and async flags are atomics, read
 * without that lock.
 */
#include "service/RPC/Protocol/ProtocolEntity.h"

#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/HTTP/QMHTTPClient.h"
#include "service/Models/LoginParser.h"
#include "service/RPC/Protocol/ProtocolController.h"

ProtocolEntity::ProtocolEntity(CombineDataBlock combine, SimpleCombineDataBlock simple, AnalysisDataBlock analysis)
    : combine_(std::move(combine)), simple_(std::move(simple)) {
  // Both fields are set in one locked step, so a getter on another thread never sees the URL
  // without the analysis block.
  auto state = state_.lock();
  state->protocol = QMEnvConfig::defaultConfig()->APIGatewayURL();
  state->analysis = std::move(analysis);
}

std::shared_ptr<ProtocolEntity> ProtocolEntity::initWithCombineDataBlock(CombineDataBlock combine,
                                                                         AnalysisDataBlock analysis) {
  // The simple block is null, so `run` always takes the combine branch for entities made here.
  return std::make_shared<ProtocolEntity>(std::move(combine), nullptr, std::move(analysis));
}

std::shared_ptr<ProtocolEntity> ProtocolEntity::initWithSimpleConbineDataBlock(SimpleCombineDataBlock combine,
                                                                               AnalysisDataBlock analysis) {
  return std::make_shared<ProtocolEntity>(nullptr, std::move(combine), std::move(analysis));
}

void ProtocolEntity::addProtocol(const std::shared_ptr<ProtocolEntity>& entity, const std::string& action) {
  // An async entity is never registered, so its matching `removeProtocol` is skipped as well.
  if (!isAsync()) ProtocolController::getInstance().enterProtocol(entity, action);
}

void ProtocolEntity::removeProtocol(const std::string& action) {
  // Passing `this` lets the controller compare the entry with the caller before erasing it.
  if (!isAsync()) ProtocolController::getInstance().leaveProtocol(action, this);
}

void ProtocolEntity::leaveTable() {
  // Does nothing when no action was ever set, for example a simple-block entity whose creator
  // never called `set_action`.
  if (auto action = _action()) removeProtocol(*action);
}

void ProtocolEntity::start() {
  // The captured shared pointer keeps the entity alive until `run` returns, even if the creator
  // has dropped its own reference.
  ProtocolController::get_custom_Q_NamedQM()->async([self = shared_from_this()] { self->run(); });
}

void ProtocolEntity::run() {
  std::optional<platform::Value> body;
  if (combine_) {
    // The parser is stored even when it has no data entity, so `requestData` shows what the block
    // built.
    std::shared_ptr<BaseParser> parser = combine_();
    state_.lock()->requestData = parser;
    if (parser && parser->dataEntity) {
      set_action(parser->dataEntity->action());
      body = parser->encode(parser->dataEntity, nullptr);
    }
  } else if (simple_) {
    platform::Value value = simple_();
    if (!value.isNull()) body = std::move(value);
  }

  const Text action = _action();
  // Registration comes before the cancellation check, so the `leaveTable` below always has this
  // entity's entry to remove.
  if (action) addProtocol(shared_from_this(), *action);
  if (isCancelled() || !body) {
    leaveTable();
    return;
  }

  // Only the exact text "POST" selects POST; any other method, "post" included, is sent as a GET.
  const bool post = method() == "POST";
  auto self = shared_from_this();
  auto success = [self, post](const platform::HTTPRequestOperation::Ptr& op, const platform::Value& object) {
    self->didAnswer(post, op, object);
  };
  auto failure = [self](const platform::HTTPRequestOperation::Ptr&, const platform::Error&) { self->didFail(); };
  auto client = QMHTTPClient::defaultClient();
  if (post) {
    client->postPath(protocol(), *body, std::move(success), std::move(failure), action);
  } else {
    client->getPath(protocol(), *body, std::move(success), std::move(failure), action);
  }
}

void ProtocolEntity::didAnswer(bool post, const platform::HTTPRequestOperation::Ptr& op,
                               const platform::Value& object) {
  // For POST the raw response bytes are used rather than the decoded object.
  platform::Value answer = post ? platform::Value(op->responseData()) : object;
  state_.lock()->responseData = answer;
  // `responseData` keeps the real answer even when a cancelled entity then hands null to its
  // analysis block.
  if (isCancelled() || (post && answer.bytes().empty())) answer = platform::Value();
  finish(answer);
}

void ProtocolEntity::didFail() { finish(platform::Value()); }

void ProtocolEntity::finish(const platform::Value& answer) {
  AnalysisDataBlock analysis = std::move(state_.lock()->analysis);
  // An absent block is skipped, and the entity still leaves the table.
  if (analysis) std::move(analysis)(answer);
  leaveTable();
}

void ProtocolEntity::cancel() {
  // The flag is set first, so a `run` that has not yet reached its check stops there even when no
  // action is known.
  cancelled_ = true;
  const Text action = _action();
  if (!action) return;
  auto client = QMHTTPClient::defaultClient();
  const std::string url = protocol();
  // Both methods are cancelled because the transfer's method is not looked up here.
  client->cancelAllHTTPOperationsWithMethod(std::string("GET"), url, *action);
  client->cancelAllHTTPOperationsWithMethod(std::string("POST"), url, *action);
  removeProtocol(*action);
}
