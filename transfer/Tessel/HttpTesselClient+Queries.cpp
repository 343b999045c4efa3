// Content queries, chunk information, transcoding streams, the package
// download and the background upload of the file-storage client.
#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/ui/application.h"
#include "transfer/Tessel/HttpTesselClient.h"

namespace {

// The category under which answerList logs its parse warnings.
constexpr platform::LogCategory kLog{"tessel"};

// The content queries: "md5" and "gcid" when not empty; neither is refused.
platform::OptionalError addDigests(platform::Value& parameters, const std::string& md5, const std::string& gcid) {
  if (!md5.empty()) parameters["md5"] = md5;
  if (!gcid.empty()) parameters["gcid"] = gcid;
  // With both empty, e.g. md5 "" and gcid "", the parameters stay unchanged and
  // kTesselErrorNoDigest is returned.
  if (md5.empty() && gcid.empty()) return platform::Error(TesselErrorDomain, kTesselErrorNoDigest);
  return std::nullopt;
}

// The envelope: the decoded answer, or none after the error went to `reply`.
template <typename T>
std::optional<platform::Value> throughEnvelope(const platform::Bytes& answer, HttpTesselClient::Reply<T>& reply) {
  // A decoding error fails the reply; a body that decodes to nothing without an error is passed on
  // as an empty Value.
  platform::OptionalError error;
  auto json = HttpTesselClient::JSONDictWithData(answer, &error);
  if (error) {
    reply.failWith(*error);
    return std::nullopt;
  }
  return json.value_or(platform::Value());
}

// Sixteen random bytes with the version-4 and variant bits set, printed as uppercase hex in
// 8-4-4-4-12 groups: 36 characters plus the terminator fill `text`. When the random source fails,
// the result is an empty string.
std::string newUUID() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) return {};
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

}  // namespace

template <typename T>
void HttpTesselClient::answerList(const platform::Bytes& data, const char* what, Reply<std::vector<T>>& reply) {
  // Turns the envelope's "data" member into models of T; each parse error is logged as a warning
  // prefixed with `what`, and the reply still succeeds with whatever `models` returns.
  if (auto json = throughEnvelope(data, reply)) {
    reply.succeed(T::JSONKeyPathsByPropertyKey().models((*json)["data"], [what](const platform::Error& e) {
      platform::logWarning(kLog, std::string(what) + ":" + e.localizedDescription());
    }));
  }
}

// Joins with '|': {"a","b","c"} gives "a|b|c" and no ids give "". A separator is only added after
// non-empty output, so {"","b"} gives "b".
std::string HttpTesselClient::joinedIds(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += '|';
    out += id;
  }
  return out;
}

// ---- content queries ----

void HttpTesselClient::queryFileWithMd5(const std::string& md5, const std::string& gcid, const std::string& ext,
                                        Done<TesselTransaction> success, Fail fail) {
  // Uses the "1_1." version of the endpoint and no signed id; "ext" is added only when the digests
  // were accepted, so a refusal returns before it is set.
  auto reply = Reply<TesselTransaction>::make(std::move(success), std::move(fail));
  signedRequest(
      "GET", std::string("1_1.") + kTesselFileHead, std::nullopt,
      [md5, gcid, ext](platform::Value& p) {
        auto refusal = addDigests(p, md5, gcid);
        if (!refusal && !ext.empty()) p["ext"] = ext;
        return refusal;
      },
      [reply](const platform::Bytes& answer) {
        auto json = throughEnvelope(answer, *reply);
        if (!json) return;
        platform::OptionalError error;
        // A transaction that does not parse fails the reply with the error the model parser set.
        if (auto transaction = TesselTransaction::JSONKeyPathsByPropertyKey().model(*json, &error)) {
          reply->succeed(*transaction);
        } else {
          reply->failWith(*error);
        }
      },
      Reply<TesselTransaction>::failure(reply));
}

void HttpTesselClient::queryChunkWithId(const std::string& fileId, const std::string& md5, const std::string& gcid,
                                        std::uint64_t sequence, Done<platform::Value> success, Fail fail) {
  auto reply = Reply<platform::Value>::make(std::move(success), std::move(fail));
  signedRequest(
      "GET", std::string("1_1.") + kTesselChunkHead, std::nullopt,
      [fileId, md5, gcid, sequence](platform::Value& p) {
        // The file id is set even when the digests are refused; "sequence" is added only when a
        // digest was given.
        p["fileId"] = fileId;
        auto refusal = addDigests(p, md5, gcid);
        if (!refusal) p["sequence"] = sequence;
        return refusal;
      },
      [reply](const platform::Bytes& answer) {
        if (auto json = throughEnvelope(answer, *reply)) reply->succeed(*json);
      },
      Reply<platform::Value>::failure(reply));
}

void HttpTesselClient::getChunkMetaWithId(const std::vector<std::string>& chunkIds,
                                          Done<std::vector<TesselChunkMetadata>> success, Fail fail) {
  auto reply = Reply<std::vector<TesselChunkMetadata>>::make(std::move(success), std::move(fail));
  const std::string ids = joinedIds(chunkIds);
  signedRequest(
      "GET", std::string("1_0.") + kTesselChunkMeta, ids,
      [ids](platform::Value& p) {
        p["chunkIds"] = ids;
        return platform::OptionalError();
      },
      [reply](const platform::Bytes& answer) {
        answerList<TesselChunkMetadata>(answer, "parse chunk meta error", *reply);
      },
      Reply<std::vector<TesselChunkMetadata>>::failure(reply));
}

void HttpTesselClient::getFileMetaWithId(const std::vector<std::string>& fileIds,
                                         Done<std::vector<TesselFileMetadata>> success, Fail fail) {
  auto reply = Reply<std::vector<TesselFileMetadata>>::make(std::move(success), std::move(fail));
  const std::string ids = joinedIds(fileIds);
  signedRequest(
      "GET", std::string("1_0.") + kTesselFileMeta, ids,
      [ids](platform::Value& p) {
        p["fileIds"] = ids;
        return platform::OptionalError();
      },
      [reply](const platform::Bytes& answer) {
        answerList<TesselFileMetadata>(answer, "parse file metadata error", *reply);
      },
      Reply<std::vector<TesselFileMetadata>>::failure(reply));
}

// Unlike the two metadata calls, this takes a single file id, sent as it is and used as the signed
// id.
void HttpTesselClient::getFileChunkInfoWithId(const std::string& fileId, Done<std::vector<TesselChunkInfo>> success,
                                              Fail fail) {
  auto reply = Reply<std::vector<TesselChunkInfo>>::make(std::move(success), std::move(fail));
  signedRequest(
      "GET", std::string("1_0.") + kTesselChunkInfo, fileId,
      [fileId](platform::Value& p) {
        p["fileId"] = fileId;
        return platform::OptionalError();
      },
      [reply](const platform::Bytes& answer) { answerList<TesselChunkInfo>(answer, "parse chunk info error", *reply); },
      Reply<std::vector<TesselChunkInfo>>::failure(reply));
}

// ---- transcoding streams ----

std::string HttpTesselClient::streamFormat(std::uint64_t format) {
  // An unknown format gives an empty string, which getStreamContentWithId still sends as "format"
  // for type 0.
  switch (format) {
    case 1: return "hls";
    case 2: return "mp4";
    default: return "";
  }
}

// Only 1 selects "clouddrive"; 0 and every other value select "mts".
std::string HttpTesselClient::streamTaskType(std::uint64_t type) { return type == 1 ? "clouddrive" : "mts"; }

void HttpTesselClient::getStreamContentWithId(const std::string& fileId, std::uint64_t type, std::uint64_t format,
                                              Done<platform::Value> success, Fail fail) {
  auto reply = Reply<platform::Value>::make(std::move(success), std::move(fail));
  signedRequest(
      "GET", std::string("1_2.") + kTesselStreamContent, fileId,
      [fileId, type, format](platform::Value& p) {
        p["fileId"] = fileId;
        p["module"] = streamTaskType(type);
        // A format is sent only for type 0, the "mts" module.
        if (type == 0) p["format"] = streamFormat(format);
        return platform::OptionalError();
      },
      [type, reply](const platform::Bytes& answer) {
        // An empty body is its own error, reported before any decoding is tried.
        if (answer.empty()) {
          return reply->failWith(platform::Error(TesselErrorDomain, kTesselErrorEmptyResponse,
                                                 platform::Value{{"msg", "Tessel server returns emtpy response"}}));
        }
        // The address comes as it is, but a refusal comes as an envelope.
        platform::OptionalError refusal;
        // The decoded value is dropped, because decoding here only tells a refusal apart. A
        // decoding error in any domain other than TesselErrorDomain is taken as content: type 0
        // answers the body as a string, any other type answers the raw bytes.
        JSONDictWithData(answer, &refusal);
        if (refusal && refusal->domain == TesselErrorDomain) return reply->failWith(*refusal);
        reply->succeed(type == 0 ? platform::Value(std::string(answer.begin(), answer.end()))
                                 : platform::Value(answer));
      },
      Reply<platform::Value>::failure(reply));
}

void HttpTesselClient::getStreamTaskInfoWithId(const std::string& fileId, std::uint64_t type,
                                               Done<std::optional<TesselTaskStatus>> success, Fail fail) {
  auto reply = Reply<std::optional<TesselTaskStatus>>::make(std::move(success), std::move(fail));
  signedRequest(
      "GET", std::string("1_2.") + kTesselStreamTask, fileId,
      [fileId, type](platform::Value& p) {
        p["fileId"] = fileId;
        p["module"] = streamTaskType(type);
        return platform::OptionalError();
      },
      [reply](const platform::Bytes& answer) {
        if (auto json = throughEnvelope(answer, *reply)) {
          // The status is optional, so an envelope that does not parse as a TesselTaskStatus
          // succeeds with none instead of failing.
          reply->succeed(TesselTaskStatus::JSONKeyPathsByPropertyKey().model(*json));
        }
      },
      Reply<std::optional<TesselTaskStatus>>::failure(reply));
}

void HttpTesselClient::commitStreamTaskWithId(const std::string& fileId, std::uint64_t type, std::int64_t tLevel,
                                              Done<platform::Value> success, Fail fail) {
  auto reply = Reply<platform::Value>::make(std::move(success), std::move(fail));
  signedRequest(
      "POST", std::string("1_2.") + kTesselStreamTask, fileId,
      [fileId, type, tLevel](platform::Value& p) {
        p["fileId"] = fileId;
        p["module"] = streamTaskType(type);
        // A level of -1 means none: e.g. 3 is sent as "3", while -1 leaves "tLevel" out.
        if (tLevel != -1) p["tLevel"] = std::to_string(tLevel);
        return platform::OptionalError();
      },
      [reply](const platform::Bytes& answer) {
        if (auto json = throughEnvelope(answer, *reply)) reply->succeed(*json);
      },
      Reply<platform::Value>::failure(reply));
}

// ---- package download ----

void HttpTesselClient::batchDownloadWithIds(const std::vector<std::string>& fileIds,
                                            const std::vector<std::string>& paths, const std::string& destination,
                                            Done<platform::Value> success, Fail fail) {
  auto reply = Reply<platform::Value>::make(std::move(success), std::move(fail));
  const std::string ids = joinedIds(fileIds);
  // The paths are joined with '|' like the ids; only the ids are signed.
  const std::string joinedPaths = joinedIds(paths);
  auto weak = platform::weakFrom(this);
  signedCall(
      ids,
      [ids, joinedPaths, destination](platform::Value& p) {
        p["paths"] = joinedPaths;
        p["fileIds"] = ids;
        // The package name is the destination's last component, so "/tmp/out/pack.zip" sends
        // "pack.zip".
        p["name"] = std::filesystem::path(destination).filename().string();
        return platform::OptionalError();
      },
      [weak, destination, reply](platform::Value parameters) {
        auto self = weak.lock();
        if (!self) return;
        platform::OptionalError error;
        auto request = self->requestWithMethod("POST", self->addressForKeyPath(std::string("1_2.") + kTesselDlPackage),
                                               parameters, &error);
        if (!request) return reply->failWith(*error);
        auto op = self->operationWithRequest(
            *request,
            [weak, reply](const OperationPtr&, const platform::Value& answer) {
              if (weak.lock()) reply->succeed(answer);
            },
            [weak, reply](const OperationPtr&, const platform::Error& e) {
              if (weak.lock()) reply->failWith(e);
            });
        // The answer body is written to the `destination` file instead of being kept in memory.
        op->setOutputStream(platform::OutputStream::toFile(destination));
        op->setDownloadProgressBlock([weak](std::int64_t, std::int64_t received, std::int64_t expected) {
          auto client = weak.lock();
          auto delegate = client ? client->APIDelegate() : nullptr;
          // Progress goes to the API delegate as a percentage, e.g. 512 of 2048 bytes gives 25.0;
          // a total of zero or less sends nothing, which also avoids a division by zero.
          if (delegate && expected > 0) {
            delegate->sendDownloadPercentage(static_cast<double>(received) * 100.0 / static_cast<double>(expected));
          }
        });
        // The package request goes straight to the client's own queue, not to the thumbnail queue.
        self->enqueue(op);
      },
      Reply<platform::Value>::failure(reply));
}

// ---- background upload ----

std::shared_ptr<TesselBackgroundSessionManager> HttpTesselClient::createBackgroundSessionManagerWithUpURL(
    const std::string& uploadBaseURL) {
  return TesselBackgroundSessionManager::sharedManager(uploadBaseURL);
}

bool HttpTesselClient::shouldUploadUsingBackgroundSessionTask() {
  auto& app = platform::Application::shared();
  // True only while the application is in the background and still has background time left.
  return app.applicationState() == platform::ApplicationState::Background && app.backgroundTimeRemaining() > 0;
}

std::optional<std::string> HttpTesselClient::storeInputStream(platform::InputStream& stream,
                                                              const std::string& fileName,
                                                              platform::OptionalError* error) {
  auto fail = [&](const std::string& what, int err) -> std::optional<std::string> {
    if (error) *error = platform::Error(platform::kCocoaErrorDomain, platform::kFileWriteUnknownError,
                                        what + (err ? std::string(": ") + std::strerror(err) : std::string()));
    return std::nullopt;
  };
  // Only the name's last component: the file stays in the temporary folder.
  std::string name = std::filesystem::path(fileName).filename().string();
  // A name with no usable last component falls back: "", "." and ".." all become "upload", while
  // "../x/y.bin" keeps "y.bin".
  if (name.empty() || name == "." || name == "..") name = "upload";
  const std::string folder = platform::Paths::tmp();
  if (!platform::Paths::ensureFolder(folder)) return fail("cannot make " + folder, errno);
  // A random UUID suffix keeps names apart, and O_EXCL makes the open fail rather than reuse a
  // file already at that path; mode 0600 leaves it readable by the owner only.
  const std::string path = platform::Paths::join(folder, name + "-" + newUUID());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot create " + path, errno);

  // Copies in 256 KiB reads until the stream returns 0; a negative read stops the copy as a stream
  // failure.
  std::vector<std::uint8_t> buffer(262144);
  stream.open();
  bool ok = stream.streamStatus() != platform::StreamStatus::Error;
  int err = 0;
  while (ok) {
    const std::int64_t n = stream.read(buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
    // Writes may be partial, so each read is written until all n bytes are out; EINTR retries,
    // while any other failure or a zero write keeps errno and stops.
    for (std::int64_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        err = errno;
        ok = false;
        break;
      }
      done += w;
    }
  }
  stream.close();
  // A close error counts only when the copy had gone well, so an earlier errno is not overwritten.
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  // On failure the partial file is removed. The stream's own error is reported when no system
  // error was recorded; otherwise the write error is reported with its errno text.
  if (!ok) {
    ::unlink(path.c_str());
    if (auto streamError = stream.streamError(); streamError && !err) {
      if (error) *error = streamError;
      return std::nullopt;
    }
    return fail("cannot write " + path, err);
  }
  // On success the file is left for the caller; uploadDataWithSessionTask removes it once the
  // upload completes.
  return path;
}

void HttpTesselClient::uploadDataWithSessionTask(const platform::Bytes& data, const std::string& filename,
                                                 const std::string& toURL, const platform::Value& params,
                                                 TesselBackgroundSessionManager::ProgressBlock uploadProgressBlock,
                                                 TesselBackgroundSessionManager::Completion completion) {
  // Every early failure answers through this: `completion` is moved into a shared holder and
  // called later on the main queue with an empty answer, so the caller is never answered inside
  // this call. Only one path may use it, since it empties `completion`.
  auto answerOnMain = [&completion](const platform::Error& error) {
    auto once = std::make_shared<TesselBackgroundSessionManager::Completion>(std::move(completion));
    platform::DispatchQueue::main().async([once, error] {
      if (*once) std::move(*once)({}, error);
    });
  };
  platform::OptionalError error;
  // The multipart body, with `data` as the "file" part, is built in memory and then written to a
  // temporary file whose path is what the background upload task receives.
  auto request = requestSerializer()->multipartFormRequestWithMethod(
      "POST", toURL, params,
      [&](platform::MultipartFormData& form) {
        form.appendPartWithFileData(data, "file", filename, "application/octet-stream");
      },
      &error);
  if (!request) return answerOnMain(*error);
  auto body = platform::InputStream::withData(std::move(request->body));
  auto path = storeInputStream(*body, filename, &error);
  if (!path) return answerOnMain(*error);
  // Without a background session manager, the temporary file is removed before the error is
  // reported.
  if (!backgroundSessionManager_) {
    ::unlink(path->c_str());
    return answerOnMain(platform::Error(platform::kURLErrorDomain, platform::kURLErrorUnsupportedURL,
                                        std::string("no background session")));
  }
  backgroundSessionManager_->uploadTask(
      std::move(*request), *path, filename, securityPolicy(), std::move(uploadProgressBlock),
      [path = *path, completion = std::move(completion)](const platform::Value& answer,
                                                         const platform::OptionalError& e) mutable {
        // The temporary file is removed after the completion has run, whatever the outcome.
        if (completion) std::move(completion)(answer, e);
        ::unlink(path.c_str());
      });
}
