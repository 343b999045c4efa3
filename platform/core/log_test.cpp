/*
 * Checks that redaction covers form, query, JSON and header text and leaves text without secrets
 * alone. Also checks that a capture keeps redacted lines of every level, whatever the minimum, and
 * that a nested capture takes the lines until it ends.
 */
#include "platform/core/log.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

constexpr LogCategory kTest{"test"};

TEST(Log, RedactsTokensSessionIdsAndPasswords) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // Form bodies and queries.
      {"grant_type=password&username=demo&password=hunter2&client_secret=s3",
       "grant_type=password&username=demo&password=<redacted>&client_secret=<redacted>"},
      {"GET /v1/list?sid=ABC123&page=2", "GET /v1/list?sid=<redacted>&page=2"},
      {"refresh_token=r-1;access_token=a-2", "refresh_token=<redacted>;access_token=<redacted>"},
      {"url=https://h/x?sessionid=99&pwd=x", "url=https://h/x?sessionid=<redacted>&pwd=<redacted>"},
      // JSON, strings and numbers, with escapes.
      {R"({"access_token":"eyJ.a\"b","expires_in":3600,"sid":12345})",
       R"({"access_token":"<redacted>","expires_in":3600,"sid":<redacted>})"},
      {R"({"userid": "7", "token" : "t"})", R"({"userid": "7", "token" : "<redacted>"})"},
      // Header lines: the scheme stays, the credential and cookies go.
      {"Authorization: Bearer abc.def", "Authorization: Bearer <redacted>"},
      {"Cookie: sid=1; uid=2\nAccept: */*", "Cookie: <redacted>\nAccept: */*"},
      {"X-Session-Token: q", "X-Session-Token: <redacted>"},
      // Nothing secret: unchanged.
      {"userid=7&count=3", "userid=7&count=3"},
      {"token expired", "token expired"},
      {"sidebar=1&insider=2", "sidebar=1&insider=2"},
      {"password=", "password="},
  };
  // The input is streamed with each failure, so the failing case is named.
  for (const auto& c : cases) EXPECT_EQ(redactSecrets(c.in), c.out) << c.in;
}

TEST(Log, CaptureKeepsRedactedLinesOfEveryLevel) {
  LogLevel before = logLevel();
  // With the minimum at Error, the Debug and Warning lines below are kept only because a capture
  // bypasses the filter.
  setLogLevel(LogLevel::Error);
  {
    LogCapture capture;
    logDebug(kTest, "sent refresh_token=abc");
    logWarning(kTest, "plain");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, LogLevel::Debug);
    EXPECT_EQ(lines[0].category, "test");
    EXPECT_EQ(lines[0].message, "sent refresh_token=<redacted>");
    EXPECT_FALSE(capture.contains("abc"));
    EXPECT_TRUE(capture.contains("plain"));
    {
      LogCapture inner;  // the newest capture gets the lines
      logInfo(kTest, "inner");
      EXPECT_TRUE(inner.contains("inner"));
    }
    // Once the inner capture is destroyed, the outer one is on top again.
    logInfo(kTest, "outer again");
    EXPECT_FALSE(capture.contains("inner"));
    EXPECT_TRUE(capture.contains("outer again"));
  }
  // The captures did not disturb the level. Restoring it afterwards keeps later tests on their own
  // level.
  EXPECT_FALSE(logEnabled(LogLevel::Warning));
  EXPECT_TRUE(logEnabled(LogLevel::Error));
  setLogLevel(before);
}

}  // namespace
