// AttributedLabel: the ready-made label whose text holds tappable links.
//
// A link is a URL over a range of the text (UTF-16 units). Links come from
// `addLinkToURL(url, range)` and, with link detection on
// (`setDetectsLinks`), from the text itself: every "http://" or "https://"
// address (letters of either case) up to the first white space, control or
// character outside printable ASCII, without trailing sentence punctuation
// (. , ; : ! ? and an unmatched closing bracket or quote), becomes a link
// when it parses as a URL. Setting the text (`setText`, `setAttributedText`)
// drops every link and detects the new text's; turning detection on or off
// detects again and keeps the added links. A range past the end of the text,
// or one that splits a surrogate pair, adds nothing and answers false.
//
// The label shows its text with `linkAttributes` over each link (default:
// a blue foreground and a single underline), the link's URL as the range's
// link attribute, and `activeLinkAttributes` (default: a red foreground)
// over the link under a finger that is down.
//
// Touches: unlike a plain label this one takes user interaction. A finger
// that goes down on a cluster of a link, as the lines are laid out
// (`Label::displayedLines`, the same lines a person sees), makes the link
// active; when it lifts on a cluster of the same link the delegate hears
// `attributedLabelDidSelectLinkWithURL`. A finger that goes down beside
// every link is passed on to the next responder, as a plain label's would
// be (by the responder chain). A cancelled touch selects nothing.
//
// `firstLineRectOfLink` answers the rectangle (label coordinates) of the
// clusters of a link on the first line where it shows: the driver's
// `tapLink` taps its centre.
//
// Threads: main thread only. Ownership: the delegate is held weakly.
// Failure: bad ranges answer false; a link that does not show (truncated
// away) has no rectangle.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/url.h"
#include "platform/ui/label.h"

namespace platform {

class AttributedLabel;

class AttributedLabelDelegate {
 public:
  virtual ~AttributedLabelDelegate() = default;
  virtual void attributedLabelDidSelectLinkWithURL(AttributedLabel& label, const URL& url) {}
};

struct TextLink {
  URL url;
  Range range;
};

class AttributedLabel : public Label {
 public:
  AttributedLabel();
  explicit AttributedLabel(const Rect& frame);

  // Hide the label's setters: each drops the links and detects again.
  void setText(std::string text);
  void setAttributedText(AttributedString text);

  std::shared_ptr<AttributedLabelDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AttributedLabelDelegate> delegate) { delegate_ = std::move(delegate); }

  bool detectsLinks() const { return detectsLinks_; }
  void setDetectsLinks(bool on);
  const TextAttributes& linkAttributes() const { return linkAttributes_; }
  void setLinkAttributes(TextAttributes attributes);
  const TextAttributes& activeLinkAttributes() const { return activeLinkAttributes_; }
  void setActiveLinkAttributes(TextAttributes attributes);

  bool addLinkToURL(const URL& url, Range range);
  // Added links first (in order of adding), then detected ones (in the text's order).
  std::vector<TextLink> links() const;
  // The link under a point of the label, by the laid-out lines.
  std::optional<TextLink> linkAtPoint(Point point) const;
  const std::optional<TextLink>& activeLink() const { return active_; }
  std::optional<Rect> firstLineRectOfLink(const TextLink& link) const;

  void touchesBegan(const TouchList& touches, const Event* event) override;
  void touchesMoved(const TouchList& touches, const Event* event) override;
  void touchesEnded(const TouchList& touches, const Event* event) override;
  void touchesCancelled(const TouchList& touches, const Event* event) override;

 private:
  struct ClusterBox {
    Range units;
    Rect rect;
  };
  // Every shown cluster of the laid-out lines, with its box in the label.
  std::vector<ClusterBox> clusterBoxes() const;
  void detect();
  // Shows the text with the links' attributes.
  void restyle();

  AttributedString base_;
  std::vector<TextLink> added_;
  std::vector<TextLink> detected_;
  std::optional<TextLink> active_;
  std::weak_ptr<AttributedLabelDelegate> delegate_;
  TextAttributes linkAttributes_;
  TextAttributes activeLinkAttributes_;
  bool detectsLinks_ = false;
  bool trackingOwnTouch_ = false;
};

// The http and https addresses of a text, by the rule above.
std::vector<TextLink> detectWebLinks(const std::string& text);

}  // namespace platform
