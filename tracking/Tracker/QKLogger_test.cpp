/*
 * Checks which kinds each switch lets through, that percent signs in arguments print literally,
 * and that each setter turns on the mini tracker's matching switch.
 */
#include "tracking/Tracker/QKLogger.h"

#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "tracking/MiniTracker/QKMCLogger.h"

namespace {

// Both loggers are reset, because each QKLogger setter leaves the mini tracker's switch on.
void allOff() {
  QKLogger::setDebug(false);
  QKLogger::setDev(false);
  QKMCLogger::setDebug(false);
  QKMCLogger::setDev(false);
}

TEST(QKLogger, KindsSwitchesAndLiteralPercents) {
  // Debug alone prints kind 1 only, dev prints kinds 1 and 2, and kind 7 prints under neither.
  const struct {
    bool debug, dev;
    int kind;
    bool printed;
  } cases[] = {
      {false, false, 1, false}, {true, false, 1, true}, {true, false, 2, false},
      {false, true, 1, true},   {false, true, 2, true}, {true, true, 7, false},
  };
  for (const auto& c : cases) {
    allOff();
    QKLogger::setDebug(c.debug);
    QKLogger::setDev(c.dev);
    platform::LogCapture log;
    // "%%" must come out as one "%".
    QKLogger::w(c.kind, "tag", "%d%%", 5);
    ASSERT_EQ(log.lines().size(), c.printed ? 1u : 0u) << c.debug << c.dev << c.kind;
    if (c.printed) {
      EXPECT_EQ(log.lines()[0].message, "\n***** QKEngine <warn> ***** tag :: 5%");
      EXPECT_EQ(log.lines()[0].category, "tracker");
    }
  }

  allOff();
  QKLogger::setDebug(true);
  platform::LogCapture log;
  // The tag and the argument keep their "%" sequences as plain text; only the format's own "%@" is
  // filled.
  QKLogger::e(1, "%s%@", "data %@", std::string("%d%n"));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].message, "\n***** QKEngine <error> ***** %s%@ :: data %d%n");
  allOff();
}

TEST(QKLogger, EverySwitchSetterTurnsTheMiniTrackersOutputOn) {
  const struct {
    bool debugValue;
    bool setDev;
  } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (const auto& c : cases) {
    allOff();
    if (c.setDev) {
      QKLogger::setDev(c.debugValue);
      EXPECT_EQ(QKLogger::isDev(), c.debugValue);
      EXPECT_TRUE(QKMCLogger::isDev());
      // Setting dev leaves the mini tracker's debug off, and setting debug below leaves its dev
      // off.
      EXPECT_FALSE(QKMCLogger::isDebug());
    } else {
      QKLogger::setDebug(c.debugValue);
      EXPECT_EQ(QKLogger::isDebug(), c.debugValue);
      EXPECT_TRUE(QKMCLogger::isDebug());
      EXPECT_FALSE(QKMCLogger::isDev());
    }
  }
  allOff();
}

}  // namespace
