/*
 * Builds and drives the share-template sheet. The registered nib function lays out the full-screen
 * sheet and its bottom card in code, then hands the sheet weak references to its parts through
 * setOutlets. instanceWithDelegate loads that nib, attaches the delegate and calls loadComponents,
 * which styles the parts and wires the buttons. Each button handler forwards to the delegate, and
 * a touch ending on the sheet outside the buttons goes the cancel way.
 */
#include "share/PXShareSelectionView.h"

#include "app/Categories/UIKitExtensions.h"
#include "platform/core/check.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/font.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"

using namespace platform;

namespace {

// The sheet takes the main screen's bounds; the card is 210 high and pinned to the bottom by a
// flexible top margin.
std::vector<std::shared_ptr<Responder>> shareSelectionViewNib(Responder*) {
  const Rect screen = Screen::main().bounds();
  const double w = screen.size.width, h = screen.size.height;
  auto sheet = std::make_shared<PXShareSelectionView>(Rect::make(0, 0, w, h));
  sheet->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  auto card = std::make_shared<View>(Rect::make(0, h - 210, w, 210));
  card->setBackgroundColor(Color::whiteColor());
  card->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleTopMargin);
  auto title = std::make_shared<Label>(Rect::make(0, 10, w, 20));
  title->setText("选择分享方式");
  title->setTextAlignment(TextAlignment::Center);
  // Each choice gets half the width, with its 60-wide button centred in that half: with a width of
  // 375, half is 187.5, so the buttons start at x 63.75 and 251.25.
  const double half = w / 2;
  auto normal = std::make_shared<Button>(ButtonType::Custom);
  normal->setFrame(Rect::make(half / 2 - 30, 40, 60, 60));
  normal->setTitle("普通", kControlStateNormal);
  auto normalLabel = std::make_shared<Label>(Rect::make(0, 106, half, 40));
  normalLabel->setText("普通分享");
  normalLabel->setTextAlignment(TextAlignment::Center);
  auto moment = std::make_shared<Button>(ButtonType::Custom);
  moment->setFrame(Rect::make(half + half / 2 - 30, 40, 60, 60));
  moment->setTitle("时光", kControlStateNormal);
  auto momentLabel = std::make_shared<Label>(Rect::make(half, 106, half, 40));
  momentLabel->setText("时光分享");
  momentLabel->setTextAlignment(TextAlignment::Center);
  auto cancel = std::make_shared<Button>(ButtonType::Custom);
  cancel->setFrame(Rect::make(0, 160, w, 50));
  cancel->setTitle("取消", kControlStateNormal);
  for (const std::shared_ptr<View>& v : std::vector<std::shared_ptr<View>>{title, normal, normalLabel, moment,
                                                                           momentLabel, cancel})
    card->addSubview(v);
  sheet->addSubview(card);
  // The sheet keeps only weak references; the card owns these views, so the getters return null
  // once the views leave it.
  sheet->setOutlets({title, normalLabel, momentLabel, normal, moment, cancel});
  return {sheet};
}

}  // namespace

void PXRegisterShareSelectionViewNib() { Nib::registerNib(kPXShareSelectionViewNibName, shareSelectionViewNib); }

std::shared_ptr<PXShareSelectionView> PXShareSelectionView::instanceWithDelegate(
    std::weak_ptr<PXShareSelectionViewDelegate> delegate) {
  auto objects = Nib::loadNibNamed(kPXShareSelectionViewNibName, nullptr);
  // The nib function returns the sheet as its only object; any other object gives null.
  auto sheet = objects.empty() ? nullptr : std::dynamic_pointer_cast<PXShareSelectionView>(objects.back());
  if (!sheet) return nullptr;
  sheet->delegate_ = std::move(delegate);
  // The outlets were already set by the nib function, which loadComponents needs in order to style
  // and wire the parts.
  sheet->loadComponents();
  return sheet;
}

PXShareSelectionView::PXShareSelectionView(const Rect& frame) : View(frame) {}

void PXShareSelectionView::setOutlets(const Outlets& o) {
  titleLabel_ = o.title;
  normalLabel_ = o.normalLabel;
  momentLabel_ = o.momentLabel;
  normalButton_ = o.normal;
  momentButton_ = o.moment;
  cancelButton_ = o.cancel;
}

void PXShareSelectionView::loadComponents() {
  assertOnMain();
  setUserInteractionEnabled(true);
  setBackgroundColor(Color::white(0, 0.1));
  const Color gray = colorWithHexValue(0x8D8D8D);
  if (auto l = titleLabel()) {
    l->setFont(Font::systemFontOfSize(13));
    l->setTextColor(gray);
  }
  if (auto l = normalLabel()) l->setTextColor(gray);
  if (auto l = momentLabel()) l->setTextColor(gray);
  // Actions hold the sheet weakly, so a button does not keep a removed sheet alive.
  auto weak = weakFrom(this);
  if (auto b = normalButton())
    b->addTarget(ControlAction{"onClickedNormalBtn:", bindWeak(weak, &PXShareSelectionView::onClickedNormalBtn)},
                 kControlEventTouchUpInside);
  if (auto b = momentButton())
    b->addTarget(ControlAction{"onClickedMomentBtn:", bindWeak(weak, &PXShareSelectionView::onClickedMomentBtn)},
                 kControlEventTouchUpInside);
  if (auto b = cancelButton()) {
    b->setTitleColor(colorWithHexValue(0x656565), kControlStateNormal);
    b->titleLabel().setFont(Font::systemFontOfSize(15));
    // A half-point line across the top of the cancel bar, widening with it.
    auto line = std::make_shared<View>(Rect::make(0, 0, b->bounds().size.width, 0.5));
    line->setBackgroundColor(colorWithHexValue(0xE5E5E5));
    line->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
    b->addSubview(line);
    b->addTarget(ControlAction{"onClickedCancelBtn:", bindWeak(weak, &PXShareSelectionView::onClickedCancelBtn)},
                 kControlEventTouchUpInside);
  }
}

void PXShareSelectionView::onClickedNormalBtn() {
  // If the delegate removes the sheet from its superview, this keeps the sheet alive until the
  // call returns.
  auto keep = shared_from_this();
  if (auto d = delegate())
    if (auto b = normalButton()) d->shareSelectionViewOnClickedNormalBtn(*this, *b);
}

void PXShareSelectionView::onClickedMomentBtn() {
  auto keep = shared_from_this();
  if (auto d = delegate())
    if (auto b = momentButton()) d->shareSelectionViewOnClickedMomentBtn(*this, *b);
}

void PXShareSelectionView::onClickedCancelBtn() {
  auto keep = shared_from_this();
  // Unlike the two choices, the cancel call goes out even without a cancel button, passing null.
  if (auto d = delegate()) d->shareSelectionViewOnClickedCancelBtn(*this, cancelButton().get());
}

void PXShareSelectionView::touchesEnded(const TouchList& touches, const Event* event) {
  View::touchesEnded(touches, event);
  // Any touch that reaches the sheet itself ends as a cancel.
  onClickedCancelBtn();
}
