/*
 * Registers the "album" resource folder exactly once per process, from any thread.
 */
#include "album/screens/PXAlbumKitResources.h"

#include <mutex>

#include "platform/text/resources.h"

void registerAlbumScreensResources() {
  static std::once_flag once;
  std::call_once(once, [] { platform::Resources::registerFolder("album"); });
}
