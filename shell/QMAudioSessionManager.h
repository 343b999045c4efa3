// QMAudioSessionManager: keeps the application running in the background
// while a photo backup is pending. Nothing in the application makes it.
//
// Made: the shared audio session's category becomes playback with the
// overrides "cspk" (speaker) and "cmix" (mix with others) set to 1; unless
// the system is version 5 the session's interruption notification is
// observed and only logged ("audio session interupted"); the application's
// did-enter-background and did-become-active notifications are observed.
//
// Entering the background sets `inBackground`; when the backup manager (the
// signed-in user's, unless another source is given) answers
// `appNeedsBackground`, a background task begins (its expiry ends it) and a
// loop starts on a global queue: while `inBackground`, it sleeps 5 s on the
// platform clock and, when less than 15 s of background time remain, starts
// a new player of the resource "mute.mp3" on the main thread (each such
// wake-up replaces the player). Becoming active ends the task and clears
// `inBackground`, which ends the loop at its next wake-up.
//
// Threads: notifications and the player on the main thread; the loop on a
// global queue. `inBackground` and `bgtaskId` are atomic, the player
// guarded. Ownership: the loop and the observers hold the manager weakly;
// `sharedInstance` keeps its manager for the run. Failure: a missing
// resource makes no player (logged); nothing else fails.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/core/guarded.h"
#include "platform/core/notification_center.h"
#include "platform/outside/audio.h"
#include "platform/ui/application.h"
#include "session/QMAlbumModule.h"

inline constexpr double kQMKeepAliveWakeInterval = 5;
inline constexpr double kQMKeepAliveRemainingLimit = 15;

class QMAudioSessionManager : public std::enable_shared_from_this<QMAudioSessionManager> {
 public:
  using BackupManagerSource = std::function<std::shared_ptr<QMPhotoBackupManager>()>;

  static std::shared_ptr<QMAudioSessionManager> sharedInstance();
  // A manager reading the backup manager from `source` (the session's by
  // default); main thread.
  static std::shared_ptr<QMAudioSessionManager> create(BackupManagerSource source = {});
  ~QMAudioSessionManager();
  QMAudioSessionManager(const QMAudioSessionManager&) = delete;
  QMAudioSessionManager& operator=(const QMAudioSessionManager&) = delete;

  std::shared_ptr<platform::AudioPlayer> player() const { return player_.get(); }
  platform::BackgroundTaskIdentifier bgtaskId() const { return bgtaskId_.load(); }
  bool inBackground() const { return inBackground_.load(); }

 private:
  struct Private {};

 public:
  QMAudioSessionManager(Private, BackupManagerSource source);

 private:
  void start();
  void didEnterBackground();
  void didBecomeActive();
  void endBackgroundTask();
  void keepAliveLoop();
  void startMutePlayer();

  BackupManagerSource backupManager_;
  platform::Guarded<std::shared_ptr<platform::AudioPlayer>> player_;
  std::atomic<platform::BackgroundTaskIdentifier> bgtaskId_{platform::kBackgroundTaskInvalid};
  std::atomic<bool> inBackground_{false};
  std::vector<platform::Observation> observers_;
};
