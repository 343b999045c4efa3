// DocumentInteractionController: hands a local file to another application
// ("open in"), as the platform's document interaction does, with the
// applications installed on this machine modelled by a table.
//
// Installed applications (`setInstalledDocumentApplications`, process-wide,
// beside the share clients' installed flags): each has a name and the file
// types it takes, as lower-case extensions ("pdf", "txt"), "*" for every
// type. A file's type is its extension, compared without regard to case.
//
// Menus: `presentOpenInMenuFromRect(rect, view, animated)`,
// `presentOpenInMenuFromBarButtonItem(item, animated)` and
// `presentOptionsMenuFromRect(rect, view, animated)` show a menu listing,
// in the table's order, the installed applications that take the file's
// type, then "取消". It is an item of the modal registry (kind "open-in",
// or "options" for the options menu, which also offers "预览" first when the
// delegate answers a controller for the preview). The dump's "alerts:" line
// names the file, the buttons and where the menu was shown from:
//   open-in file="报告.pdf" buttons=[0 "WPS", 1 "Reader", 2 "取消" cancel] from rect {{0, 0}, {375, 667}} in View {{0, 0}, {375, 667}}
// On a tablet the menu is a popover pointing at the rectangle or the item
// ("popover" among its facts): "取消" is not shown there and a tap outside
// (`alert().tapOutside()`) cancels. With no application for the type the
// present calls answer false and show nothing; otherwise true.
//
// Answers, through `UiDriver::alert()`:
//   - an application (`tap(name)`): the menu goes; the delegate hears
//     `willBeginSendingToApplication(name)`, the file is sent (recorded in
//     `sentTo()`: the application and the file's URL), then
//     `didEndSendingToApplication(name)` and the menu's did-dismiss;
//   - "预览": the menu goes (did-dismiss), and a preview of the file
//     (preview_controller.h) is presented, animated, from the delegate's
//     controller for the preview;
//   - a cancel: the menu goes and the delegate hears did-dismiss only.
// `dismissMenuAnimated` takes a shown menu away as a cancel does.
//
// Threads: main thread only. Ownership: made with std::make_shared; the
// delegate is held weakly (a gone delegate hears nothing); a shown menu
// holds its controller until it is answered. Failure: no application for
// the type answers false; a URL that is no file URL is taken as it is.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/image/geometry.h"
#include "platform/text/url.h"
#include "platform/ui/preview_controller.h"

namespace platform {

class BarButtonItem;
class DocumentInteractionController;
class View;
class ViewController;

inline constexpr const char* kOpenInCancelTitle = "取消";
inline constexpr const char* kOpenInPreviewTitle = "预览";

struct DocumentApplication {
  std::string name;
  std::vector<std::string> types;  // lower-case extensions, or "*"
};

// The table of installed applications that open files (empty at start).
void setInstalledDocumentApplications(std::vector<DocumentApplication> applications);
std::vector<DocumentApplication> installedDocumentApplications();

class DocumentInteractionControllerDelegate {
 public:
  virtual ~DocumentInteractionControllerDelegate() = default;
  // The controller that presents the preview; nullptr: no preview.
  virtual ViewController* documentInteractionControllerViewControllerForPreview(
      DocumentInteractionController& controller) {
    return nullptr;
  }
  virtual void documentInteractionControllerWillBeginSendingToApplication(DocumentInteractionController& controller,
                                                                          const std::string& application) {}
  virtual void documentInteractionControllerDidEndSendingToApplication(DocumentInteractionController& controller,
                                                                        const std::string& application) {}
  virtual void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController& controller) {}
  virtual void documentInteractionControllerDidDismissOptionsMenu(DocumentInteractionController& controller) {}
};

class DocumentInteractionController : public std::enable_shared_from_this<DocumentInteractionController>,
                                      public PreviewControllerDataSource {
 public:
  struct HandOff {
    std::string application;
    std::string url;
    friend bool operator==(const HandOff&, const HandOff&) = default;
  };

  static std::shared_ptr<DocumentInteractionController> interactionControllerWithURL(URL url);
  ~DocumentInteractionController() override;

  const URL& url() const { return url_; }
  // The file's name.
  std::string name() const { return url_.lastPathComponent(); }
  std::shared_ptr<DocumentInteractionControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<DocumentInteractionControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // The installed applications that take this file's type.
  std::vector<std::string> applicationsForFile() const;

  bool presentOpenInMenuFromRect(const Rect& rect, const View& view, bool animated);
  bool presentOpenInMenuFromBarButtonItem(const BarButtonItem& item, bool animated);
  bool presentOptionsMenuFromRect(const Rect& rect, const View& view, bool animated);
  void dismissMenuAnimated(bool animated);
  bool isMenuShown() const;

  // Each hand-off, in order.
  const std::vector<HandOff>& sentTo() const { return sent_; }

  // The preview's one item (preview_controller.h).
  std::size_t numberOfPreviewItemsInPreviewController(PreviewController&) override { return 1; }
  std::optional<URL> previewItemAtIndex(PreviewController&, std::size_t) override { return url_; }

  explicit DocumentInteractionController(URL url);

 private:
  class Menu;
  friend class Menu;

  bool present(bool options, std::string from);
  void answered(bool options, long index);

  URL url_;
  std::weak_ptr<DocumentInteractionControllerDelegate> delegate_;
  std::weak_ptr<Menu> menu_;
  std::vector<HandOff> sent_;
  std::shared_ptr<PreviewController> preview_;
};

}  // namespace platform
