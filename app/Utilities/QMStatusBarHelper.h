// QMStatusBarHelper: the one entry for short one-line messages in the bar
// over the status bar (platform::StatusBarMessage), in the house style
// "status_notify_style" (bold system font of 13 points, black text, bar
// 0xF8F8F8, fading in and out).
//
// `displayStatusMessage(text)` cancels the display still pending and
// schedules a new one 0.3 s later, which shows the text for 2.8 s: calls
// within 0.3 s show only the last text, and a call while a text shows
// replaces it 0.3 s later. Entering the background and resigning active
// dismiss the text on screen (a pending display still comes); becoming
// active brings nothing back. The style is registered when the helper is
// made, and again by a display that finds it gone (the bar's styles are
// emptied when the UI model is reset).
//
// Threads: main thread only (`displayStatusMessage` asserts it); the
// delayed display runs on the main loop.
// Ownership: `sharedHelper()` is made once (whichever thread asks first)
// and lives for the process with its observers; the pending display is a
// timer it holds (the timer's block holds only the text).
// Failure: none.
#pragma once

#include <memory>
#include <string>

#include "platform/core/notification_center.h"
#include "platform/core/timer.h"

inline constexpr const char* kQMStatusNotifyStyle = "status_notify_style";
inline constexpr double kQMStatusMessageDelay = 0.3;
inline constexpr double kQMStatusMessageDuration = 2.8;

class QMStatusBarHelper {
 public:
  static QMStatusBarHelper& sharedHelper();

  void displayStatusMessage(const std::string& text);

  QMStatusBarHelper();
  ~QMStatusBarHelper();
  QMStatusBarHelper(const QMStatusBarHelper&) = delete;
  QMStatusBarHelper& operator=(const QMStatusBarHelper&) = delete;

 private:
  static void registerStyle();
  void appWillResignActive();
  void appDidBecomeActive() {}

  std::shared_ptr<platform::Timer> statusBarDisplayBlock_;
  platform::Observation background_;
  platform::Observation resignActive_;
  platform::Observation becomeActive_;
};
