/*
 * Keeps cookies in memory behind one lock and answers them per URL. `make` normalises and checks a
 * cookie, and `matches` applies the domain and path rules. `setCookie`, `cookies` and
 * `cookiesForURL` go through `liveEntries`, which drops expired entries first. Each entry carries
 * an absolute expiry fixed when it is set, and an order number that a replacement inherits.
 */
#include "platform/http/cookie_storage.h"

#include <algorithm>

#include "platform/core/clock.h"
#include "platform/http/url_request.h"

namespace platform {
namespace {

std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isIPAddress(std::string_view host) {
  return host.find(':') != std::string_view::npos ||
         std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

bool sameKey(const HTTPCookie& a, const HTTPCookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

}  // namespace

std::optional<HTTPCookie> HTTPCookie::make(std::string name, std::string value, std::string domain, std::string path,
                                           std::optional<double> maximumAge, std::optional<Date> expiresDate,
                                           std::string originURL) {
  // A cookie without a domain takes its origin's host, with no leading dot, so it matches that
  // host only.
  if (domain.empty() && !originURL.empty()) domain = parseURL(originURL).host;
  if (name.empty() || path.empty() || domain.empty() || domain == ".") return std::nullopt;
  return HTTPCookie{std::move(name),          std::move(value), lowerCase(domain), std::move(path),
                    maximumAge,               expiresDate,      std::move(originURL)};
}

// For ".example.com", the host "a.example.com" matches: it ends with "example.com" and has a dot
// just before that suffix. "badexample.com" ends the same way but has "d" there.
bool HTTPCookie::matches(std::string_view host, std::string_view requestPath) const {
  const std::string h = lowerCase(host);
  bool domainMatches;
  if (domain.front() == '.') {
    std::string_view d = std::string_view(domain).substr(1);
    domainMatches = h == d || (!isIPAddress(h) && h.size() > d.size() && h.ends_with(d) &&
                               h[h.size() - d.size() - 1] == '.');
  } else {
    domainMatches = h == domain;
  }
  if (!domainMatches) return false;
  // "/docs" goes with "/docs" exactly, and with "/docs/a" because '/' follows the prefix, but not
  // with "/docsx". A "/" cookie ends in '/', so it goes with every path.
  std::string_view p = requestPath.empty() ? std::string_view("/") : requestPath;
  if (p == path) return true;
  return p.starts_with(path) && (path.back() == '/' || p[path.size()] == '/');
}

HTTPCookieStorage& HTTPCookieStorage::sharedStorage() {
  static auto* storage = new HTTPCookieStorage();  // lives for the whole process
  return *storage;
}

std::vector<HTTPCookieStorage::Entry>& HTTPCookieStorage::liveEntries(State& state) {
  const double now = Clock::now();
  // With `<=`, a cookie set at time t with maximum age 5 is gone at exactly t+5. Entries without
  // an expiry stay.
  std::erase_if(state.entries, [now](const Entry& e) { return e.expiresAt && *e.expiresAt <= now; });
  return state.entries;
}

void HTTPCookieStorage::setCookie(const HTTPCookie& cookie) {
  std::optional<double> expiresAt;
  if (cookie.maximumAge) {
    expiresAt = Clock::now() + *cookie.maximumAge;
  } else if (cookie.expiresDate) {
    expiresAt = cookie.expiresDate->seconds;
  }
  auto s = state_.lock();
  auto& entries = liveEntries(*s);
  // Only live entries are searched, so an expired namesake gives the new cookie a fresh order
  // number, not the old place.
  auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return sameKey(e.cookie, cookie); });
  // A replaced cookie keeps the place of the one it replaces.
  std::uint64_t order = it != entries.end() ? it->order : s->nextOrder++;
  if (it != entries.end()) entries.erase(it);
  // The namesake is erased before this check, so an already expired cookie deletes it and stores
  // nothing.
  if (expiresAt && *expiresAt <= Clock::now()) return;
  entries.push_back(Entry{cookie, expiresAt, order});
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
  // Matches by name, domain and path only; a copy with another value still removes the stored
  // cookie.
  std::erase_if(state_.lock()->entries, [&](const Entry& e) { return sameKey(e.cookie, cookie); });
}

std::vector<HTTPCookie> HTTPCookieStorage::cookies() const {
  // Copies the live entries under the lock, then sorts the copy after the lock is released.
  std::vector<Entry> entries = state_.with([](State& s) { return liveEntries(s); });
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
  std::vector<HTTPCookie> out;
  for (auto& e : entries) out.push_back(std::move(e.cookie));
  return out;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookiesForURL(std::string_view url) const {
  URLParts parts = parseURL(url);
  if (!parts.valid || parts.host.empty()) return {};
  std::vector<Entry> entries = state_.with([](State& s) { return liveEntries(s); });
  std::erase_if(entries, [&](const Entry& e) { return !e.cookie.matches(parts.host, parts.path); });
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // For "/docs/a", a "/docs" cookie (5 characters) comes before a "/" cookie (1 character),
    // whichever was set first. Equal lengths fall back to set order.
    if (a.cookie.path.size() != b.cookie.path.size()) return a.cookie.path.size() > b.cookie.path.size();
    return a.order < b.order;
  });
  std::vector<HTTPCookie> out;
  for (auto& e : entries) out.push_back(std::move(e.cookie));
  return out;
}

void HTTPCookieStorage::removeAll() { state_.lock()->entries.clear(); }

}  // namespace platform
