/*
 * Checks which kinds print under the debug and dev switches, the line layout per level, that a "%"
 * in tags or data prints as it stands, and the level names.
 */
#include "tracking/MiniTracker/QKMCLogger.h"

#include <gtest/gtest.h>

#include "platform/core/log.h"

namespace {

// Sets both switches for one scope and turns them off on exit, so no case leaks into the next.
struct Switches {
  Switches(bool debug, bool dev) {
    QKMCLogger::setDebug(debug);
    QKMCLogger::setDev(dev);
  }
  ~Switches() {
    QKMCLogger::setDebug(false);
    QKMCLogger::setDev(false);
  }
};

// Per the table, kind 1 prints when either switch is on, kind 2 only with dev, and kinds 0 and 3
// never.
TEST(QKMCLogger, KindsPrintUnderTheirSwitches) {
  const struct {
    bool debug, dev;
    int kind;
    bool printed;
  } cases[] = {
      {false, false, 1, false}, {false, false, 2, false}, {true, false, 1, true},  {true, false, 2, false},
      {false, true, 1, true},   {false, true, 2, true},   {true, true, 1, true},   {true, true, 2, true},
      {true, true, 0, false},   {true, true, 3, false},
  };
  for (const auto& c : cases) {
    Switches on(c.debug, c.dev);
    EXPECT_EQ(QKMCLogger::isDebug(), c.debug);
    EXPECT_EQ(QKMCLogger::isDev(), c.dev);
    platform::LogCapture log;
    QKMCLogger::i(c.kind, "tag", "n=%d", 5);
    EXPECT_EQ(log.lines().size(), c.printed ? 1u : 0u) << c.debug << c.dev << c.kind;
  }
}

TEST(QKMCLogger, LineLayoutLevelsAndLiteralPercents) {
  Switches on(false, true);
  platform::LogCapture log;
  QKMCLogger::v(1, "t", "v");
  QKMCLogger::d(1, "t", "d");
  QKMCLogger::i(1, "t", "i");
  QKMCLogger::w(1, "t", "w");
  QKMCLogger::e(1, "t", "e %@ %d", "x", 2);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 5u);
  // Each line is a newline, the engine name, the level in angle brackets, the tag, "::" and the
  // text.
  EXPECT_EQ(lines[0].message, "\n***** ZURIVuruzo <verbose> ***** t :: v");
  EXPECT_EQ(lines[1].message, "\n***** ZURIVuruzo <debug> ***** t :: d");
  EXPECT_EQ(lines[2].message, "\n***** ZURIVuruzo <info> ***** t :: i");
  EXPECT_EQ(lines[3].level, platform::LogLevel::Warning);
  EXPECT_EQ(lines[4].level, platform::LogLevel::Error);
  EXPECT_EQ(lines[4].message, "\n***** ZURIVuruzo <error> ***** t :: e x 2");
  EXPECT_EQ(lines[4].category, "minitracker");

  // A "%" in the tag or in the logged data is printed as it stands.
  log.clear();
  // The string fills %@ as data, so its "%s", "%n" and "%@" are never expanded.
  QKMCLogger::d(1, "100%d%@", "value %@", std::string("50%s%n%@"));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].message, "\n***** ZURIVuruzo <debug> ***** 100%d%@ :: value 50%s%n%@");
  log.clear();
  // Level 2 prints at debug; tag and text pass verbatim, so "%%" stays doubled.
  QKMCLogger::printLog(1, 2, "%@%@", "%d%%");
  EXPECT_EQ(log.lines()[0].message, "\n***** ZURIVuruzo <debug> ***** %@%@ :: %d%%");

  const std::pair<int, std::string_view> names[] = {{0, ""}, {1, "verbose"}, {2, "debug"}, {3, "info"},
                                                    {4, "warn"}, {5, "error"}, {6, ""}};
  // Only levels 1 to 5 have names; 0 and 6 give empty text.
  for (const auto& [level, name] : names) EXPECT_EQ(QKMCLogger::logLevelString(level), name);
}

}  // namespace
