// QKMCUrlWrapper: the signed URLs of the mini tracker's requests to the
// collection server (uploads, online configuration, AB tests); the usage
// tracker signs its configuration requests with `generateFullUrl` too.
//
// A signed URL is the base URL, "?", the URL query Q followed by "&" when
// there is one, then
//   ak=<app key>&av=<app version>&c=<channel>&v=3.0&s=<signature>&d=<device id>
//   &sv=<SDK version>&p=<OS name>&t=<seconds>&u=&is=<0|1>
// with "av", "c", "v", "s", "d" and "p" escaped (QKMCUtils::encodeURL), "ak"
// and "sv" as they are; a missing channel, SDK version or signature is empty
// text. "is" is "1" when the globals' request authentication is the security
// component's, else "0". The signature is the authentication's `getSign` of
// the lower-case hex MD5 of app key, channel, app version, OS name, SDK
// version, device id, the seconds, "3.0", "is", the sign query SQ and the
// sign data SD, joined without separators; no authentication: empty.
//
// The three kinds:
//   upload: Q "dk=<assist-debug id>" while one is set; SD each stream's name
//     and the hex MD5 of its bytes, in ascending name order;
//   conf: Q "dd=<debug id>" (empty after "=" without one); SQ the debug id;
//     SD the hex MD5 of data["cf"] when that is a non-empty text. The debug id
//     is the globals' one, else (with a long-login nick) the Base64 of the
//     nick's MD5 bytes, which the globals then keep;
//   AB test: Q "logid=<id>" (not escaped) and SQ the id, when the query has
//     entries; an empty id gives no URL.
//
// Threads: any; the globals are read per call.
// Failure: no base URL gives no URL (logged "pUrl is null!" under the kind's
// tag).
#pragma once

#include <optional>
#include <string>

#include "platform/core/value.h"

class QKMCUrlWrapper {
 public:
  using Url = std::optional<std::string>;

  // `data`: stream name -> stream bytes.
  static Url signUploadUrl(const Url& url, const platform::Dict& query, const platform::Dict& data);
  static Url signConfUrl(const Url& url, const platform::Dict& query, const platform::Dict& data);
  static Url signAbtestUrl(const Url& url, const platform::Dict& query, const platform::Dict& data);
  static Url generateFullUrl(const Url& url, const std::optional<std::string>& urlQuery,
                             const std::optional<std::string>& signQuery, const std::optional<std::string>& signData);
};
