// The client's calls about stored files: thumbnails on their queue, the
// extension metadata, deletion, the one-time code, and the cancellations.
#include "platform/core/weak_ptr.h"
#include "platform/foundation/json.h"
#include "transfer/Tessel/HttpTesselClient.h"
#include "transfer/Tessel/TesselDownloadRequestOperation.h"

namespace {

// Prefixes the API version "1_0." to an endpoint key, so endpoint("k") gives "1_0.k".
std::string endpoint(const char* key) { return std::string("1_0.") + key; }

// A request on one of the client's operation queues: it starts the request
// when the queue runs it and finishes when the request has answered. A
// request cancelled before its turn answers its caller with the cancellation
// at once (see `cancel`).
class QueuedRequestOperation : public platform::Operation {
 public:
  // Holds the client weakly, so a request waiting in the queue does not keep the client alive;
  // `main` checks the client only when the operation's turn comes.
  QueuedRequestOperation(std::weak_ptr<HttpTesselClient> client, std::shared_ptr<TesselHTTPRequestOperation> request)
      : client_(std::move(client)), request_(std::move(request)) {}

  // Reported as asynchronous, so returning from `main` after enqueueing does not finish the
  // operation; it stays on the queue until `requestAnswered` calls `finish`.
  bool isAsynchronous() const override { return true; }
  const std::shared_ptr<TesselHTTPRequestOperation>& request() const { return request_; }
  // Called by the request's blocks.
  void requestAnswered() { finish(); }
  // Cancels the queued operation and its request.
  void cancelRequest() {
    // Cancelling the operation first means a `main` that has not run yet sees `isCancelled` and
    // cancels the request instead of enqueueing it.
    cancel();
    request_->cancel();
  }

 protected:
  void main() override {
    auto client = client_.lock();
    // A cancelled operation, or one whose client is already gone, never sends its request; the
    // request is cancelled instead.
    if (isCancelled() || !client) {
      request_->cancel();
      return;
    }
    client->enqueue(request_);
  }

 private:
  std::weak_ptr<HttpTesselClient> client_;
  std::shared_ptr<TesselHTTPRequestOperation> request_;
};

}  // namespace

// Signs the file id with the zoom and optional source parameters, then builds a GET request from
// the signed parameters and, unlike the other calls here, hands it to the thumbnail queue wrapped
// in a QueuedRequestOperation rather than enqueueing it directly.
void HttpTesselClient::getThumbnailWithId(const std::string& fileId, const std::string& zoom,
                                          const std::optional<std::string>& source, Done<platform::Bytes> success,
                                          Fail fail) {
  auto reply = Reply<platform::Bytes>::make(std::move(success), std::move(fail));
  auto weak = platform::weakFrom(this);
  signedCall(
      fileId,
      [fileId, zoom, source](platform::Value& p) {
        p["fileIds"] = fileId;
        p["zoom"] = zoom;
        if (source) p["source"] = *source;
        return platform::OptionalError();
      },
      [weak, fileId, reply](platform::Value parameters) {
        auto self = weak.lock();
        if (!self) return;
        platform::OptionalError error;
        auto request =
            self->requestWithMethod("GET", self->addressForKeyPath(endpoint(kTesselDlImage)), parameters, &error);
        if (!request) return reply->failWith(*error);
        // The blocks are made before the wrapper exists, so they reach it through this shared
        // slot, which is filled in below; holding the wrapper weakly keeps wrapper, request and
        // blocks from owning each other in a cycle.
        auto queued = std::make_shared<std::weak_ptr<QueuedRequestOperation>>();
        auto op = std::static_pointer_cast<TesselHTTPRequestOperation>(self->operationWithRequest(
            *request,
            [weak, reply, queued](const OperationPtr&, const platform::Value& answer) {
              // The queue slot is released first, and the caller is answered only while the client
              // is still alive.
              if (auto q = queued->lock()) q->requestAnswered();
              if (weak.lock()) reply->succeed(answer.bytes());
            },
            [weak, reply, queued](const OperationPtr&, const platform::Error& e) {
              if (auto q = queued->lock()) q->requestAnswered();
              if (weak.lock()) reply->failWith(e);
            }));
        // The id and type set here are what `cancelThumbnailRequestWithTesselId` matches on.
        op->setTesselId(fileId);
        op->setType(TesselHTTPRequestOperation::kTypeThumbnail);
        auto wrapper = std::make_shared<QueuedRequestOperation>(weak, op);
        *queued = wrapper;
        self->thumbnailQueue()->addOperation(wrapper);
      },
      Reply<platform::Bytes>::failure(reply));
}

// The extension metadata is sent as JSON text in "ext"; when serialising fails, the builder
// returns that error, or a Cocoa-domain one if none was given, as its refusal instead of filling
// the parameters.
void HttpTesselClient::setFileMetaWithId(const std::string& fileId, const platform::Value& ext,
                                         Done<platform::Bytes> success, Fail fail) {
  auto reply = Reply<platform::Bytes>::make(std::move(success), std::move(fail));
  signedRequest(
      "POST", endpoint(kTesselFileExt), fileId,
      [fileId, ext](platform::Value& p) -> platform::OptionalError {
        platform::OptionalError error;
        auto text = platform::JSONSerialization::stringWithJSONObject(ext, 0, &error);
        if (!text) return error.value_or(platform::Error(platform::kCocoaErrorDomain, 3840, std::string("not JSON")));
        p["fileId"] = fileId;
        p["ext"] = *text;
        return std::nullopt;
      },
      [reply](const platform::Bytes& answer) { reply->succeed(answer); }, Reply<platform::Bytes>::failure(reply));
}

void HttpTesselClient::deleteFileWithIds(const std::vector<std::string>& fileIds, Done<platform::Bytes> success,
                                         Fail fail) {
  auto reply = Reply<platform::Bytes>::make(std::move(success), std::move(fail));
  // The ids are joined with '|', so {"a","b"} gives "a|b", and the same string is both the signed
  // id and the "fileIds" parameter.
  const std::string ids = joinedIds(fileIds);
  signedRequest(
      "DELETE", endpoint(kTesselFile), ids,
      [ids](platform::Value& p) {
        p["fileIds"] = ids;
        return platform::OptionalError();
      },
      [reply](const platform::Bytes& answer) { reply->succeed(answer); }, Reply<platform::Bytes>::failure(reply));
}

// Asks for the one-time code of the joined ids, sending "codet" and "expireTime" as fixed values,
// and answers with the "data" member of the decoded envelope; a body that decodes to nothing
// without an error gives the "data" of an empty Value.
void HttpTesselClient::getOTACodeWithIds(const std::vector<std::string>& fileIds, Done<platform::Value> success,
                                         Fail fail) {
  auto reply = Reply<platform::Value>::make(std::move(success), std::move(fail));
  const std::string ids = joinedIds(fileIds);
  signedRequest(
      "GET", endpoint(kTesselDlCode), ids,
      [ids](platform::Value& p) {
        p["resources"] = ids;
        p["codet"] = 1;
        p["expireTime"] = 300;
        return platform::OptionalError();
      },
      [reply](const platform::Bytes& answer) {
        platform::OptionalError error;
        auto json = JSONDictWithData(answer, &error);
        if (error) return reply->failWith(*error);
        reply->succeed(json.value_or(platform::Value())["data"]);
      },
      Reply<platform::Value>::failure(reply));
}

// ---- cancellation ----

void HttpTesselClient::cancelAllUpload() {
  // Cancels the HTTP operations sent to the two upload endpoints, then whatever still waits on the
  // upload queue.
  cancelAllHTTPOperationsWithMethod("POST", addressForKeyPath(endpoint(kTesselUpFilePath)));
  cancelAllHTTPOperationsWithMethod("POST", addressForKeyPath(endpoint(kTesselUpChunk)));
  uploadQueue()->cancelAllOperations();
}

void HttpTesselClient::cancelAllDownload() {
  for (const auto& op : operations()) {
    if (auto download = std::dynamic_pointer_cast<TesselDownloadRequestOperation>(op)) {
      // Clearing the completion blocks before cancelling means a cancelled download answers no
      // caller at all.
      download->setCompletionBlockWithSuccess(nullptr, nullptr);
      download->cancel();
    }
  }
}

void HttpTesselClient::cancelDownloadWithTesselId(const std::string& fileId) {
  for (const auto& op : operations()) {
    auto download = std::dynamic_pointer_cast<TesselDownloadRequestOperation>(op);
    // Only downloads whose Tessel id equals `fileId` are stopped; every other operation keeps
    // running.
    if (download && download->tesselId() == fileId) {
      download->setCompletionBlockWithSuccess(nullptr, nullptr);
      download->cancel();
    }
  }
}

void HttpTesselClient::cancelThumbnailRequestWithTesselId(const std::string& fileId) {
  // Looks only at the thumbnail queue, so it matches the wrappers that getThumbnailWithId put
  // there, by the type and id set on their requests.
  for (const auto& op : thumbnailQueue()->operations()) {
    auto queued = std::dynamic_pointer_cast<QueuedRequestOperation>(op);
    if (!queued) continue;
    const auto& request = queued->request();
    if (request->type() == TesselHTTPRequestOperation::kTypeThumbnail && request->tesselId() == fileId) {
      queued->cancelRequest();
    }
  }
}
