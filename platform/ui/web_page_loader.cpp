/*
 * Builds `WebPage` values and answers loads for the web view. `StandardLoader` sends http and
 * https requests through a `ConnectionLoad`, which collects the response and body as the
 * connection's delegate. File URLs and unsupported schemes go to a `PostedLoad`, whose answer runs
 * on a later main-queue turn; `ScriptedWebPageLoader` uses the same path for its table. Each load
 * has an ended or cancelled flag that lets at most one of `finished` and `failed` run. Page text
 * is scanned with plain case-insensitive string searches, entity decoding and white-space
 * collapsing rather than an HTML parser.
 */
#include "platform/ui/web_page_loader.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/core/dispatch.h"
#include "platform/core/url_error.h"
#include "platform/foundation/file_util.h"
#include "platform/http/url_connection.h"
#include "platform/text/encoding.h"
#include "platform/text/url.h"

namespace platform {
namespace {

// The cast to unsigned char keeps `std::tolower` defined for bytes above 127.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The first place of `needle` (lower case) in `text` from `from`, without
// regard to ASCII case.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
  // Only `text` is lowered, so `needle` must already be lower case: "<TITLE>" matches "<title" at
  // 0, but a needle holding an upper-case letter never matches.
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

void appendUTF8(std::string& out, std::uint32_t c) {
  // Zero, values above the Unicode maximum and surrogate halves become U+FFFD. The rest take 1 to
  // 4 bytes by range; for example, 233 (0xE9) gives 0xC3 0xA9.
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Character references: the named ones pages use in titles and links, and
// numeric ones; anything else stays as written.
std::string decodeEntities(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> kNamed[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // A semicolon is looked for only at an '&'. With no ';', or more than 10 characters to it, the
    // '&' is copied as written.
    const std::size_t semi = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    if (semi == std::string_view::npos || semi - i > 10) {
      out += text[i++];
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    bool done = false;
    // "#" plus at least one character is numeric; "&#;" falls to the named table, matches nothing
    // and stays literal.
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t value = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        // A hex letter's value comes from its lower-case form, so 'F' and 'f' both give 15.
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : hex && std::isxdigit(static_cast<unsigned char>(c)) ? lower(c) - 'a' + 10
                                                                            : -1;
        // The limit is checked before each digit is added, so the value cannot overflow 32 bits. A
        // number that passes 0x10FFFF only on its last digit still reaches `appendUTF8`, which
        // writes U+FFFD; one that passes it earlier stays literal.
        if (d < 0 || value > 0x10FFFF) {
          ok = false;
          break;
        }
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      }
      if (ok) {
        appendUTF8(out, value);
        done = true;
      }
    } else {
      for (const auto& [n, v] : kNamed) {
        if (n == name) {
          out += v;
          done = true;
          break;
        }
      }
    }
    // On no match only the '&' is copied, and the name's characters are copied by the following
    // turns.
    if (done) {
      i = semi + 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Leading white space is dropped because `space` is set only once `out` has text, and trailing
// white space is dropped because a space is written only before a following character: "  a \n b
// " gives "a b".
std::string collapseWhiteSpace(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (isSpace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::string titleOf(std::string_view text) {
  std::size_t open = findNoCase(text, "<title");
  // Skips names such as "<titlex"; a "<title" that ends the text stops the loop, and the '>'
  // search then gives "".
  while (open != std::string_view::npos && open + 6 < text.size() && text[open + 6] != '>' &&
         !isSpace(text[open + 6])) {
    open = findNoCase(text, "<title", open + 6);  // "<titlex>" is another element
  }
  if (open == std::string_view::npos) return {};
  const std::size_t start = text.find('>', open);
  if (start == std::string_view::npos) return {};
  std::size_t end = findNoCase(text, "</title", start + 1);
  // With no closing tag, the title runs to the end of the text.
  if (end == std::string_view::npos) end = text.size();
  return collapseWhiteSpace(decodeEntities(text.substr(start + 1, end - start - 1)));
}

std::string mimeTypeForPath(const std::string& path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"}, {"htm", "text/html"},       {"txt", "text/plain"}, {"rtf", "text/rtf"},
      {"css", "text/css"},   {"js", "text/javascript"}, {"png", "image/png"},  {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"}, {"pdf", "application/pdf"}};
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // The dot must follow the last slash, so "dir.d/file" has no extension; the match ignores case,
  // so "A.PNG" gives image/png.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = lower(c);
    for (const auto& [e, type] : kTypes)
      if (e == ext) return std::string(type);
  }
  return "application/octet-stream";
}

// A load answered on a later main-loop turn (files, the scripted table).
class PostedLoad final : public WebPageLoad, public std::enable_shared_from_this<PostedLoad> {
 public:
  // Used for file URLs, unsupported URLs, the connection fallback and the scripted table.
  explicit PostedLoad(WebPageLoader::Handlers handlers) : handlers_(std::move(handlers)) {}

  void cancel() override { cancelled_ = true; }

  // Runs `answer` with the handlers on a later turn, unless cancelled first.
  void post(std::function<void(WebPageLoader::Handlers&)> answer) {
    // The queued block holds the load strongly, so the answer still runs after the caller drops
    // its handle, unless `cancel` came first.
    DispatchQueue::main().async([self = shared_from_this(), answer = std::move(answer)] {
      if (self->cancelled_) return;
      // Setting the flag before the answer means any later answer posted to this load, and a late
      // `cancel`, do nothing.
      self->cancelled_ = true;  // answered once
      answer(self->handlers_);
    });
  }

 private:
  WebPageLoader::Handlers handlers_;
  bool cancelled_ = false;
};

// An http or https load: the connection's delegate.
class ConnectionLoad final : public WebPageLoad, public URLConnectionDelegate {
 public:
  ConnectionLoad(URLRequest request, WebPageLoader::Handlers handlers)
      : request_(std::move(request)), handlers_(std::move(handlers)) {}

  // Takes its own shared pointer because the connection needs one for its delegate and this class
  // cannot make one from `this`.
  void start(std::shared_ptr<ConnectionLoad> self) {
    connection_ = URLConnection::connectionWithRequest(request_, self);
    // When no connection can be made, the handlers move into a posted load, so the failure arrives
    // on a later turn and not inside `load`.
    if (!connection_) {
      auto posted = std::make_shared<PostedLoad>(std::move(handlers_));
      const std::string url = request_.url;
      posted->post([url](WebPageLoader::Handlers& h) {
        std::move(h.failed)(urlError(kURLErrorBadURL, "bad URL", url));
      });
      fallback_ = posted;
    }
  }

  void cancel() override {
    // Setting `ended_` makes any later delegate call a no-op, so neither handler runs after a
    // cancel.
    ended_ = true;
    if (connection_) connection_->cancel();
    if (fallback_) fallback_->cancel();
  }

  std::optional<URLRequest> willSendRequest(URLConnection&, const URLRequest& request,
                                            const HTTPURLResponse&) override {
    if (ended_) return std::nullopt;
    // A refused hop cancels the whole load and returns no request; then neither `finished` nor
    // `failed` is called.
    if (handlers_.shouldFollow && !handlers_.shouldFollow(request)) {
      cancel();
      return std::nullopt;
    }
    // Keeping the followed hop makes the page's request the last one sent.
    request_ = request;
    return request;
  }
  void didReceiveResponse(URLConnection&, const HTTPURLResponse& response) override { response_ = response; }
  void didReceiveData(URLConnection&, const Bytes& data) override {
    body_.insert(body_.end(), data.begin(), data.end());
  }
  void didFinishLoading(URLConnection&) override {
    // `std::exchange` returns the old flag, so only the first of finish or fail runs, and neither
    // runs after `cancel`.
    if (std::exchange(ended_, true)) return;
    URLRequest request = request_;
    // The response URL wins when it is not empty.
    if (!response_.url.empty()) request.url = response_.url;
    std::move(handlers_.finished)(WebPage::make(std::move(request), response_.statusCode, response_.MIMEType(),
                                                response_.textEncodingName(), std::move(body_)));
  }
  void didFailWithError(URLConnection&, const Error& error) override {
    if (std::exchange(ended_, true)) return;
    std::move(handlers_.failed)(error);
  }

 private:
  URLRequest request_;  // the request sent last (after the hops followed)
  WebPageLoader::Handlers handlers_;
  std::shared_ptr<URLConnection> connection_;
  std::shared_ptr<PostedLoad> fallback_;
  HTTPURLResponse response_;
  Bytes body_;
  bool ended_ = false;
};

class StandardLoader final : public WebPageLoader {
 public:
  std::shared_ptr<WebPageLoad> load(const URLRequest& request, Handlers handlers) override {
    const URLParts parts = parseURL(request.url);
    // Only a valid http or https URL gets a connection; every other URL is answered on a later
    // turn.
    if (parts.valid && (parts.scheme == "http" || parts.scheme == "https")) {
      auto load = std::make_shared<ConnectionLoad>(request, std::move(handlers));
      load->start(load);
      return load;
    }
    auto load = std::make_shared<PostedLoad>(std::move(handlers));
    std::optional<URL> url = URL::parse(request.url);
    if (!url || !url->isFileURL()) {
      load->post([text = request.url](Handlers& h) {
        std::move(h.failed)(urlError(kURLErrorUnsupportedURL, "unsupported URL", text));
      });
      return load;
    }
    // The file is read on the later turn, not while `load` runs.
    load->post([request, path = url->path()](Handlers& h) {
      OptionalError error;
      std::optional<FileInfo> info = fileSystem().info(path, &error);
      // The folder check comes first, so a folder fails with its own code and is never read.
      if (info && info->isDirectory) {
        std::move(h.failed)(urlError(kURLErrorFileIsDirectory, "The file is a directory.", request.url));
        return;
      }
      // When the info lookup fails, its error decides the code below.
      std::optional<Bytes> bytes = info ? readFile(path, &error) : std::nullopt;
      if (!bytes) {
        // Only the no-such-file read error counts as missing; any other error, or none at all, is
        // reported as unreadable.
        const bool missing = error && error->code == kFileReadNoSuchFileError;
        std::move(h.failed)(missing ? urlError(kURLErrorFileDoesNotExist, "The file does not exist.", request.url)
                                    : urlError(kURLErrorNoPermissionsToReadFile, "The file could not be read.",
                                               request.url));
        return;
      }
      // The status is 0 and the encoding name is empty, so `text` detects the encoding.
      std::move(h.finished)(WebPage::make(request, 0, mimeTypeForPath(path), "", std::move(*bytes)));
    });
    return load;
  }
};

}  // namespace

WebPage WebPage::make(URLRequest request, long statusCode, std::string MIMEType, std::string textEncodingName,
                      Bytes body) {
  WebPage page;
  page.request = std::move(request);
  page.statusCode = statusCode;
  page.MIMEType = std::move(MIMEType);
  page.textEncodingName = std::move(textEncodingName);
  page.body = std::move(body);
  // Only an empty, HTML or XHTML type gets a title read from the body; other pages keep "".
  if (page.MIMEType.empty() || page.MIMEType == "text/html" || page.MIMEType == "application/xhtml+xml") {
    page.title = titleOf(page.text());
  }
  return page;
}

std::string WebPage::text() const {
  const std::string_view bytes = bytesView(body);
  const std::string& name = textEncodingName;
  std::optional<std::string> decoded;
  // The names are compared exactly, so "UTF-16" in upper case goes to detection. When decoding
  // fails, the text is "".
  if (name == "gbk" || name == "gb2312" || name == "gb18030") {
    decoded = decode(bytes, TextEncoding::gb18030);
  } else if (name == "utf-16" || name == "utf-16le" || name == "utf-16be") {
    decoded = decode(bytes, name == "utf-16be" ? TextEncoding::utf16BigEndian
                            : name == "utf-16le" ? TextEncoding::utf16LittleEndian
                                                 : TextEncoding::utf16);
  } else if (auto detected = decodeDetectingEncoding(bytes)) {
    decoded = std::move(detected->text);
  }
  return decoded.value_or(std::string());
}

namespace {

// The href attributes of `t` in order: each value (entities decoded) with
// where its attribute name stands.
std::vector<std::pair<std::size_t, std::string>> hrefAttributes(std::string_view t) {
  std::vector<std::pair<std::size_t, std::string>> out;
  // Finds "href" anywhere, but keeps only those after white space, so "data-href" or "xhref" are
  // skipped. Then spaces, '=' and spaces must follow: `<a HREF = 'x&amp;y'>` gives "x&y".
  for (std::size_t at = findNoCase(t, "href"); at != std::string_view::npos; at = findNoCase(t, "href", at + 4)) {
    if (at == 0 || !isSpace(t[at - 1])) continue;  // an attribute name stands after white space
    std::size_t i = at + 4;
    while (i < t.size() && isSpace(t[i])) ++i;
    if (i >= t.size() || t[i] != '=') continue;
    ++i;
    while (i < t.size() && isSpace(t[i])) ++i;
    // Running out of text after '=' ends the scan.
    if (i >= t.size()) break;
    std::size_t end;
    std::size_t start = i;
    if (t[i] == '"' || t[i] == '\'') {
      start = i + 1;
      end = t.find(t[i], start);
      // An unclosed quote ends the whole scan, not only this attribute.
      if (end == std::string_view::npos) break;
    } else {
      // An unquoted value ends at white space or '>'.
      end = start;
      while (end < t.size() && !isSpace(t[end]) && t[end] != '>') ++end;
    }
    out.emplace_back(at, decodeEntities(t.substr(start, end - start)));
  }
  return out;
}

}  // namespace

std::vector<std::string> WebPage::hrefs() const {
  std::vector<std::string> out;
  // Decodes the whole body again on each call.
  for (auto& [at, href] : hrefAttributes(text())) out.push_back(std::move(href));
  return out;
}

std::optional<std::string> WebPage::linkHref(const std::string& linkText) const {
  const std::string body = text();
  const std::string_view t = body;
  for (std::size_t open = findNoCase(t, "<a"); open != std::string_view::npos; open = findNoCase(t, "<a", open + 2)) {
    // Only "<a" followed by white space or '>' opens a link.
    if (open + 2 >= t.size() || !(isSpace(t[open + 2]) || t[open + 2] == '>')) continue;  // "<abbr" is another
    const std::size_t tagEnd = t.find('>', open);
    if (tagEnd == std::string_view::npos) break;
    std::size_t close = findNoCase(t, "</a", tagEnd + 1);
    // A link with no closing tag runs to the end of the text.
    if (close == std::string_view::npos) close = t.size();
    // The link's text: its own tags left out.
    std::string shown;
    bool inTag = false;
    for (const char c : t.substr(tagEnd + 1, close - tagEnd - 1)) {
      if (c == '<') inTag = true;
      else if (c == '>') inTag = false;
      else if (!inTag) shown += c;
    }
    // The comparison is exact after trimming and collapsing, so case matters.
    if (collapseWhiteSpace(decodeEntities(shown)) != linkText) continue;
    const auto attributes = hrefAttributes(t.substr(open, tagEnd - open));
    // hrefs are read only inside the opening tag. A matching link without one does not end the
    // search; the next link is tried.
    if (!attributes.empty()) return attributes.front().second;
  }
  return std::nullopt;
}

// Each call makes a new loader.
std::shared_ptr<WebPageLoader> WebPageLoader::standard() { return std::make_shared<StandardLoader>(); }

void ScriptedWebPageLoader::addPage(const std::string& url, std::string html, long statusCode) {
  // Replaces any page already stored for `url`; its title is read once, here.
  pages_[url] = WebPage::make(URLRequest(url), statusCode, "text/html", "utf-8", Bytes(html.begin(), html.end()));
}

std::shared_ptr<WebPageLoad> ScriptedWebPageLoader::load(const URLRequest& request, Handlers handlers) {
  // Recorded before the lookup, so requests that find no page are listed too.
  requests_.push_back(request);
  auto load = std::make_shared<PostedLoad>(std::move(handlers));
  auto it = pages_.find(request.url);
  if (it == pages_.end()) {
    load->post([url = request.url](Handlers& h) {
      std::move(h.failed)(urlError(kURLErrorCannotFindHost, "A server with the specified hostname could not be found.", url));
    });
  } else {
    WebPage page = it->second;
    // The copy gets the request as asked, headers included; the table entry keeps its own request.
    page.request = request;
    load->post([page = std::move(page)](Handlers& h) mutable { std::move(h.finished)(std::move(page)); });
  }
  return load;
}

}  // namespace platform
