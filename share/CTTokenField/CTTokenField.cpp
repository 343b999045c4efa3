/*
 * Lays out rounded token views in rows after a label, with a text field on the last token row or
 * the one after it, and an add button at the right of that row. Tokens come from a data source,
 * and selection, search mode and frame changes are reported to a delegate. reloadData and
 * addTokenViewWithText change tokenViews_ and then run the layout chain: tokens are placed row by
 * row into rowNumber_, the text field and button follow, and the field resizes to rowNumber_ rows.
 * Return turns the typed text into a token, a tap selects a token, and a long press lifts one for
 * a pan to move among the others. Search mode shrinks the field to one row.
 */
#include "share/CTTokenField/CTTokenField.h"

#include <algorithm>
#include <cmath>

#include "app/Categories/UIKitExtensions.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/graphics_context.h"
#include "platform/text/string_ops.h"
#include "platform/ui/font.h"
#include "platform/ui/view_animation.h"

using namespace platform;

namespace {

constexpr double kTokenFontSize = 14;
constexpr double kTokenCornerRadius = 14;
constexpr double kTokenGap = 5;
constexpr double kFloatingScale = 1.15;

// A rounded rectangle as a polygon (each corner in a few steps).
std::vector<Point> roundedRect(const Rect& r, double radius) {
  // The radius is clamped to half the shorter side so that opposite corners cannot cross. For a
  // 60x28 rect with radius 14, both left corners share the centre (14,14) and the ends become half
  // circles.
  radius = std::min({radius, r.size.width / 2, r.size.height / 2});
  std::vector<Point> points;
  constexpr int kSteps = 6;
  const Point centres[4] = {{r.maxX() - radius, r.minY() + radius},
                            {r.maxX() - radius, r.maxY() - radius},
                            {r.minX() + radius, r.maxY() - radius},
                            {r.minX() + radius, r.minY() + radius}};
  // Corners go top-right, bottom-right, bottom-left, top-left, each a quarter turn on from the
  // last. Each corner has 7 points (i from 0 to kSteps), 28 in all, and with y pointing down the
  // first point of corner 0 lies on the top edge.
  for (int corner = 0; corner < 4; ++corner) {
    const double start = -M_PI / 2 + corner * M_PI / 2;
    for (int i = 0; i <= kSteps; ++i) {
      const double a = start + (M_PI / 2) * i / kSteps;
      points.push_back({centres[corner].x + radius * std::cos(a), centres[corner].y + radius * std::sin(a)});
    }
  }
  return points;
}

}  // namespace

// --- the token ---

// Ends the zoom-down: every animation of the token's layer goes.
class CTTokenView::ZoomDownDelegate : public AnimationDelegate {
 public:
  explicit ZoomDownDelegate(std::weak_ptr<View> token) : token_(std::move(token)) {}
  // An interrupted zoom-down leaves the forward-filled scale in place. The token is held weakly,
  // so the delegate does not keep a removed token alive.
  void animationDidStop(const Animation&, bool finished) override {
    if (!finished) return;
    if (auto token = token_.lock()) token->layer().removeAllAnimations();
  }

 private:
  std::weak_ptr<View> token_;
};

CTTokenView::CTTokenView(const Rect& frame) : View(frame) {
  // The label is inset 2 points on each side, and its width is floored at 0 for frames under 4
  // points wide.
  textLabel_ = std::make_shared<Label>(Rect::make(2, 0, std::max(0.0, frame.size.width - 4), frame.size.height));
  textLabel_->setBackgroundColor(Color::clearColor());
  textLabel_->setFont(Font::systemFontOfSize(kTokenFontSize));
  textLabel_->setTextAlignment(TextAlignment::Center);
  textLabel_->setTextColor(colorWithHexString("#333333"));
  textLabel_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  setBackgroundColor(Color::clearColor());
  addSubview(textLabel_);
}

void CTTokenView::setText(std::string text) {
  textLabel_->setText(std::move(text));
  sizeToFit();
  setNeedsLayout();
  setNeedsDisplay();
}

void CTTokenView::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  setNeedsDisplay();
}

void CTTokenView::setFloating(bool floating) {
  floating_ = floating;
  // A lifted token is also highlighted. That is why dumpFacts checks floating first and why a
  // lifted token counts as the selected one.
  setHighlighted(floating);
  layer().setShadowColor(Color::blackColor());
  layer().setShadowOffset({0, 3});
  layer().setShadowOpacity(floating ? 0.5 : 0);
  if (floating) {
    becomeFirstResponder();
  } else {
    resignFirstResponder();
  }
  auto zoom = BasicAnimation::animationWithKeyPath("transform.scale");
  zoom->duration = 0.2;
  // The scale keeps its end value because the animation is not removed and fills forwards. Only
  // the zoom-down gets a delegate, which removes the animations and so returns the token to its
  // normal scale.
  zoom->removedOnCompletion = false;
  zoom->fillMode = kFillModeForwards;
  zoom->fromValue = floating ? 1.0 : kFloatingScale;
  zoom->toValue = floating ? kFloatingScale : 1.0;
  if (!floating) zoom->delegate = std::make_shared<ZoomDownDelegate>(weak_from_this());
  layer().addAnimation(*zoom, floating ? "zoomUp" : "zoomDown");
}

double CTTokenView::textWidth() const {
  // Measured once per text and font: a reload flows the same tokens again.
  if (!measured_ || measuredText_ != textLabel_->text() || !(measuredFont_ == textLabel_->font())) {
    measuredText_ = textLabel_->text();
    measuredFont_ = textLabel_->font();
    measuredWidth_ = sizeWithFont(measuredText_, measuredFont_).width;
    measured_ = true;
  }
  return measuredWidth_;
}

Size CTTokenView::sizeThatFits(Size) const {
  // The proposed size is ignored. A 50-point text gives 80, unless the field's maxTokenViewWidth
  // is smaller, and the height is always kCTTokenViewHeight.
  double width = textWidth() + 30;
  if (auto field = tokenField()) width = std::min(width, field->maxTokenViewWidth());
  return {std::max(0.0, width), kCTTokenViewHeight};
}

void CTTokenView::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  // The label keeps its width up to the bounds minus 20 and is centred: in an 80-wide token a
  // 76-wide label becomes 60 wide at x 10.
  const double width = std::max(0.0, std::min(textLabel_->frame().size.width, b.size.width - 20));
  const double height = textLabel_->frame().size.height;
  textLabel_->setFrame(Rect::make((b.size.width - width) / 2, (b.size.height - height) / 2, width, height));
}

void CTTokenView::drawRect(const Rect&) {
  auto context = currentContext();
  if (!context) return;
  context->setFillColor(highlighted_ ? Color::rgba(171 / 255.0, 220 / 255.0, 1, 1)
                                     : Color::rgba(222 / 255.0, 240 / 255.0, 253 / 255.0, 0.8));
  context->fillPolygon(roundedRect(Rect::make(0, 0, bounds().size.width, kCTTokenViewHeight), kTokenCornerRadius));
}

void CTTokenView::dumpFacts(std::vector<std::string>& facts) const {
  View::dumpFacts(facts);
  if (floating_) {
    facts.push_back("floating");
  } else if (highlighted_) {
    facts.push_back("highlighted");
  }
}

void CTTokenView::insertText(const std::string& text) {
  auto keep = shared_from_this();
  auto field = tokenField();
  if (!field) return;
  // Tab moves the selection to the next token, or to the text field after the last one. Any other
  // text replaces the selected token: the token is removed and the text is typed into the field.
  if (text == "\t") {
    const std::size_t index = field->indexForTokenView(this);
    field->deselectTokenViewAtIndex(index);
    if (index != kNotFound && index + 1 < field->numberOfTokenViews()) {
      field->selectTokenViewAtIndex(index + 1);
    } else {
      field->textField().becomeFirstResponder();
    }
    return;
  }
  field->removeTokenView(*this);
  field->setNeedsLayout();
  field->insertText(text);
}

void CTTokenView::deleteBackward() {
  auto keep = shared_from_this();
  auto field = tokenField();
  if (!field) return;
  // Backspace on a selected token deletes it, and the field is laid out again on its next layout
  // pass.
  field->removeTokenView(*this);
  field->setNeedsLayout();
}

// --- the text field ---

void CTTokenTextField::deleteBackward() {
  auto keep = shared_from_this();
  auto field = tokenField_.lock();
  // Backspace in an empty text field selects the last token. That token becomes first responder,
  // so the next backspace reaches CTTokenView::deleteBackward and deletes it.
  if (field && text().empty() && field->numberOfTokenViews() > 0)
    field->selectTokenViewAtIndex(field->numberOfTokenViews() - 1);
  TextField::deleteBackward();
}

// --- the field ---

std::shared_ptr<CTTokenField> CTTokenField::make(const Rect& frame) {
  // setUp uses shared_from_this, which needs an owning shared_ptr, so it cannot run in the
  // constructor; fields must be made through make.
  auto field = std::make_shared<CTTokenField>(frame);
  field->setUp();
  return field;
}

CTTokenField::CTTokenField(const Rect& frame) : View(frame) {}

CTTokenField::~CTTokenField() {
  if (textField_) textField_->setDelegate({});
}

void CTTokenField::setUp() {
  auto self = std::static_pointer_cast<CTTokenField>(shared_from_this());
  std::weak_ptr<CTTokenField> weak = self;
  // rowHeight_ 0 means the delegate has not been asked yet.
  rowHeight_ = 0;
  rowNumber_ = 1;
  tokenViews_.clear();
  setBackgroundColor(Color::whiteColor());

  containerView_ = std::make_shared<View>(bounds());
  containerView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  containerView_->setBackgroundColor(Color::clearColor());
  addSubview(containerView_);

  label_ = std::make_shared<Label>(Rect{});
  label_->setBackgroundColor(Color::clearColor());
  containerView_->addSubview(label_);

  textField_ = std::make_shared<CTTokenTextField>(Rect{});
  textField_->setFont(Font::systemFontOfSize(kTokenFontSize));
  textField_->setDelegate(std::weak_ptr<TextFieldDelegate>(self));
  textField_->setTokenField(weak);
  textField_->setContentVerticalAlignment(ContentVerticalAlignment::Center);
  textField_->setAutocapitalizationType(AutocapitalizationType::None);
  textField_->setAutocorrectionType(AutocorrectionType::No);
  textField_->setPlaceholder(kCTTokenFieldPlaceholder);
  containerView_->addSubview(textField_);

  // The closures capture a weak pointer because the field owns its recognizers; a strong capture
  // would keep the field alive.
  tap_ = std::make_shared<TapGestureRecognizer>(
      [weak](GestureRecognizer& r) { if (auto f = weak.lock()) f->handleTap(r); });
  longPress_ = std::make_shared<LongPressGestureRecognizer>(
      [weak](GestureRecognizer& r) { if (auto f = weak.lock()) f->handleLongPress(r); });
  pan_ = std::make_shared<PanGestureRecognizer>(
      [weak](GestureRecognizer& r) { if (auto f = weak.lock()) f->handlePan(r); });
  pan_->setDelegate(std::weak_ptr<GestureRecognizerDelegate>(self));
  addGestureRecognizer(tap_);
  addGestureRecognizer(longPress_);
  addGestureRecognizer(pan_);
}

double CTTokenField::rowHeight() {
  // Asked once and cached. No delegate, or a nullopt answer, gives the default height; an answer
  // of 0 is asked again on the next call.
  if (rowHeight_ == 0) {
    std::optional<double> asked;
    if (auto d = delegate()) asked = d->heightForRowInTokenField(*this);
    rowHeight_ = asked.value_or(kCTTokenFieldDefaultRowHeight);
  }
  return rowHeight_;
}

std::size_t CTTokenField::selectedTokenViewIndex() const {
  // A lifted token is highlighted too, so it is found here while it is being dragged.
  for (std::size_t i = 0; i < tokenViews_.size(); ++i)
    if (tokenViews_[i]->isHighlighted()) return i;
  return kNotFound;
}

std::shared_ptr<CTTokenView> CTTokenField::selectedTokenView() const {
  return tokenViewAtIndex(selectedTokenViewIndex());
}

std::shared_ptr<CTTokenView> CTTokenField::floatingTokenView() const {
  for (const auto& token : tokenViews_)
    if (token->isFloating()) return token;
  return nullptr;
}

double CTTokenField::maxTokenViewWidth() const {
  // With fewer than two tokens the label's width is also taken off, so a sole token fits the first
  // row beside the label: a 320-wide field with a 50-wide label gives 260.
  double width = bounds().size.width - 10;
  if (tokenViews_.size() < 2) width -= label_->frame().size.width;
  return width;
}

Rect CTTokenField::rowFrame(std::size_t row) {
  const double height = rowHeight();
  const double width = bounds().size.width;
  // Rows count from 1, and row 0 is treated as row 1. With height 44, width 320 and label maxX 50,
  // row 1 is (60,0,260,44) and row 3 is (10,88,310,44).
  if (row <= 1) {
    const double x = label_->frame().maxX() + 10;
    return Rect::make(x, 0, width - x, height);
  }
  return Rect::make(10, static_cast<double>(row - 1) * height, width - 10, height);
}

std::size_t CTTokenField::indexForTokenView(const CTTokenView* token) const {
  for (std::size_t i = 0; i < tokenViews_.size(); ++i)
    if (tokenViews_[i].get() == token) return i;
  return kNotFound;
}

std::shared_ptr<CTTokenView> CTTokenField::tokenViewAtIndex(std::size_t index) const {
  if (index >= tokenViews_.size()) return nullptr;
  return tokenViews_[index];
}

std::shared_ptr<CTTokenView> CTTokenField::tokenViewAtLocation(Point point) const {
  // The point is in field coordinates and is converted into each token's superview. Lifted and
  // detached tokens are skipped, and the first hit in list order wins.
  for (const auto& token : tokenViews_) {
    if (token->isFloating() || !token->superview()) continue;
    const Point inSuper = convertPointToView(point, token->superview());
    if (token->frame().contains(inSuper)) return token;
  }
  return nullptr;
}

// --- data ---

void CTTokenField::reloadData() {
  auto keep = shared_from_this();
  std::weak_ptr<CTTokenField> weak = std::static_pointer_cast<CTTokenField>(keep);
  {
    // The lock is recursive, so a data-source call made under it can re-enter a method that takes
    // the same lock on this thread without deadlocking.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (const auto& token : tokenViews_) token->removeFromSuperview();
    tokenViews_.clear();
    if (auto source = dataSource()) {
      const std::size_t count = source->numberOfTokensInTokenField(*this);
      for (std::size_t i = 0; i < count; ++i) {
        auto token = source->tokenViewAtIndex(*this, i);
        // A null token is skipped, so tokenViews_ can hold fewer tokens than the source counted,
        // and their indexes then differ from the source's.
        if (!token) continue;
        token->setTokenField(weak);
        tokenViews_.push_back(token);
        addSubview(token);
      }
    }
    textField_->setText("");
  }
  layoutTokenViewsAnimated(false);
  layoutTextField();
  layoutAddButton();
  resizeIfNeeded(false);
}

void CTTokenField::addTokenViewWithText(const std::string& text) {
  auto keep = shared_from_this();
  std::weak_ptr<CTTokenField> weak = std::static_pointer_cast<CTTokenField>(keep);
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto source = dataSource();
    if (!source) return;
    const std::size_t index = tokenViews_.size();
    if (const std::size_t selected = selectedTokenViewIndex(); selected != kNotFound)
      deselectTokenViewAtIndex(selected);
    // willAdd goes out before the source is asked for the token at the new index, so the source
    // can store the text first. A null token then ends the call with no didAdd and no layout.
    source->willAddTokenViewWithText(*this, text, index);
    auto token = source->tokenViewAtIndex(*this, index);
    if (!token) return;
    token->setTokenField(weak);
    containerView_->addSubview(token);
    tokenViews_.insert(tokenViews_.begin() + static_cast<std::ptrdiff_t>(index), token);
    source->didAddTokenViewWithText(*this, text, index);
  }
  layoutTokenViewsAnimated(false);
  layoutTextField();
  layoutAddButton();
  resizeIfNeeded(true);
}

void CTTokenField::removeTokenView(const CTTokenView& token) {
  auto keep = shared_from_this();
  const std::size_t index = indexForTokenView(&token);
  if (index == kNotFound) return;
  // held keeps the token alive past the erase, and the data source hears will and did with the
  // same index. The caller lays the field out.
  auto held = tokenViews_[index];
  auto source = dataSource();
  if (source) source->willRemoveTokenViewAtIndex(*this, index);
  held->removeFromSuperview();
  tokenViews_.erase(tokenViews_.begin() + static_cast<std::ptrdiff_t>(index));
  if (source) source->didRemoveTokenViewAtIndex(*this, index);
}

void CTTokenField::insertText(const std::string& text) {
  auto keep = shared_from_this();
  textField_->becomeFirstResponder();
  textField_->insertText(text);
}

void CTTokenField::moveTokenViewFromIndex(std::size_t from, std::size_t to) {
  // Equal or out-of-range indexes do nothing. `to` indexes the list after removal: [A,B,C] moved
  // from 0 to 2 erases A to give [B,C], then inserts at 2 to give [B,C,A].
  if (from == to || from >= tokenViews_.size() || to >= tokenViews_.size()) return;
  auto keep = shared_from_this();
  auto source = dataSource();
  if (source) source->willMoveTokenViewFromIndex(*this, from, to);
  auto token = tokenViews_[from];
  tokenViews_.erase(tokenViews_.begin() + static_cast<std::ptrdiff_t>(from));
  tokenViews_.insert(tokenViews_.begin() + static_cast<std::ptrdiff_t>(to), token);
  if (source) source->didMoveTokenViewFromIndex(*this, from, to);
  layoutAll(true);
}

// --- selection ---

void CTTokenField::selectTokenViewAtIndex(std::size_t index) {
  // Other tokens are not deselected here; handleTap and addTokenViewWithText deselect first. The
  // token becomes first responder so that keys reach its insertText and deleteBackward.
  auto token = tokenViewAtIndex(index);
  if (!token) return;
  auto d = delegate();
  if (d) d->willSelectTokenAtIndex(*this, index);
  token->setHighlighted(true);
  token->becomeFirstResponder();
  if (d) d->didSelectTokenAtIndex(*this, index);
}

void CTTokenField::deselectTokenViewAtIndex(std::size_t index) {
  auto token = tokenViewAtIndex(index);
  // Only a highlighted token is deselected, so the delegate hooks fire only for a real change.
  if (!token || !token->isHighlighted()) return;
  auto d = delegate();
  if (d) d->willDeselectTokenAtIndex(*this, index);
  token->setHighlighted(false);
  token->resignFirstResponder();
  if (d) d->didDeselectTokenAtIndex(*this, index);
}

// --- layout ---

void CTTokenField::layoutTokenViewsAnimated(bool animated) {
  const double height = rowHeight();
  std::size_t row = 1;
  double offset = 0;
  // Rows fill greedily. A token that does not fit wraps with `continue` and no ++i, so it is tried
  // again at offset 0 of the next row. There the offset > 0 test places it even when it is wider
  // than the row, so the loop always advances.
  for (std::size_t i = 0; i < tokenViews_.size();) {
    const auto& token = tokenViews_[i];
    const Rect current = token->frame();
    // Sized to fit, then cut to the row: the frame is set once below.
    const Size fit = token->sizeThatFits(current.size);
    const Rect rf = rowFrame(row);
    // With rows 260 wide, tokens 120 wide go at offsets 0 and 125. The third would end at 250 +
    // 120 = 370, so it wraps to row 2.
    const double width = std::min(fit.width, rf.size.width - kTokenGap);
    if (offset > 0 && offset + width > rf.size.width) {
      ++row;
      offset = 0;
      continue;
    }
    const double tokenHeight = fit.height;
    if (token->isFloating()) {
      // A lifted token stays under the finger; only its width follows.
      token->setBounds(Rect::make(0, 0, width, tokenHeight));
      token->setCenter({current.midX(), current.midY()});
    } else {
      const Rect target =
          Rect::make(rf.minX() + offset, static_cast<double>(row - 1) * height + (height - tokenHeight) / 2, width,
                     tokenHeight);
      if (animated) {
        token->setFrame(current);
        std::weak_ptr<View> weakToken = token;
        View::animateWithDuration(kCTTokenFieldAnimationDuration, [weakToken, target] {
          if (auto t = weakToken.lock()) t->setFrame(target);
        });
      } else {
        token->setFrame(target);
      }
    }
    offset += width + kTokenGap;
    ++i;
  }
  rowNumber_ = row;
}

void CTTokenField::layoutTextField() {
  // The add button is made on first use, before its width counts.
  layoutAddButton();
  const double buttonWidth = addButton_ ? addButton_->frame().size.width : 0;
  std::size_t row = rowNumber_;
  // The last token row is tried first, then the next one. A row is skipped when its width between
  // the last token touching it and the add button is under kCTTokenFieldMinimumTextWidth. When
  // neither row fits, the frame stays as it was.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Rect rf = rowFrame(row);
    double start = rf.minX();
    for (const auto& token : tokenViews_)
      if (token->frame().intersects(rf)) start = token->frame().maxX() + kTokenGap;
    const double end = rf.maxX() - (buttonWidth + kTokenGap);
    if (end - start >= kCTTokenFieldMinimumTextWidth) {
      textField_->setFrame(Rect::make(start, rf.minY(), end - start, rf.size.height));
      break;
    }
    if (row != rowNumber_) break;
    ++row;
  }
  const double height = rowHeight();
  // rowNumber_ is read back from the text field's bottom: a field at y 44 with height 44 ends at
  // 88, and floor(2) gives 2 rows. The result is at least 1.
  rowNumber_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(textField_->frame().maxY() / height)));
}

void CTTokenField::layoutAddButton() {
  // Made only once. The delegate's button is used if it answers one, else a 22x22 "+" button; an
  // answer holding nullptr leaves no button, and the next call asks again.
  if (!addButton_) {
    std::optional<std::shared_ptr<Button>> asked;
    if (auto d = delegate()) asked = d->addButtonInTokenField(*this);
    if (asked) {
      addButton_ = *asked;
    } else {
      addButton_ = std::make_shared<Button>(Rect::make(0, 0, 22, 22), ButtonType::System);
      addButton_->setTitle("+", kControlStateNormal);
    }
    if (!addButton_) return;
    std::weak_ptr<CTTokenField> weak = std::static_pointer_cast<CTTokenField>(shared_from_this());
    addButton_->addTarget(ControlAction{"addButtonTapped:", bindWeak(weak, &CTTokenField::addButtonTapped)},
                          kControlEventTouchUpInside);
    containerView_->addSubview(addButton_);
  }
  const Size size = addButton_->frame().size;
  const double height = rowHeight();
  // Pinned to the right edge less the gap and centred in row rowNumber_. layoutAll runs this again
  // after layoutTextField, so the button follows the final row count.
  addButton_->setFrame(Rect::make(bounds().size.width - size.width - kTokenGap,
                                  static_cast<double>(rowNumber_ - 1) * height + (height - size.height) / 2,
                                  size.width, size.height));
}

void CTTokenField::addButtonTapped() {
  if (auto d = delegate()) d->addButtonDidTappedInTokenField(*this);
}

void CTTokenField::resizeIfNeeded(bool animated, std::function<void()> completion) {
  const double height = rowHeight();
  // Outside search mode the field is rowNumber_ rows high. In search mode it is one row high and
  // the container moves up so the last row shows: with 44-high rows and a 132-high field,
  // containerY is 44 - 132 = -88.
  double targetHeight = static_cast<double>(rowNumber_) * height;
  double containerY = 0;
  if (!searchMode_) {
    // When the height already matches, the call returns before anything else, the completion
    // included.
    if (frame().size.height == targetHeight) return;
  } else {
    targetHeight = height;
    // Already shrunk: the container stays where the first resize put it.
    if (frame().size.height == targetHeight) return;
    setClipsToBounds(true);
    containerY = height - frame().size.height;
  }
  Rect container = containerView_->frame();
  container.origin.y = containerY;
  Rect target = frame();
  target.size.height = targetHeight;
  std::weak_ptr<CTTokenField> weak = std::static_pointer_cast<CTTokenField>(shared_from_this());
  auto d = delegate();
  if (animated) {
    const ViewAnimationOptions options = kViewAnimationOptionCurveEaseOut;
    // The delegate hears the target frame, the curve and the duration before the animation starts;
    // didChange follows in the completion.
    if (d)
      d->willChangeFrameWithInfo(*this, Dict{{CTTokenFieldChangeFrameKey, rectValue(target)},
                                             {CTTokenFieldChangeFrameAnimationOptionKey, Value(static_cast<std::int64_t>(options))},
                                             {CTTokenFieldChangeFrameAnimationDurationKey, kCTTokenFieldAnimationDuration}});
    View::animateWithDuration(
        kCTTokenFieldAnimationDuration, 0, options,
        [weak, target, container] {
          auto field = weak.lock();
          if (!field) return;
          field->setFrame(target);
          field->containerView_->setFrame(container);
        },
        [weak, target, completion = std::move(completion)](bool) {
          auto field = weak.lock();
          if (!field) return;
          field->setNeedsDisplay();
          if (auto delegate = field->delegate())
            delegate->didChangeFrameWithInfo(*field, Dict{{CTTokenFieldChangeFrameKey, rectValue(target)}});
          // Clipping stays on in search mode, so the rows above the shifted container stay hidden.
          if (!field->searchMode_) field->setClipsToBounds(false);
          if (completion) completion();
        });
    return;
  }
  if (d) d->willChangeFrameWithInfo(*this, Dict{{CTTokenFieldChangeFrameKey, rectValue(target)}});
  setFrame(target);
  setNeedsDisplay();
  if (auto delegate2 = delegate()) delegate2->didChangeFrameWithInfo(*this, Dict{{CTTokenFieldChangeFrameKey, rectValue(target)}});
  if (!searchMode_) setClipsToBounds(false);
  if (completion) completion();
}

// Order matters: rows first, then the text field, which may raise rowNumber_, then the button on
// that row, then the height from rowNumber_.
void CTTokenField::layoutAll(bool animated) {
  layoutTokenViewsAnimated(animated);
  layoutTextField();
  layoutAddButton();
  resizeIfNeeded(animated);
}

Size CTTokenField::sizeThatFits(Size size) const {
  // Does not call rowHeight(), which would ask the delegate; before that first ask the default
  // height is used.
  const double height = rowHeight_ == 0 ? kCTTokenFieldDefaultRowHeight : rowHeight_;
  return {size.width, static_cast<double>(rowNumber_) * height};
}

void CTTokenField::layoutSubviews() {
  View::layoutSubviews();
  auto keep = shared_from_this();
  // Token views come from the data source once it holds tokens (a reload of
  // an empty source would only clear the text being typed).
  if (tokenViews_.empty())
    if (auto source = dataSource(); source && source->numberOfTokensInTokenField(*this) > 0) reloadData();
  std::optional<std::string> text;
  // A nullopt label text keeps the previous one. The label is placed before layoutAll because the
  // first row starts from the label's right edge.
  if (auto d = delegate()) text = d->labelTextInTokenField(*this);
  if (text) label_->setText(*text);
  label_->sizeToFit();
  const Size labelSize = label_->frame().size;
  label_->setFrame(Rect::make(5, (rowHeight() - labelSize.height) / 2, labelSize.width, labelSize.height));
  layoutAll(true);
}

void CTTokenField::drawRect(const Rect& rect) {
  View::drawRect(rect);
  auto context = currentContext();
  if (!context) return;
  context->setStrokeColor(Color::whiteColor());
  context->setLineWidth(1);
  // A one-point line along the bottom of the drawn rect, offset half a point so its whole width
  // lies inside the rect.
  context->strokeLine({rect.minX(), rect.maxY() - 0.5}, {rect.maxX(), rect.maxY() - 0.5});
}

// --- typing ---

bool CTTokenField::shouldChangeCharactersInRange(TextField& field, Range range, const std::string& replacement) {
  auto keep = shared_from_this();
  // The text as it will read after the edit, or the current text when the range cannot be applied.
  // The change is always allowed.
  const std::string text = replacingCharacters(field.text(), range, replacement).value_or(field.text());
  auto d = delegate();
  if (!d) return true;
  d->textFieldWillChangeWithText(*this, text);
  // A nullopt answer leaves search mode as it is. True enters search mode or passes on the new
  // text; false leaves search mode.
  if (auto search = d->shouldBecomeSearchModeWithText(*this, text)) {
    if (*search) {
      becomeSearchModeWithText(text);
    } else if (searchMode_) {
      resignSearchMode();
    }
  }
  return true;
}

bool CTTokenField::textFieldShouldReturn(TextField& field) {
  auto keep = shared_from_this();
  // Trimmed text becomes a token only if the data source agrees; if it refuses, the text stays.
  // Empty text ends editing instead, and false is answered in every case.
  const std::string text = trimming(field.text(), CharacterSet::whitespace());
  if (!text.empty()) {
    auto source = dataSource();
    if (source && source->shouldAddTokenViewWithText(*this, text)) {
      addTokenViewWithText(text);
      resignSearchMode();
      textField_->setText("");
      textField_->setPlaceholder("");
    }
  } else {
    textField_->resignFirstResponder();
    if (auto d = delegate()) d->textFieldDidResignFirstResponderInTokenField(*this);
  }
  return false;
}

void CTTokenField::setSearchMode(bool on) {
  searchMode_ = on;
  announce("isSearchMode");
}

void CTTokenField::becomeSearchModeWithText(const std::string& text) {
  // When already searching, the delegate only gets the new text. When entering, the field shrinks
  // first and the delegate hears the text when that resize completes.
  if (searchMode_) {
    if (auto d = delegate()) d->didBecomeSearchModeWithText(*this, text);
    return;
  }
  setSearchMode(true);
  std::weak_ptr<CTTokenField> weak = std::static_pointer_cast<CTTokenField>(shared_from_this());
  resizeIfNeeded(true, [weak, text] {
    auto field = weak.lock();
    if (!field) return;
    if (auto d = field->delegate()) d->didBecomeSearchModeWithText(*field, text);
  });
}

void CTTokenField::resignSearchMode() {
  if (!searchMode_) return;
  setSearchMode(false);
  if (auto d = delegate()) d->tokenFieldWillResignSearchMode(*this);
  resizeIfNeeded(true);
}

void CTTokenField::commitSearchText() {
  const std::string text = textField_->text();
  // The text is added as typed, without trimming and without asking shouldAddTokenViewWithText,
  // unlike Return.
  if (!text.empty()) addTokenViewWithText(text);
  textField_->setText("");
  resignSearchMode();
}

// --- gestures ---

void CTTokenField::handleTap(GestureRecognizer& recognizer) {
  auto keep = shared_from_this();
  // A tap during search first turns the search text into a token. A tap off every token focuses
  // the text field, and a tap on the selected token changes nothing.
  if (searchMode_) commitSearchText();
  auto token = tokenViewAtLocation(recognizer.locationInView(this));
  if (!token) {
    textField_->becomeFirstResponder();
    return;
  }
  textField_->resignFirstResponder();
  auto selected = selectedTokenView();
  if (token == selected) return;
  if (selected) deselectTokenViewAtIndex(indexForTokenView(selected.get()));
  selectTokenViewAtIndex(indexForTokenView(token.get()));
}

void CTTokenField::handleLongPress(GestureRecognizer& recognizer) {
  auto keep = shared_from_this();
  if (searchMode_) {
    commitSearchText();
    // Disabling and re-enabling the recognizer cancels this press, so a long press during search
    // only commits the text.
    recognizer.setEnabled(false);
    recognizer.setEnabled(true);
    return;
  }
  switch (recognizer.state()) {
    case GestureRecognizerState::Began: {
      auto token = tokenViewAtLocation(recognizer.locationInView(this));
      if (!token) return;
      // The frame is converted to field coordinates before the token moves and is set again
      // afterwards, so the token does not jump. It goes directly below the last subview other than
      // itself.
      const Rect inField = token->superview() ? token->superview()->convertRectToView(token->frame(), this)
                                              : token->frame();
      token->setFloating(true);
      const View* topmost = nullptr;
      for (auto it = subviews().rbegin(); it != subviews().rend(); ++it)
        if (it->get() != token.get()) {
          topmost = it->get();
          break;
        }
      if (topmost) {
        insertSubviewBelow(token, topmost);
      } else {
        addSubview(token);
      }
      token->setFrame(inField);
      break;
    }
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled:
      if (auto floating = floatingTokenView()) {
        floating->setFloating(false);
        textField_->becomeFirstResponder();
      }
      break;
    default:
      break;
  }
}

void CTTokenField::handlePan(GestureRecognizer& recognizer) {
  auto keep = shared_from_this();
  auto& pan = static_cast<PanGestureRecognizer&>(recognizer);
  auto floating = floatingTokenView();
  switch (recognizer.state()) {
    case GestureRecognizerState::Began:
    case GestureRecognizerState::Changed: {
      if (!floating) return;
      // The translation is reset to zero after each event, so each event moves the token by the
      // movement since the last one.
      const Point move = pan.translationInView(this);
      const Point centre{floating->center().x + move.x, floating->center().y + move.y};
      floating->setCenter(centre);
      std::size_t target = kNotFound;
      for (std::size_t i = 0; i < tokenViews_.size(); ++i) {
        const auto& token = tokenViews_[i];
        if (token->isFloating() || !token->superview()) continue;
        // The first token under the centre is the target. Over the text field the target is the
        // last index, which moves the token to the end. moveTokenViewFromIndex ignores a move to
        // the token's own index.
        if (token->frame().contains(convertPointToView(centre, token->superview()))) {
          target = i;
          break;
        }
      }
      if (target == kNotFound && textField_->frame().contains(convertPointToView(centre, containerView_.get())))
        target = tokenViews_.size() - 1;
      if (target != kNotFound) moveTokenViewFromIndex(indexForTokenView(floating.get()), target);
      pan.setTranslation({0, 0}, this);
      break;
    }
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled:
      if (floating) floating->setFloating(false);
      layoutAll(true);
      break;
    default:
      break;
  }
}

bool CTTokenField::shouldRecognizeSimultaneouslyWith(GestureRecognizer& recognizer, GestureRecognizer& other) {
  // Any recognizer may run together with a long press, so the pan can drag the token that the long
  // press lifted.
  return dynamic_cast<LongPressGestureRecognizer*>(&other) != nullptr ||
         dynamic_cast<LongPressGestureRecognizer*>(&recognizer) != nullptr;
}
