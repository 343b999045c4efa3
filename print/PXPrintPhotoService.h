// PXPrintPhotoService: the album module's print service, as far as the
// application's start-up and sign-out use it until the print kit is built.
//
// `sharedInstance` makes the one service on its first call; from then on it
// observes, for the rest of the run and on the main queue, the print kit's
// order notifications ("glwOrderProcessing", "glwOrderCompleted",
// "glwOrderCancelling", "glwOrderCancelSucceeded", "glwOrderCancelFailed").
// This stand-in records the names it hears (`heardOrderNotifications`) and
// counts `logoutGlimperaWidget` calls, which send nothing.
//
// Threads: main thread only. Ownership: the shared service lives for the
// process. Failure: none.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/core/notification_center.h"

inline constexpr std::array<const char*, 5> kGLWOrderNotifications = {
    "glwOrderProcessing", "glwOrderCompleted", "glwOrderCancelling", "glwOrderCancelSucceeded",
    "glwOrderCancelFailed"};

class PXPrintPhotoService {
 public:
  static PXPrintPhotoService& sharedInstance();
  // Whether `sharedInstance` has made the service.
  static bool exists();

  // Signs the print kit's user out on the device.
  void logoutGlimperaWidget();

  const std::vector<std::string>& heardOrderNotifications() const { return heard_; }
  int logoutCount() const { return logouts_; }

  PXPrintPhotoService(const PXPrintPhotoService&) = delete;
  PXPrintPhotoService& operator=(const PXPrintPhotoService&) = delete;

 private:
  PXPrintPhotoService();

  std::vector<platform::Observation> observations_;
  std::vector<std::string> heard_;
  int logouts_ = 0;
};
