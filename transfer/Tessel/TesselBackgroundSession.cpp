/*
 * Runs uploads on a queue of width one. `uploadTask` strips any in-memory body, points the request
 * at the body file, wraps it in an HTTP request operation with a raw-bytes serializer, and queues
 * an UploadTask. Each UploadTask is asynchronous: `main` starts the request, and the operation
 * stays unfinished until the success or failure callback reaches `complete`. `complete` logs the
 * reply, hands it to the completion and then finishes, letting the queue start the next task.
 */
#include "transfer/Tessel/TesselBackgroundSession.h"

#include <mutex>

#include "platform/core/log.h"
#include "platform/http/serialization.h"

namespace {

constexpr platform::LogCategory kLog{"tessel"};

// One upload of the session: runs its HTTP request and finishes when the
// answer (or the failure) has been handed on.
class UploadTask : public platform::Operation {
 public:
  UploadTask(std::shared_ptr<platform::HTTPRequestOperation> request, std::string description,
             std::string identifier, TesselBackgroundSessionManager::Completion completion)
      : request_(std::move(request)),
        description_(std::move(description)),
        identifier_(std::move(identifier)),
        completion_(std::move(completion)) {}

  bool isAsynchronous() const override { return true; }

 protected:
  void main() override {
    // The callbacks capture a shared pointer to the task, so the task stays alive while its
    // request is outstanding.
    auto self = std::static_pointer_cast<UploadTask>(shared_from_this());
    request_->setCompletionBlockWithSuccess(
        [self](const auto&, const platform::Value& answer) { self->complete(answer, std::nullopt); },
        [self](const auto&, const platform::Error& error) { self->complete({}, error); });
    request_->start();
  }

 private:
  void complete(const platform::Value& answer, const platform::OptionalError& error) {
    const platform::Bytes& bytes = answer.bytes();
    if (!bytes.empty()) platform::logDebug(kLog, std::string(bytes.begin(), bytes.end()));
    platform::logInfo(kLog, "-----> TaskDidComplete:" + identifier_ + " " + description_);
    if (completion_) std::move(completion_)(answer, error);
    // Dropping the request releases the operation that holds the callbacks, and with them their
    // pointer to this task, before `finish`.
    request_.reset();
    finish();
  }

  std::shared_ptr<platform::HTTPRequestOperation> request_;
  std::string description_;
  std::string identifier_;
  TesselBackgroundSessionManager::Completion completion_;
};

}  // namespace

std::shared_ptr<TesselBackgroundSessionManager> TesselBackgroundSessionManager::sharedManager(
    const std::string& baseURL) {
  static std::once_flag once;
  static std::shared_ptr<TesselBackgroundSessionManager> manager;
  // Concurrent first calls build a single manager; the others wait for it and get the same one.
  std::call_once(once, [&] { manager = std::make_shared<TesselBackgroundSessionManager>(baseURL); });
  return manager;
}

TesselBackgroundSessionManager::TesselBackgroundSessionManager(std::string baseURL)
    : baseURL_(std::move(baseURL)), queue_(platform::OperationQueue::create(identifier_, 1)) {}

std::uint64_t TesselBackgroundSessionManager::uploadTask(platform::URLRequest request, const std::string& bodyFile,
                                                         std::string description, platform::SecurityPolicy policy,
                                                         ProgressBlock progress, Completion completion) {
  const std::uint64_t identifier = nextTask_++;
  // Clearing both in-memory body forms leaves `bodyFile` as the request's only body source.
  request.body.clear();
  request.bodyBlocks.clear();
  request.bodyFile = bodyFile;
  auto operation = std::make_shared<platform::HTTPRequestOperation>(std::move(request));
  operation->setResponseSerializer(std::make_shared<platform::HTTPResponseSerializer>());
  operation->setSecurityPolicy(std::move(policy));
  if (progress) {
    operation->setUploadProgressBlock([progress](std::int64_t, std::int64_t sent, std::int64_t expected) {
      if (expected > 0) progress(0, sent, expected);
    });
  }
  queue_->addOperation(
      std::make_shared<UploadTask>(std::move(operation), std::move(description), identifier_, std::move(completion)));
  return identifier;
}
