/*
 * Keeps the installed sharing module in a guarded slot that is never freed, and gives the
 * base-class answers for the optional calls. Each of them logs one line and answers an empty
 * string, nullptr or failure.
 */
#include "app/Startup/QMSharingModule.h"

#include <string>

#include "platform/core/guarded.h"
#include "platform/core/log.h"

namespace {

platform::Guarded<std::shared_ptr<QMSharingModule>>& slot() {
  static auto* installed = new platform::Guarded<std::shared_ptr<QMSharingModule>>();  // lives for the process
  return *installed;
}

}  // namespace

std::shared_ptr<QMSharingModule> QMSharingModule::shared() { return *slot().lock(); }

void QMSharingModule::install(std::shared_ptr<QMSharingModule> module) { *slot().lock() = std::move(module); }

std::shared_ptr<QMSharingModule> QMSharingModule::sharedOrLog(const char* call) {
  auto module = shared();
  // Logs but still returns the empty pointer; checking it stays with the caller.
  if (!module) platform::logInfo(platform::LogCategory{"app"}, std::string("no sharing module installed: ") + call);
  return module;
}

void QMSharingModule::shareFolder(platform::ViewController&, const std::shared_ptr<QMFile>& file,
                                  const std::string& path) {
  // A null file is logged with an empty name instead of being dereferenced, and nothing is
  // presented.
  platform::logInfo(platform::LogCategory{"app"},
                    "share folder not available yet: " + (file ? file->fileName : std::string()) + " in " + path);
}

std::string QMSharingModule::photoShareURLForKey(const std::string& shareKey) {
  platform::logInfo(platform::LogCategory{"app"}, "photo share link not available yet: " + shareKey);
  // An empty string is the answer for no link, and callers need to test for it before using it.
  return {};
}

std::shared_ptr<platform::ViewController> QMSharingModule::tvBindedListForAlbum(const std::shared_ptr<QMAlbum>&) {
  platform::logInfo(platform::LogCategory{"app"}, "bound TV list not available yet");
  return nullptr;
}

void QMSharingModule::unBindTV(const std::shared_ptr<QMTV>&, TVCompletion completion) {
  platform::logInfo(platform::LogCategory{"app"}, "TV box unbinding not available");
  // A given completion runs at once, on the calling thread, with false and the error built from
  // "QMPicHttpError" and 0. A null completion is skipped.
  if (completion) completion(false, platform::Error("QMPicHttpError", 0));
}

// The new name is ignored, and the answer is the same as for unbinding.
void QMSharingModule::renameTV(const std::shared_ptr<QMTV>&, const std::string&, TVCompletion completion) {
  platform::logInfo(platform::LogCategory{"app"}, "TV box renaming not available");
  if (completion) completion(false, platform::Error("QMPicHttpError", 0));
}
