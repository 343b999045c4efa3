/*
 * Shows one item of a data source in the controller's view by rebuilding a content subview each
 * time. loadView makes a white view the size of the screen. viewDidLoad,
 * setCurrentPreviewItemIndex and reloadData all lead to show(); the last two do so only once the
 * view is loaded, so an index set earlier is used at load. show() removes the previous content,
 * clamps the index to the count, and builds a text view, an unavailable label or a name-and-type
 * pair, appending a ShownItem for each build. viewWillDisappear and viewDidDisappear share
 * `dismissing_`, so the delegate hears its pair of calls only for a dismissal.
 */
#include "platform/ui/preview_controller.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/file_util.h"
#include "platform/text/encoding.h"
#include "platform/ui/label.h"
#include "platform/ui/text_view.h"

namespace platform {
namespace {

std::string lower(std::string s) {
  // The lambda takes unsigned char because std::tolower and std::toupper are undefined for
  // negative char values, which the bytes of UTF-8 names such as "报告" give when char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// Makes a centred label whose flexible width and top and bottom margins keep it spanning the view,
// at the same relative height, when the view resizes.
std::shared_ptr<Label> line(const Rect& frame, std::string text) {
  auto label = std::make_shared<Label>(frame);
  label->setText(std::move(text));
  label->setTextAlignment(TextAlignment::Center);
  label->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleTopMargin |
                             kViewAutoresizingFlexibleBottomMargin);
  return label;
}

}  // namespace

PreviewController::PreviewController() = default;
PreviewController::~PreviewController() = default;

void PreviewController::loadView() {
  auto view = std::make_shared<View>(Screen::main().bounds());
  view->setBackgroundColor(Color::white(1));
  view->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  setView(view);
}

void PreviewController::viewDidLoad() { show(); }

void PreviewController::setCurrentPreviewItemIndex(std::size_t index) {
  index_ = index;
  if (isViewLoaded()) show();
}

void PreviewController::reloadData() {
  if (isViewLoaded()) show();
}

void PreviewController::viewWillDisappear(bool) {
  // Dismissal is read here and kept, so viewDidDisappear tells the delegate only about this same
  // disappearance. Being pushed over or removed tells the delegate nothing.
  dismissing_ = isBeingDismissed();
  if (dismissing_) {
    if (auto d = delegate()) d->previewControllerWillDismiss(*this);
  }
}

void PreviewController::viewDidDisappear(bool) {
  if (dismissing_) {
    // Cleared before the delegate runs, so a later disappearance that is not a dismissal does not
    // report again.
    dismissing_ = false;
    if (auto d = delegate()) d->previewControllerDidDismiss(*this);
  }
}

void PreviewController::show() {
  // The old content leaves the view first, so an early return below leaves the view empty rather
  // than still showing the previous item.
  if (content_) content_->removeFromSuperview();
  content_.reset();
  auto source = dataSource();
  const std::size_t count = source ? source->numberOfPreviewItemsInPreviewController(*this) : 0;
  if (count == 0) return;
  // Cannot underflow, since count is at least 1 here. With 4 items, an index of 9 becomes 3 and
  // stays 3 in index_.
  index_ = std::min(index_, count - 1);
  const std::optional<URL> url = source->previewItemAtIndex(*this, index_);
  // No URL, or a URL that is not a file URL, returns before any ShownItem is recorded.
  if (!url || !url->isFileURL()) return;

  const Rect area{{0, 0}, view()->bounds().size};
  content_ = std::make_shared<View>(area);
  content_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  const std::string extension = url->pathExtension();
  ShownItem item{index_, url->absoluteString(), "document"};
  // Matched in lower case, so "notes.TXT" is read as text.
  if (const std::string type = lower(extension); type == "txt" || type == "text") {
    std::optional<DecodedText> decoded;
    // A file that cannot be read and bytes that do not decode both leave decoded empty and take
    // the undecodable branch.
    if (auto bytes = readFile(url->path())) decoded = decodeDetectingEncoding(bytesView(*bytes));
    if (decoded) {
      auto text = std::make_shared<TextView>(area);
      text->setEditable(false);
      text->setText(decoded->text);
      text->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
      content_->addSubview(text);
      item.kind = "text";
    } else {
      // Places one 44-high label centred on the middle; at a height of 553 its top is 276.5 − 22 =
      // 254.5.
      content_->addSubview(line(Rect::make(0, area.size.height / 2 - 22, area.size.width, 44), kPreviewUnavailableText));
      item.kind = "undecodable";
    }
  } else {
    // The name label sits just above the middle and the type label just below it, each 44 high.
    content_->addSubview(line(Rect::make(0, area.size.height / 2 - 44, area.size.width, 44), url->lastPathComponent()));
    content_->addSubview(line(Rect::make(0, area.size.height / 2, area.size.width, 44),
                              extension.empty() ? std::string("文件") : upper(extension) + " 文件"));
  }
  view()->addSubview(content_);
  shown_.push_back(std::move(item));
}

}  // namespace platform
