// The call frame of the album, share and TV actions (QMAlbumManager.h and
// the album actions of QMPictureClient.h): one gateway action through
// `QMRPCClient::sharedClient()` with an optional request notification, read
// with the raw success test, and completions answered on a later turn of the
// main queue.
//
// `invokeAlbumAction` hands `then` the answer's "DATA" and nothing on
// success ("ERRNO" is the text "0"), or null and the error of
// "QMPicHttpError" whose code is the integer value of "ERRNO" (0 when no
// answer arrived). Calls with different parameters never share an answer
// (QMRPCClient.h joins equal calls only).
//
// Threads: `invokeAlbumAction` from any thread, `then` on the main queue;
// `answerOnMain` from any thread.
// Ownership: `then` holds what it captures until the answer (or the
// client's end); an empty completion is not posted.
// Failure: as above; nothing here throws.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/core/callback.h"
#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/core/value.h"

using QMAlbumActionAnswer = std::function<void(const platform::Value& data, const platform::OptionalError& error)>;

void invokeAlbumAction(const std::string& action, const platform::Value& params,
                       const std::optional<std::string>& notification, QMAlbumActionAnswer then);

// Answers the completion on a later turn of the main queue.
template <typename... A>
void answerOnMain(platform::OnceCallback<void(A...)> completion, std::decay_t<A>... args) {
  if (!completion) return;
  auto held = std::make_shared<platform::OnceCallback<void(A...)>>(std::move(completion));
  platform::DispatchQueue::main().async([held, args...]() mutable { std::move(*held)(args...); });
}
