// TesselBackgroundSessionManager: the process-wide background upload session
// ("com.plimbo.backgroundSession") that every file-storage client hands its
// uploads to while the application is in the background.
//
// The first call of `sharedManager` makes it with that call's upload base
// address; later calls answer the same manager whatever address they give.
// Each upload task sends a prepared request whose body is read from a file,
// one task at a time (one connection per host), and answers the raw bytes of
// the reply. Progress calls (0, bytes sent, bytes expected) while the
// expected count is above 0; the completion gets (the answer bytes, no error)
// or (null, the error).
//
// Threads: every call from any thread; progress and completion blocks run on
// the main queue.
// Ownership: the manager lives for the process; it holds each task until it
// completes. The caller owns the body file (the client removes it in its
// completion).
// Failure: transport and HTTP status failures (outside 200-299) reach the
// completion as errors; nothing is retried here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/callback.h"
#include "platform/core/operation_queue.h"
#include "platform/http/request_operation.h"

class TesselBackgroundSessionManager {
 public:
  static constexpr const char* kSessionIdentifier = "com.plimbo.backgroundSession";
  using ProgressBlock = platform::HTTPRequestOperation::ProgressBlock;
  using Completion =
      platform::OnceCallback<void(const platform::Value& responseObject, const platform::OptionalError& error)>;

  static std::shared_ptr<TesselBackgroundSessionManager> sharedManager(const std::string& baseURL);

  const std::string& baseURL() const { return baseURL_; }
  const std::string& identifier() const { return identifier_; }

  // Queues an upload of `request` with its body read from `bodyFile`;
  // `description` names the task in log lines. Answers the task identifier.
  std::uint64_t uploadTask(platform::URLRequest request, const std::string& bodyFile, std::string description,
                           platform::SecurityPolicy policy, ProgressBlock progress, Completion completion);
  // Tasks queued or running.
  std::size_t taskCount() const { return queue_->operationCount(); }

  explicit TesselBackgroundSessionManager(std::string baseURL);

 private:
  const std::string baseURL_;
  const std::string identifier_ = kSessionIdentifier;
  const platform::OperationQueuePtr queue_;
  std::atomic<std::uint64_t> nextTask_{1};
};
