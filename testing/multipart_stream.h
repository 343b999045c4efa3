// MultipartStream: reads a multipart/form-data body as it arrives, in pieces
// of any length, for the local service's upload routes.
//
// It calls `onHeader` at the start of each part (the part's name, file name
// and content type, from its Content-Disposition and Content-Type fields;
// other fields are ignored) and `onContent` with the part's bytes, in order;
// content is handed on from the piece it came in, never copied whole, and
// at most a delimiter's length of it is held back until the next piece
// shows whether a delimiter starts there. A preamble before the first
// delimiter and an epilogue after the closing one are skipped.
//
// Threads: one caller at a time; the callbacks run on the caller's thread.
// Ownership: the stream owns its callbacks; `feed`'s bytes are only read
// during the call.
// Failure: `feed` answers false for a body that is not well formed (a part's
// header fields longer than `kHeaderLimit` bytes, a delimiter followed by
// anything but a line end or "--") or when a callback answered false;
// `finish` answers false unless the closing delimiter was seen. After a
// failure the stream takes nothing more.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <httplib.h>

namespace localsvc {

class MultipartStream {
 public:
  using HeaderHandler = std::function<bool(const httplib::MultipartFormData& header)>;
  using ContentHandler = std::function<bool(const char* data, std::size_t size)>;

  static constexpr std::size_t kHeaderLimit = 65536;

  // The boundary named by a Content-Type value ("multipart/form-data;
  // boundary=..." , quoted or not); none when it names none.
  static std::optional<std::string> boundaryOf(const std::string& contentType);

  MultipartStream(const std::string& boundary, HeaderHandler onHeader, ContentHandler onContent);

  bool feed(const char* data, std::size_t size);
  bool finish();

 private:
  enum class State { Content, AfterDelimiter, Headers, Done, Failed };

  // Takes bytes in the content state: hands them on up to a delimiter.
  // Answers how many were taken (all of them unless a delimiter ended the
  // part), or none on a failure.
  std::optional<std::size_t> content(const char* data, std::size_t size);
  // Works through `pending_` in the other states.
  bool drain();
  bool startPart(const std::string& fields);

  const std::string delimiter_;  // "\r\n--" + boundary
  HeaderHandler onHeader_;
  ContentHandler onContent_;
  State state_ = State::Content;
  bool inPart_ = false;    // content belongs to a part (not the preamble)
  std::string pending_;    // bytes not yet worked through
  std::size_t searched_ = 0;  // header bytes at the start of `pending_` seen without their end
};

}  // namespace localsvc
