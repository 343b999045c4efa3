/*
 * Writes diagnostic lines to standard error, or hands them to the newest LogCapture, after
 * scrubbing the values of secret fields. The minimum level is read once from the environment at
 * static initialisation and kept in an atomic int, so level checks take no lock. logMessage holds
 * gMu for the whole call, so pushing or popping a capture never races a write, and each stderr
 * line stays whole. Captures form a stack linked through previous_. redactSecrets makes one
 * left-to-right pass and copies everything except the values of fields whose name isSecretName
 * accepts.
 */
#include "platform/core/log.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

// Matching is case-sensitive; unset, unknown or "info" all give Info.
LogLevel initialLevel() {
  const char* env = std::getenv("PLIMBO_LOG_LEVEL");
  std::string_view v = env ? env : "";
  if (v == "debug") return LogLevel::Debug;
  if (v == "warning") return LogLevel::Warning;
  if (v == "error") return LogLevel::Error;
  return LogLevel::Info;
}

// Held as int so logEnabled can compare levels by their enum order, Debug 0 up to Error 3.
std::atomic<int> gMinimum{static_cast<int>(initialLevel())};

// Guards the capture chain and the writes to standard error.
std::mutex gMu;
// Top of the capture stack; null means lines go to standard error.
LogCapture* gCapture = nullptr;

const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

// '-' admits header names such as X-Session-Token, and '.' admits dotted keys.
bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A substring match catches access_token, sessionid and client_secret. The short names need an
// exact match, so "sidebar" and "insider" stay readable.
bool isSecretName(std::string_view name) {
  std::string n = lower(name);
  for (const char* part : {"token", "password", "passwd", "secret", "session", "authcode"}) {
    if (n.find(part) != std::string::npos) return true;
  }
  return n == "sid" || n == "pwd" || n == "authorization" || n == "cookie" || n == "set-cookie";
}

// Header fields whose whole line is the credential.
bool isWholeLineField(std::string_view name) {
  std::string n = lower(name);
  return n == "authorization" || n == "cookie" || n == "set-cookie";
}

bool endsValue(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '&' || c == ';' || c == ',' || c == '"' || c == '\'' ||
         c == '}' || c == ']' || c == ')';
}

}  // namespace

struct LogCapture::State {
  mutable std::mutex mu;
  std::vector<LogLine> lines;
};

std::string redactSecrets(std::string_view text) {
  static constexpr std::string_view kRedacted = "<redacted>";
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // A name starts only at a name character with no name character before it, so "insider" is
    // judged as one word and never as "sid" from its third letter.
    if (!isNameChar(text[i]) || (i > 0 && isNameChar(text[i - 1]))) {
      out += text[i++];
      continue;
    }
    std::size_t j = i;
    while (j < n && isNameChar(text[j])) ++j;
    std::string_view name = text.substr(i, j - i);
    std::size_t k = j;
    // Skipping one quote lets `"sid":12345` match, where the name is sid without its quotes.
    if (k < n && text[k] == '"') ++k;  // the end of a JSON key
    while (k < n && (text[k] == ' ' || text[k] == '\t')) ++k;
    // For a field that is not secret, only the name is copied and scanning resumes after it, so
    // its value is still searched for secret names.
    if (k >= n || (text[k] != '=' && text[k] != ':') || !isSecretName(name)) {
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    const char separator = text[k++];
    while (k < n && (text[k] == ' ' || text[k] == '\t')) ++k;
    // The name, any closing quote, the separator and the spaces around it are kept as written.
    out.append(text.substr(i, k - i));
    if (k < n && (text[k] == '"' || text[k] == '\'')) {
      const char quote = text[k];
      std::size_t end = k + 1;
      while (end < n && text[end] != quote) end += (text[end] == '\\' && end + 1 < n) ? 2 : 1;
      out += quote;
      out += kRedacted;
      // An unterminated quoted value is redacted to the end of the text, and no closing quote is
      // added.
      if (end < n) out += quote;
      i = end < n ? end + 1 : n;
      continue;
    }
    std::size_t end = k;
    // Cookie and Authorization headers are redacted to the end of the line, so "Cookie: sid=1;
    // uid=2\nAccept" keeps nothing before the newline.
    if (separator == ':' && isWholeLineField(name)) {
      // "Authorization: Bearer <credential>": the scheme stays readable.
      std::size_t word = k;
      while (word < n && std::isalpha(static_cast<unsigned char>(text[word]))) ++word;
      // Only Authorization keeps a letters-only scheme word followed by a space: in "Bearer
      // abc.def", "Bearer " stays.
      if (word < n && text[word] == ' ' && lower(name) == "authorization") {
        while (word < n && text[word] == ' ') ++word;
        out.append(text.substr(k, word - k));
        k = end = word;
      }
      while (end < n && text[end] != '\n' && text[end] != '\r') ++end;
    } else {
      while (end < n && !endsValue(text[end])) ++end;
    }
    // An empty value, as in "password=", stays empty and gets no marker.
    if (end > k) out += kRedacted;
    i = end;
  }
  return out;
}

// A relaxed load is enough because only this one value is read.
bool logEnabled(LogLevel level) { return static_cast<int>(level) >= gMinimum.load(std::memory_order_relaxed); }
void setLogLevel(LogLevel minimum) { gMinimum.store(static_cast<int>(minimum)); }
LogLevel logLevel() { return static_cast<LogLevel>(gMinimum.load()); }

// While a capture is active the level filter is skipped, so tests see every level. The message is
// redacted on both paths.
void logMessage(LogLevel level, LogCategory category, std::string_view message) {
  std::lock_guard lock(gMu);
  if (gCapture) {
    gCapture->add(LogLine{level, category.name, redactSecrets(message)});
    return;
  }
  if (!logEnabled(level)) return;
  std::string line = "[";
  line += category.name;
  line += "] ";
  line += levelName(level);
  line += ": ";
  line += redactSecrets(message);
  line += '\n';
  // One fwrite per line, made under gMu, keeps lines from different threads from interleaving.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Pushes this capture onto the stack; from here on logMessage sends lines to it.
LogCapture::LogCapture() : state_(std::make_unique<State>()) {
  std::lock_guard lock(gMu);
  previous_ = gCapture;
  gCapture = this;
}

// Puts back the capture that was on top when this one was made.
LogCapture::~LogCapture() {
  {
    std::lock_guard lock(gMu);
    // Captures end in the reverse order of their making.
    if (gCapture == this) gCapture = previous_;
  }
}

// Has its own mutex as well as gMu, because lines, contains and clear run without gMu.
void LogCapture::add(LogLine line) {
  std::lock_guard lock(state_->mu);
  state_->lines.push_back(std::move(line));
}

// Returns a copy, so the caller can read it while logging continues.
std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard lock(state_->mu);
  return state_->lines;
}

bool LogCapture::contains(std::string_view text) const {
  std::lock_guard lock(state_->mu);
  for (const auto& l : state_->lines) {
    if (l.message.find(text) != std::string::npos) return true;
  }
  return false;
}

void LogCapture::clear() {
  std::lock_guard lock(state_->mu);
  state_->lines.clear();
}

}  // namespace platform
