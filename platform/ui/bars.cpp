/*
 * Builds the bar button items, the navigation bar, the toolbar and the tab bar as views. Items
 * become views through BarButtonItem::makeView. A tap on an item view reaches its item through a
 * weak pointer and sends the item's action through Application. A NavigationItem keeps a raw
 * pointer to the bar whose stack holds it, which setItems sets and clears and the bar's destructor
 * clears. Each of the item's setters calls changed, which rebuilds the bar when the item is its
 * top or back item. rebuild only makes and adds views and marks layout as needed; layoutSubviews
 * then places them with placeViews. Each bar applies the class-wide Appearance defaults when it is
 * constructed.
 */
#include "platform/ui/bars.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/ui/appearance.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"

namespace platform {

namespace {
// The back button's title when neither the lower item's back button nor that item has a title.
constexpr const char* kBackTitle = "Back";

// Places item views side by side from `x` (leftwards when `step` is -1),
// centred in a bar of `height` that starts at `top`; answers where the next
// one would go.
double placeViews(const std::vector<std::shared_ptr<View>>& views, double x, int step, double height,
                  double top = 0) {
  // E.g. leftwards from x 312 with a 60-wide view: left is 252 and the next x is 252; a 44-high
  // view in a 44-high bar sits at `top`.
  for (const auto& v : views) {
    const Size size = v->bounds().size;
    const double left = step > 0 ? x : x - size.width;
    v->setFrame(Rect::make(left, top + (height - size.height) / 2, size.width, size.height));
    x += step * size.width;
  }
  return x;
}
}  // namespace

// Bar button items.

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style, ControlAction action)
    : title_(std::move(title)), style_(style), action_(std::move(action)) {}

// An item of a custom view has no title or action; makeView hands out this same view.
BarButtonItem::BarButtonItem(std::shared_ptr<View> customView) : customView_(std::move(customView)) {}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::string imageName, BarButtonItemStyle style,
                                                        ControlAction action) {
  // Built with an empty title, so its view shows no text and carries the image name only as
  // accessibility label.
  auto item = std::make_shared<BarButtonItem>(std::string(), style, std::move(action));
  item->imageName_ = std::move(imageName);
  return item;
}

void BarButtonItem::sendAction() {
  // A tap on a disabled item is dropped.
  if (enabled_) Application::shared().sendAction(action_, this);
}

void BarButtonItem::setTitleTextAttributes(std::optional<TextAttributes> attributes, ControlState state) {
  // At most one entry per state: the old one goes first, and nullopt just clears it.
  std::erase_if(titleAttributes_, [state](const auto& entry) { return entry.first == state; });
  if (attributes) titleAttributes_.emplace_back(state, std::move(*attributes));
}

std::optional<TextAttributes> BarButtonItem::titleTextAttributesForState(ControlState state) const {
  for (const auto& [s, attributes] : titleAttributes_)
    if (s == state) return attributes;
  return std::nullopt;
}

std::shared_ptr<View> BarButtonItem::makeView() {
  if (customView_) return customView_;
  // A title or image item gets a new view on every call, so each rebuild shows fresh views.
  return std::make_shared<BarButtonItemView>(shared_from_this());
}

BarButtonItemView::BarButtonItemView(const std::shared_ptr<BarButtonItem>& item)
    : View(Rect::make(0, 0, kBarButtonItemWidth, kBarHeight)), item_(item) {
  setAccessibilityLabel(item->imageName());
  // The tap holds the item only weakly and does nothing once the item is gone.
  std::weak_ptr<BarButtonItem> weak = item;
  addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto i = weak.lock()) i->sendAction();
  }));
}

std::string BarButtonItemView::displayedText() const {
  auto i = item_.lock();
  // An item that is gone shows empty text.
  return i ? i->title() : std::string();
}

// Navigation items.

void NavigationItem::changed() {
  // The top item shows; the item below it names the back button.
  if (bar_ && (bar_->topItem() == this || bar_->backItem() == this)) bar_->rebuild();
}

void NavigationItem::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view) {
  titleView_ = std::move(view);
  changed();
}

std::shared_ptr<BarButtonItem> NavigationItem::leftBarButtonItem() const { return left_.empty() ? nullptr : left_[0]; }

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
  // A null item clears that side.
  setLeftBarButtonItems(item ? std::vector{std::move(item)} : std::vector<std::shared_ptr<BarButtonItem>>{}, animated);
}

void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
  left_ = std::move(items);
  changed();
}

std::shared_ptr<BarButtonItem> NavigationItem::rightBarButtonItem() const {
  return right_.empty() ? nullptr : right_[0];
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
  setRightBarButtonItems(item ? std::vector{std::move(item)} : std::vector<std::shared_ptr<BarButtonItem>>{}, animated);
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
  right_ = std::move(items);
  changed();
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  back_ = std::move(item);
  changed();
}

void NavigationItem::setHidesBackButton(bool hides, bool) {
  hidesBackButton_ = hides;
  changed();
}

void NavigationItem::setLeftItemsSupplementBackButton(bool supplements) {
  supplementBack_ = supplements;
  changed();
}

// The navigation bar.

namespace {
void addImageFact(std::vector<std::string>& facts, const char* what, const ImagePtr& image) {
  // A missing image adds no fact.
  if (image) facts.push_back(std::string(what) + "=" + imageDumpText(*image));
}
}  // namespace

void NavigationBar::AppearanceProxy::setBackgroundImage(ImagePtr image, BarMetrics metrics) {
  // The stored setter replays setBackgroundImage on each bar the defaults are applied to; the key
  // carries the metrics number.
  Appearance<NavigationBar>::of().set("backgroundImage/" + std::to_string(static_cast<int>(metrics)),
                                      [image, metrics](NavigationBar& bar) { bar.setBackgroundImage(image, metrics); });
}
void NavigationBar::AppearanceProxy::setShadowImage(ImagePtr image) {
  Appearance<NavigationBar>::of().set("shadowImage", [image](NavigationBar& bar) { bar.setShadowImage(image); });
}
void NavigationBar::AppearanceProxy::setBackgroundColor(const Color& color) {
  Appearance<NavigationBar>::of().set("backgroundColor", [color](NavigationBar& bar) { bar.setBackgroundColor(color); });
}

// Defaults are applied here, so a bar picks up those set before it was made.
NavigationBar::NavigationBar() : View(Rect::make(0, 0, 320, kBarHeight)) { Appearance<NavigationBar>::of().applyTo(*this); }

void NavigationBar::setBackgroundImage(ImagePtr image, BarMetrics metrics) {
  assertOnMain();
  backgroundImages_[static_cast<int>(metrics)] = std::move(image);
  // The layer always shows the Default metrics image, even when another metrics was set.
  layer().setContents(backgroundImages_[0]);
}

ImagePtr NavigationBar::backgroundImageForBarMetrics(BarMetrics metrics) const {
  // The metrics value indexes the two-slot array.
  return backgroundImages_[static_cast<int>(metrics)];
}

void NavigationBar::dumpFacts(std::vector<std::string>& facts) const {
  View::dumpFacts(facts);
  addImageFact(facts, "background", backgroundImages_[0]);
  addImageFact(facts, "shadow", shadowImage_);
  if (tint_) facts.push_back("tint=" + tint_->hexString());
  if (barTint_) facts.push_back("bar-tint=" + barTint_->hexString());
}

NavigationBar::~NavigationBar() {
  for (auto& item : items_) {
    // An item is detached only if it still points here, so one held by another bar keeps that bar.
    if (item->bar_ == this) item->bar_ = nullptr;
  }
}

NavigationItem* NavigationBar::topItem() const { return items_.empty() ? nullptr : items_.back().get(); }

NavigationItem* NavigationBar::backItem() const {
  // The item second from the top; none with fewer than two items.
  return items_.size() < 2 ? nullptr : items_[items_.size() - 2].get();
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool) {
  assertOnMain();
  for (auto& item : items_) {
    // Old items are detached first; one also in the new list gets this bar again below.
    if (item->bar_ == this) item->bar_ = nullptr;
  }
  items_ = std::move(items);
  for (auto& item : items_) item->bar_ = this;
  rebuild();
}

void NavigationBar::rebuild() {
  // Every view of the previous top item, and the back button, is removed before the new ones are
  // made, so no stale view stays shown.
  if (titleView_) titleView_->removeFromSuperview();
  for (auto& v : leftViews_) v->removeFromSuperview();
  for (auto& v : rightViews_) v->removeFromSuperview();
  titleView_.reset();
  leftViews_.clear();
  rightViews_.clear();
  backButton_.reset();
  NavigationItem* top = topItem();
  if (!top) return;
  // The item's own title view is shown as the same object, not a copy.
  titleView_ = top->titleView() ? top->titleView() : std::make_shared<NavigationBarTitleView>(top->title());
  addSubview(titleView_);
  NavigationItem* back = backItem();
  // E.g. a lower item exists, the top item has left items and supplements the back button: the
  // back button comes first, then the left items.
  if (back && !top->hidesBackButton() && (top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton())) {
    std::string title = back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
    if (title.empty()) title = kBackTitle;
    // A new item each rebuild, copying the back action current now; a later setBackAction reaches
    // the shown button only after the next rebuild.
    backButton_ = std::make_shared<BarButtonItem>(std::move(title), BarButtonItemStyle::Plain, backAction_);
    // backButton_ keeps this item alive, since its view refers to it weakly.
    leftViews_.push_back(backButton_->makeView());
  }
  for (const auto& item : top->leftBarButtonItems()) leftViews_.push_back(item->makeView());
  for (const auto& item : top->rightBarButtonItems()) rightViews_.push_back(item->makeView());
  for (const auto& v : leftViews_) addSubview(v);
  for (const auto& v : rightViews_) addSubview(v);
  // Frames are set later, in layoutSubviews.
  setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  // A bar taller than kBarHeight (fixed height under a hidden status bar)
  // shows its items in its lower kBarHeight.
  const double top = std::max(0.0, b.height() - kBarHeight);
  // E.g. a 64-high bar gives top 20 and height 44; a 44-high bar gives top 0.
  const double height = b.height() - top;
  const double left = placeViews(leftViews_, kBarMargin, 1, height, top);
  // Right items are placed leftwards from the right margin, the first one right-most.
  const double right = placeViews(rightViews_, b.width() - kBarMargin, -1, height, top);
  if (!titleView_) return;
  if (std::dynamic_pointer_cast<NavigationBarTitleView>(titleView_)) {
    // The title takes the room between the sides, kept symmetric.
    const double side = std::max(left, b.width() - right);
    // The width stays at 0 when the sides overlap the middle.
    titleView_->setFrame(Rect::make(side, top, std::max(0.0, b.width() - 2 * side), height));
  } else {
    const Size size = titleView_->bounds().size;
    // A custom title view keeps its size, centred in the bar whatever the side items take.
    titleView_->setFrame(Rect::make((b.width() - size.width) / 2, top + (height - size.height) / 2, size.width,
                                    size.height));
  }
}

// The toolbar.

Toolbar::Toolbar() : Toolbar(Rect::make(0, 0, 320, kBarHeight)) {}

Toolbar::Toolbar(const Rect& frame) : View(frame) { Appearance<Toolbar>::of().applyTo(*this); }

void Toolbar::AppearanceProxy::setBackgroundImage(ImagePtr image, BarMetrics metrics) {
  Appearance<Toolbar>::of().set("backgroundImage/" + std::to_string(static_cast<int>(metrics)),
                                [image, metrics](Toolbar& bar) { bar.setBackgroundImage(image, metrics); });
}

void Toolbar::setBackgroundImage(ImagePtr image, BarMetrics metrics) {
  assertOnMain();
  backgroundImages_[static_cast<int>(metrics)] = std::move(image);
  // As in the navigation bar, the layer shows only the Default metrics image.
  layer().setContents(backgroundImages_[0]);
}

ImagePtr Toolbar::backgroundImageForBarMetrics(BarMetrics metrics) const {
  return backgroundImages_[static_cast<int>(metrics)];
}

void Toolbar::dumpFacts(std::vector<std::string>& facts) const {
  View::dumpFacts(facts);
  addImageFact(facts, "background", backgroundImages_[0]);
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
  assertOnMain();
  // Old views are removed before the new items' views are made.
  for (auto& v : views_) v->removeFromSuperview();
  views_.clear();
  items_ = std::move(items);
  for (const auto& item : items_) {
    views_.push_back(item->makeView());
    addSubview(views_.back());
  }
  setNeedsLayout();
}

void Toolbar::layoutSubviews() {
  View::layoutSubviews();
  // All toolbar items go from the left, centred in the whole height.
  placeViews(views_, kBarMargin, 1, bounds().height());
}

// The tab bar.

TabBarButton::TabBarButton(const std::shared_ptr<TabBarItem>& item) : item_(item) {}

std::string TabBarButton::displayedText() const {
  auto i = item_.lock();
  return i ? i->title() : std::string();
}

TabBar::TabBar() : View(Rect::make(0, 0, 320, kTabBarHeight)) { Appearance<TabBar>::of().applyTo(*this); }

void TabBar::AppearanceProxy::setBackgroundImage(ImagePtr image) {
  Appearance<TabBar>::of().set("backgroundImage", [image](TabBar& bar) { bar.setBackgroundImage(image); });
}
void TabBar::AppearanceProxy::setShadowImage(ImagePtr image) {
  Appearance<TabBar>::of().set("shadowImage", [image](TabBar& bar) { bar.setShadowImage(image); });
}

void TabBar::setBackgroundImage(ImagePtr image) {
  assertOnMain();
  backgroundImage_ = std::move(image);
  layer().setContents(backgroundImage_);
}

void TabBar::dumpFacts(std::vector<std::string>& facts) const {
  View::dumpFacts(facts);
  addImageFact(facts, "background", backgroundImage_);
  addImageFact(facts, "shadow", shadowImage_);
}

void TabBar::setItems(std::vector<std::shared_ptr<TabBarItem>> items, bool) {
  assertOnMain();
  for (auto& b : buttons_) b->removeFromSuperview();
  buttons_.clear();
  items_ = std::move(items);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto button = std::make_shared<TabBarButton>(items_[i]);
    // The index is fixed when the items are set; the name and callback are read at tap time, so
    // setSelectAction after setItems still applies.
    button->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([this, i](GestureRecognizer&) {
      Application::shared().sendAction({selectName_, [this, i] {
                                          // Without a callback the tap sends an action that does
                                          // nothing.
                                          if (select_) select_(i);
                                        }},
                                       this);
    }));
    buttons_.push_back(button);
    addSubview(button);
  }
  setNeedsLayout();
}

void TabBar::setSelectAction(std::string name, std::function<void(std::size_t index)> select) {
  selectName_ = std::move(name);
  select_ = std::move(select);
}

void TabBar::layoutSubviews() {
  View::layoutSubviews();
  // Returning here avoids dividing by zero buttons.
  if (buttons_.empty()) return;
  const Rect b = bounds();
  // E.g. 320 wide with 4 buttons: each is 80 wide, button i at 80 times i.
  const double width = b.width() / static_cast<double>(buttons_.size());
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->setFrame(Rect::make(width * static_cast<double>(i), 0, width, b.height()));
  }
}

}  // namespace platform
