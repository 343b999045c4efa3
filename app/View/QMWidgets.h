// The small widgets of the screens, each a platform view with one or two
// decisions of its own:
//
//   - UIUnderLineButton: a text button whose `drawRect` strokes a line under
//     its title, from the title label's left to its right at the label's
//     bottom + 2 + the font's descender, in "#D1E0EF" while highlighted or
//     selected, else in the title's colour; highlighting redraws it.
//   - UITwoLabelButton: a 296 by 60 button with an icon, a title and a
//     smaller second line (`secondLabel`): with the frame's height h and width
//     w, the title at (80, h/2 - 17, w - 70, 16), the icon at (21, (h - 38)/2,
//     38, 38), the second line at (80, h/2 + 2, w - 70, 11).
//   - QMLineTextField: a text field drawn as a bare line: a 1-point view at
//     its bottom (`bottomLine`, px_grayLineColor); each set-up run (the
//     initialiser, `awakeFromNib`) adds a new line and keeps the last.
//   - QMColorLabel: `setText(text, highlight)` shows the text with its first
//     case-insensitive match of `highlight` in red, as an attributed text;
//     without a highlight or a match the plain text; a nil text changes
//     nothing.
//   - QMListButton: a list-row button from the nib "QMListButton" (its last
//     top-level object).
//   - QMBadgeView: a count label (`labelCount`, "50BCF2", system font 16,
//     centred, 10 points narrower than the view); counts of 10,000 or more
//     show "9999".
//   - QMTagImageView: an image view with no behaviour of its own.
//
// `resizeableImage(image, insets)` is the image made stretchable with those
// cap insets (the middle stretched); nullptr for no image.
//
// Threads: main thread only. Ownership: each widget owns its subviews.
// Failure: a missing image or nib leaves the widget without it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/image/image.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"

platform::ImagePtr resizeableImage(const platform::ImagePtr& image, const platform::EdgeInsets& insets);

class UIUnderLineButton : public platform::Button {
 public:
  // Marked for display, so the line is drawn when the button first shows.
  explicit UIUnderLineButton(const platform::Rect& frame = {}) : Button(frame) { setNeedsDisplay(); }
  void drawRect(const platform::Rect& rect) override;
  void setHighlighted(bool highlighted) override;
};

class UITwoLabelButton : public platform::Button {
 public:
  explicit UITwoLabelButton(const platform::Rect& frame = {});
  static std::shared_ptr<UITwoLabelButton> buttonWithTitle(const std::string& title, const std::string& secondTitle,
                                                           const std::string& imageName);

  const std::shared_ptr<platform::Label>& secondLabel() const { return secondLabel_; }
  void setSecondLabel(std::shared_ptr<platform::Label> label) { secondLabel_ = std::move(label); }

  platform::Rect titleRectForContentRect(const platform::Rect& contentRect) const override;
  platform::Rect imageRectForContentRect(const platform::Rect& contentRect) const override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::Label> secondLabel_;
};

class QMLineTextField : public platform::TextField {
 public:
  explicit QMLineTextField(const platform::Rect& frame = {});
  // Runs the set-up again, as loading from a nib does.
  void awakeFromNib();
  const std::shared_ptr<platform::View>& bottomLine() const { return bottomLine_; }
  void setBottomLine(std::shared_ptr<platform::View> line) { bottomLine_ = std::move(line); }

 private:
  void setUp();
  std::shared_ptr<platform::View> bottomLine_;
};

class QMColorLabel : public platform::Label {
 public:
  explicit QMColorLabel(const platform::Rect& frame = {}) : Label(frame) {}
  void setText(const std::optional<std::string>& text, const std::optional<std::string>& highlight);
  using Label::setText;
};

inline constexpr const char* kQMListButtonNibName = "QMListButton";

class QMListButton : public platform::Button {
 public:
  explicit QMListButton(const platform::Rect& frame = {}) : Button(frame) {}
  // The button of the nib with the images (normal; pressed for highlighted
  // and selected), the title for those three states and the action on
  // touch-up-inside; nullptr when the nib holds no button.
  static std::shared_ptr<QMListButton> getInstanceImage(const std::string& imageName,
                                                        const std::string& pressedImageName,
                                                        const std::string& title, platform::ControlAction action);
};

class QMBadgeView : public platform::View {
 public:
  explicit QMBadgeView(const platform::Rect& frame = {});
  void setCount(std::uint64_t count);
  const std::shared_ptr<platform::Label>& labelCount() const { return labelCount_; }
  void setLabelCount(std::shared_ptr<platform::Label> label) { labelCount_ = std::move(label); }
  const std::shared_ptr<platform::ImageView>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<platform::ImageView> view) { backgroundView_ = std::move(view); }

 private:
  std::shared_ptr<platform::Label> labelCount_;
  std::shared_ptr<platform::ImageView> backgroundView_;
};

class QMTagImageView : public platform::ImageView {
 public:
  explicit QMTagImageView(const platform::Rect& frame = {}) : ImageView(frame) {}
};
