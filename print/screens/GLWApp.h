// GLWApp: the print kit's application listeners: objects told when the
// application enters the foreground or the background. The kit's controller
// leaves them at every per-order reset (`dontNotifyMe`); the print screens'
// part of the kit tells the listeners.
//
// Threads: main thread. Ownership: listeners are plain addresses (a
// listener leaves before it goes). Failure: none.
#pragma once

#include <vector>

class GLWApp {
 public:
  static void notifyMe(const void* listener);
  static void dontNotifyMe(const void* listener);
  static bool isListening(const void* listener);
};
