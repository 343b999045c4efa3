// Web pages and their loaders, for the web view (web_view.h).
//
// No page is rendered and no script runs: a `WebPage` is what a load brought
// (its final request, status, MIME type, text encoding and body) with the
// text of its `<title>` and a plain scan of its `href` attributes, no DOM.
//
// A `WebPageLoader` loads one request at a time per call of `load`, answering
// through the handlers: each redirect hop is first offered to `shouldFollow`
// (its answer decides; a refused hop is never requested and the load then
// ends without another call), then exactly one of `finished` (any HTTP
// status is a page) or `failed` (the transport's error). `cancel` on the
// answered handle ends the load at once: nothing more is called.
//
//   - `WebPageLoader::standard()`: "http" and "https" through URLConnection
//     (platform/http/url_connection.h), with its redirect rules; "file" URLs
//     through the file-system seam (a missing file fails with
//     NSURLErrorDomain -1100, a folder with -1101, any other read failure
//     with -1102; the status of a file page is 0 and its MIME type comes from
//     the name's extension); anything else fails with -1002 (unsupported
//     URL).
//   - `ScriptedWebPageLoader`: answers the pages of its table by exact URL
//     on a later main-loop turn and fails every other URL with -1003 (no
//     such host); it records every request asked of it. For screen tests.
//
// Threads: main thread only; the handlers are called on the main queue.
// Ownership: a running load keeps its handlers until it ends or is
// cancelled; the caller keeps the answered handle (dropping it does not stop
// the load).
// Failure: as above; a body that is not text in its encoding has the title "".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/callback.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/http/url_request.h"

namespace platform {

// NSURLErrorDomain codes of file URLs: the file is missing, is a folder, or
// cannot be read.
inline constexpr std::int64_t kURLErrorFileDoesNotExist = -1100;
inline constexpr std::int64_t kURLErrorFileIsDirectory = -1101;
inline constexpr std::int64_t kURLErrorNoPermissionsToReadFile = -1102;

struct WebPage {
  URLRequest request;  // the request that brought the page; its URL is the final one, after redirects
  long statusCode = 0;  // the HTTP status; 0 for a file
  std::string MIMEType;
  std::string textEncodingName;
  Bytes body;
  // The first `<title>` element's text: entities decoded, white space
  // collapsed and trimmed; "" when there is none.
  std::string title;

  // A page of `body`, its title read from it.
  static WebPage make(URLRequest request, long statusCode, std::string MIMEType, std::string textEncodingName,
                      Bytes body);
  // The body as UTF-8 text, read in its encoding ("" when it is none).
  std::string text() const;
  // Every `href` attribute's value in the body, in order, entities decoded.
  std::vector<std::string> hrefs() const;
  // The href of the first link (an `a` element) whose text, its tags left
  // out, entities decoded and white space collapsed, reads `linkText`: the
  // link a person taps by what it says; nullopt when no link does.
  std::optional<std::string> linkHref(const std::string& linkText) const;
};

// A running load.
class WebPageLoad {
 public:
  virtual ~WebPageLoad() = default;
  virtual void cancel() = 0;
};

class WebPageLoader {
 public:
  struct Handlers {
    // A redirect hop to `next`: true follows it.
    RepeatingCallback<bool(const URLRequest& next)> shouldFollow;
    OnceCallback<void(WebPage page)> finished;
    OnceCallback<void(const Error& error)> failed;
  };

  virtual ~WebPageLoader() = default;
  virtual std::shared_ptr<WebPageLoad> load(const URLRequest& request, Handlers handlers) = 0;

  static std::shared_ptr<WebPageLoader> standard();
};

class ScriptedWebPageLoader : public WebPageLoader {
 public:
  // A page of `html` (text/html, UTF-8) answered for `url`.
  void addPage(const std::string& url, std::string html, long statusCode = 200);
  const std::vector<URLRequest>& requests() const { return requests_; }

  std::shared_ptr<WebPageLoad> load(const URLRequest& request, Handlers handlers) override;

 private:
  std::map<std::string, WebPage> pages_;
  std::vector<URLRequest> requests_;
};

}  // namespace platform
