// ProtocolEntity: one request of the older action layer (ProtocolController.h):
// a block that builds its body, a block that reads its answer, the URL, the
// method and the action name under which it is in flight.
//
// `start` queues the work on the shared "QM" queue, where:
//   1. the body is built: with a combine block, the parser it returns becomes
//      `requestData`, its data entity's action becomes the action name, and
//      the body is the parser's encoding ({"ACTION", "PARA"}); else the simple
//      block's value (null: no body);
//   2. with an action name, the entity enters the controller's in-flight table;
//   3. a cancelled entity leaves the table and stops (nothing sent, its
//      analysis block never called);
//   4. without a body it leaves the table and stops; with one it is sent
//      through QMHTTPClient: POSTed to the URL for "POST", else a GET with
//      the body as query;
//   5. the answer goes to the analysis block: the raw bytes of a POST answer
//      (null when empty or cancelled meanwhile), the decoded object of a GET
//      answer (null when cancelled); null on a failure (a cancelled transfer
//      included). Then it leaves the table.
// `cancel` marks the entity, cancels its transfers (GET and POST of its URL
// tagged with its action) and takes it out of the table.
//
// The table holds an action's entity, and an entity only ever removes its own
// entry: a late answer of a cancelled entity never takes out the entity that
// replaced it. An entity marked with `setAsync` stays out of the table.
//
// Threads: the setters are called by the creator before `start`; `start`,
// `cancel` and the getters from any thread (guarded). The analysis block runs
// once at most, on the "QM" queue.
// Ownership: the queued work and the transfer hold the entity until it is
// answered; the in-flight table holds it while it is in flight.
// Failure: a request that cannot be built reaches the analysis block as a
// missing answer.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/callback.h"
#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "platform/http/http_client.h"

class BaseParser;

class ProtocolEntity : public std::enable_shared_from_this<ProtocolEntity> {
 public:
  using Text = std::optional<std::string>;
  // Builds the request as a parser whose data entity is the request.
  using CombineDataBlock = std::function<std::shared_ptr<BaseParser>()>;
  // Builds the body directly; null for none.
  using SimpleCombineDataBlock = std::function<platform::Value()>;
  // Reads the answer (see above); null when there is none.
  using AnalysisDataBlock = platform::OnceCallback<void(const platform::Value& answer)>;

  // URL: the environment's gateway; method "POST"; no action name.
  static std::shared_ptr<ProtocolEntity> initWithCombineDataBlock(CombineDataBlock combine,
                                                                  AnalysisDataBlock analysis);
  static std::shared_ptr<ProtocolEntity> initWithSimpleConbineDataBlock(SimpleCombineDataBlock combine,
                                                                        AnalysisDataBlock analysis);

  void start();
  void cancel();

  std::string protocol() const { return state_.lock()->protocol; }
  void setProtocol(std::string url) { state_.lock()->protocol = std::move(url); }
  std::string method() const { return state_.lock()->method; }
  void setMethod(std::string method) { state_.lock()->method = std::move(method); }
  Text _action() const { return state_.lock()->action; }
  void set_action(Text action) { state_.lock()->action = std::move(action); }
  // Keeps the entity out of the in-flight table.
  void setAsync() { async_ = true; }
  bool isAsync() const { return async_; }
  bool isCancelled() const { return cancelled_; }
  // The parser made by the combine block, or nullptr.
  std::shared_ptr<BaseParser> requestData() const { return state_.lock()->requestData; }
  // The answer kept after it arrived: bytes (POST) or the decoded object (GET).
  platform::Value responseData() const { return state_.lock()->responseData; }

  // The in-flight table of the controller, for `entity` under `action`;
  // nothing for an entity marked with setAsync. `removeProtocol` takes out
  // the entry only when it holds this entity.
  void addProtocol(const std::shared_ptr<ProtocolEntity>& entity, const std::string& action);
  void removeProtocol(const std::string& action);

  ProtocolEntity(CombineDataBlock combine, SimpleCombineDataBlock simple, AnalysisDataBlock analysis);

 private:
  void run();
  void didAnswer(bool post, const platform::HTTPRequestOperation::Ptr& op, const platform::Value& object);
  void didFail();
  // Calls the analysis block (once) and leaves the table.
  void finish(const platform::Value& answer);
  void leaveTable();

  struct State {
    std::string protocol;
    std::string method = "POST";
    Text action;
    std::shared_ptr<BaseParser> requestData;
    platform::Value responseData;
    AnalysisDataBlock analysis;
  };
  const CombineDataBlock combine_;
  const SimpleCombineDataBlock simple_;
  platform::Guarded<State> state_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> async_{false};
};
