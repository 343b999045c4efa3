// PreviewController: the platform's document preview: it shows one item of
// a data source (a file URL per index) as a person would read it.
//
// Its view is a plain white view that a screen may insert into its own view
// (the preview then lives inside that screen) or that shows when the
// controller is presented or pushed. It shows the item at
// `currentPreviewItemIndex` (0 at first, clamped to the count) when the
// view loads, at `reloadData` and when the index is set:
//   - a text item (extension "txt" or "text", any case) is read with
//     `decodeDetectingEncoding` (platform/text/encoding.h: a byte-order
//     mark, else UTF-8) and shown in a read-only text view filling the
//     view, so a dump shows the text;
//   - a text that does not decode that way (GB 18030 without a mark, say),
//     or that cannot be read, shows only the label "无法预览";
//   - any other item shows two labels: the file's name and its type, the
//     extension in capitals followed by " 文件" ("PDF 文件"; "文件" alone
//     without an extension). The file is not read.
// No item (no data source, a count of 0, no URL, a URL that is no file
// URL) shows nothing.
//
// Record: `shownItems()` lists, in order, each item shown: its index, its
// URL and what was shown ("text", "undecodable", "document").
//
// The delegate hears `previewControllerWillDismiss` and
// `previewControllerDidDismiss` when the controller, presented, is
// dismissed.
//
// Threads: main thread only; the file is read on the main thread (the
// items are local copies). Ownership: made with std::make_shared; data
// source and delegate held weakly. Failure: unreadable or undecodable
// items show "无法预览", never a crash.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/url.h"
#include "platform/ui/view_controller.h"

namespace platform {

class PreviewController;

inline constexpr const char* kPreviewUnavailableText = "无法预览";

class PreviewControllerDataSource {
 public:
  virtual ~PreviewControllerDataSource() = default;
  virtual std::size_t numberOfPreviewItemsInPreviewController(PreviewController& controller) = 0;
  // The file URL of the item, or none.
  virtual std::optional<URL> previewItemAtIndex(PreviewController& controller, std::size_t index) = 0;
};

class PreviewControllerDelegate {
 public:
  virtual ~PreviewControllerDelegate() = default;
  virtual void previewControllerWillDismiss(PreviewController& controller) {}
  virtual void previewControllerDidDismiss(PreviewController& controller) {}
};

class PreviewController : public ViewController {
 public:
  struct ShownItem {
    std::size_t index = 0;
    std::string url;
    std::string kind;  // "text", "undecodable", "document"
    friend bool operator==(const ShownItem&, const ShownItem&) = default;
  };

  PreviewController();
  ~PreviewController() override;

  std::shared_ptr<PreviewControllerDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<PreviewControllerDataSource> dataSource) { dataSource_ = std::move(dataSource); }
  std::shared_ptr<PreviewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PreviewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  std::size_t currentPreviewItemIndex() const { return index_; }
  void setCurrentPreviewItemIndex(std::size_t index);
  void reloadData();

  const std::vector<ShownItem>& shownItems() const { return shown_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 private:
  void show();

  std::weak_ptr<PreviewControllerDataSource> dataSource_;
  std::weak_ptr<PreviewControllerDelegate> delegate_;
  std::size_t index_ = 0;
  std::shared_ptr<View> content_;
  std::vector<ShownItem> shown_;
  bool dismissing_ = false;
};

}  // namespace platform
