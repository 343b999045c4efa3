// PXPrintListModule: the print screens as the screens below them reach them
// (app/Startup/QMPrintModule.h), until the print kit is built: a print list
// kept in memory for the run (print ids in the order added, none twice), a
// record of each request to show the print-list button (with whether the
// badge was to be refreshed), and the fly-to-list screen: a view showing the
// image, which fades out over kPXPrintFlyDuration, then leaves its
// superview and calls the completion; and the print screen of photos: a
// plain screen titled "冲印", the photos recorded (`printedPhotos`, one list
// per screen asked for). `QMRegisterPrintStoryboard` installs one.
//
// Threads: main thread only. Ownership: the module holds its list and
// records; a fly-to-list screen holds its completion until it has run.
// Failure: none.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Startup/QMPrintModule.h"

inline constexpr double kPXPrintFlyDuration = 0.5;

class PXPrintListModule : public QMPrintModule {
 public:
  bool isPhotoIDSaved(const std::string& printId) override;
  void addPhotosToPrint(const std::vector<std::string>& printIds) override;
  void showPrintListButtonAndRefreshBadge(bool refreshBadge) override;
  std::shared_ptr<platform::ViewController> animationControllerWithImage(platform::ImagePtr image,
                                                                         std::function<void()> completion) override;
  std::shared_ptr<platform::ViewController> printControllerWithPhotos(
      const std::vector<std::shared_ptr<PXPhoto>>& photos) override;

  const std::vector<std::string>& printIds() const { return ids_; }
  // Each request to show the button: whether the badge was refreshed.
  const std::vector<bool>& buttonRequests() const { return buttonRequests_; }
  // The photos of each print screen asked for, oldest first.
  const std::vector<std::vector<std::shared_ptr<PXPhoto>>>& printedPhotos() const { return printedPhotos_; }

 private:
  std::vector<std::string> ids_;
  std::vector<bool> buttonRequests_;
  std::vector<std::vector<std::shared_ptr<PXPhoto>>> printedPhotos_;
};
