// GLWApp: the print kit's record of whether the application is in the
// foreground, and the registry of listeners told when that changes.
//
// - The in-foreground flag is true from the start. It follows the
//   application's notifications: "UIApplicationDidEnterBackgroundNotification"
//   sets it false and tells every listener `appEnteredBackground`;
//   "UIApplicationDidBecomeActiveNotification" sets it true (also after an
//   interruption that never reached the background) and tells every listener
//   `appEnteredForeground`. The flag is written before the listeners are told.
//   The class subscribes on its first use, for the life of the process.
// - The listener list keeps its listeners in the order they came, never the
//   same one twice, and holds them strongly until they leave
//   (`dontNotifyMe`). A notice walks a copy of the list taken under the
//   list's lock and calls the listeners outside it, so a listener may join
//   or leave (itself or another) from inside its notice; one that left
//   during a walk may still hear that walk's notice.
// - `dontNotifyMe` names the object by its address (the whole object's, so
//   a listener may pass `this` of any of its classes); an object that is not
//   listening is ignored.
//
// Threads: the flag is read from any thread (workers of the UI operation
// queues); the list is changed from any thread under its lock; notices are
// delivered on the main thread. Ownership: the list shares its listeners.
// Failure: none.
#pragma once

#include <cstddef>
#include <memory>

// What a listener hears; both on the main thread.
class AppListener {
 public:
  virtual ~AppListener() = default;
  virtual void appEnteredBackground() = 0;
  virtual void appEnteredForeground() = 0;
};

class GLWApp {
 public:
  static bool isInBackground();
  static bool isInForeGround();

  static void notifyMe(std::shared_ptr<AppListener> listener);
  static void dontNotifyMe(const AppListener* listener);
  static void dontNotifyMe(const void* object);
  static bool isListening(const void* object);
  static std::size_t listenerCount();
  static void clearAllListeners();

  // The two notices (the handlers of the application's notifications).
  static void notifyAllListenersAboutEnteringBackground();
  static void notifyAllListenersAboutEnteringForeground();

  // Tests: in the foreground, no listeners.
  static void resetForTesting();
};
