// HTTPCookieStorage: the application's shared cookie store, where web content
// that the application loads finds the cookies the application set.
//
// A cookie has a name, a value, a domain, a path, an optional maximum age
// and expiry date, and the URL it was set for. The store keeps one cookie
// per name, domain and path (a new one replaces the old) and answers the
// cookies that go with a URL by RFC 6265's rules:
//   - domain: a domain with a leading dot (".example.com") matches that host
//     and every host under it ("a.b.example.com"), never a look-alike
//     ("badexample.com"); a domain without the dot matches that host only;
//     names compare without regard to letter case, and an IP address
//     matches only itself;
//   - path: the cookie's path equals the URL's path ("/" when it has none),
//     or is a prefix of it that ends with "/" or is followed by "/" there
//     ("/docs" goes with "/docs/a", not with "/docsx");
//   - order: longer paths first, then the earlier set.
// Expiry runs on the platform clock (virtual in tests): a cookie with a
// maximum age expires that many seconds after it was set (the maximum age
// wins over an expiry date), else at its expiry date; one with neither lives
// as long as the store. An expired cookie is never answered and is dropped.
// The store lives in memory for the process; nothing is written to disk.
//
// Threads: every call from any thread (one lock).
// Ownership: cookies are values.
// Failure: `make` answers nothing for a cookie without a name, a value, a
// path, or a domain (its own, or the host of its origin URL); `cookiesForURL`
// answers none for a text that is no absolute URL with a host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/guarded.h"
#include "platform/core/value.h"

namespace platform {

struct HTTPCookie {
  std::string name;
  std::string value;
  std::string domain;  // lower case; a leading "." for a domain cookie
  std::string path;
  std::optional<double> maximumAge;  // seconds from when it is set
  std::optional<Date> expiresDate;
  std::string originURL;

  // A cookie of these properties; `domain` empty: the host of `originURL`
  // (a host-only cookie).
  static std::optional<HTTPCookie> make(std::string name, std::string value, std::string domain, std::string path,
                                        std::optional<double> maximumAge = std::nullopt,
                                        std::optional<Date> expiresDate = std::nullopt, std::string originURL = {});

  // Whether it goes with a request to `host` and `path` (RFC 6265, above).
  bool matches(std::string_view host, std::string_view path) const;
  friend bool operator==(const HTTPCookie&, const HTTPCookie&) = default;
};

class HTTPCookieStorage {
 public:
  static HTTPCookieStorage& sharedStorage();

  // Stores the cookie (replacing one of the same name, domain and path); a
  // cookie that has already expired removes that one instead.
  void setCookie(const HTTPCookie& cookie);
  void deleteCookie(const HTTPCookie& cookie);
  // Every cookie not expired, in the order they were set.
  std::vector<HTTPCookie> cookies() const;
  std::vector<HTTPCookie> cookiesForURL(std::string_view url) const;
  // Test surface: empties the store.
  void removeAll();

  HTTPCookieStorage() = default;
  HTTPCookieStorage(const HTTPCookieStorage&) = delete;
  HTTPCookieStorage& operator=(const HTTPCookieStorage&) = delete;

 private:
  struct Entry {
    HTTPCookie cookie;
    std::optional<double> expiresAt;  // wall seconds on the platform clock
    std::uint64_t order;              // when first set
  };
  struct State {
    std::vector<Entry> entries;
    std::uint64_t nextOrder = 0;
  };
  // The entries not expired, dropping the others.
  static std::vector<Entry>& liveEntries(State& state);

  mutable Guarded<State> state_;
};

}  // namespace platform
