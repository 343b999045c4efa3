// Bars: the navigation bar with its items, the toolbar, the tab bar, and the
// bar button items they show.
//
// A bar button item is a title, an image (by name: nothing is drawn) or a
// custom view, with a style, an enabled flag, a tag and an action. A bar
// shows a title or image item by a BarButtonItemView (the item's title is its
// displayed text, the image name its accessibility label); a tap on it sends
// the item's action through the application (Application::sendAction) while
// the item is enabled. A custom view is shown as it is.
//
// The navigation bar shows the top item of its stack of navigation items:
//   - in the middle the item's title view, else a NavigationBarTitleView with
//     its title;
//   - on the left the item's left items; else, when there is an item below it
//     and the top item does not hide the back button, the back button, whose
//     title is the title of the item below's `backBarButtonItem`, else that
//     item's title, else "Back"; with `leftItemsSupplementBackButton` the back
//     button comes first and the left items after it;
//   - on the right the right items, the first one right-most.
// A tap on the back button sends the bar's back action. Changes of the top
// item (title, title view, items, the back-button flags) show at once.
//
// The tab bar shows one TabBarButton per item, of equal widths, whose
// displayed text is the item's title. A tap on a button sends the bar's select
// action, with the item's index, through the application.
//
// Images: the navigation bar's background image per bar metrics and its
// shadow image, the tab bar's background and shadow images, the toolbar's
// background image per bar metrics; each bar also takes them from its
// class-wide defaults (`NavigationBar::appearance()` ..., appearance.h) when
// made. The background image of the default metrics is the bar's layer
// contents (it fills the bar in snapshots, a resizable one keeping its caps);
// a dump shows `background=` and `shadow=` with the image's name or size.
//
// Geometry of the model (nothing is measured): the navigation bar and the
// toolbar are kBarHeight high and the tab bar kTabBarHeight; a title or image
// item is kBarButtonItemWidth wide, a custom view keeps its size; items sit
// kBarMargin from the bar's edges, side by side, centred vertically; the title
// takes the room between the sides.
//
// Threads: main thread only. Ownership: a bar keeps its items; a navigation
// item keeps its bar button items; an item view refers to its item weakly.
// Failure: none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "platform/ui/application.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/control.h"
#include "platform/ui/view.h"

namespace platform {

inline constexpr double kBarHeight = 44;
inline constexpr double kTabBarHeight = 49;
inline constexpr double kBarButtonItemWidth = 60;
inline constexpr double kBarMargin = 8;

enum class BarStyle { Default = 0, Black = 1 };
enum class BarMetrics { Default = 0, LandscapePhone = 1 };
enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
 public:
  BarButtonItem(std::string title, BarButtonItemStyle style, ControlAction action);
  explicit BarButtonItem(std::shared_ptr<View> customView);
  static std::shared_ptr<BarButtonItem> withImage(std::string imageName, BarButtonItemStyle style,
                                                  ControlAction action);

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::string& imageName() const { return imageName_; }
  BarButtonItemStyle style() const { return style_; }
  void setStyle(BarButtonItemStyle style) { style_ = style; }
  const std::shared_ptr<View>& customView() const { return customView_; }
  const ControlAction& action() const { return action_; }
  void setAction(ControlAction action) { action_ = std::move(action); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  // The colour the item's title and image are drawn in; none: the bar's.
  const std::optional<Color>& tintColor() const { return tint_; }
  void setTintColor(std::optional<Color> color) { tint_ = std::move(color); }
  std::int64_t tag() const { return tag_; }
  void setTag(std::int64_t tag) { tag_ = tag; }
  // The title's attributes for a control state (the colour of a plain
  // item's title); nothing when not set.
  void setTitleTextAttributes(std::optional<TextAttributes> attributes, ControlState state);
  std::optional<TextAttributes> titleTextAttributesForState(ControlState state) const;

  // What a tap does: the action through the application, when enabled.
  void sendAction();
  // The view a bar shows this item by: the custom view, else a new item view.
  std::shared_ptr<View> makeView();

 private:
  std::string title_;
  std::string imageName_;
  BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
  std::shared_ptr<View> customView_;
  ControlAction action_;
  bool enabled_ = true;
  std::optional<Color> tint_;
  std::int64_t tag_ = 0;
  std::vector<std::pair<ControlState, TextAttributes>> titleAttributes_;
};

class BarButtonItemView : public View {
 public:
  explicit BarButtonItemView(const std::shared_ptr<BarButtonItem>& item);
  std::string displayedText() const override;
  std::shared_ptr<BarButtonItem> item() const { return item_.lock(); }

 private:
  std::weak_ptr<BarButtonItem> item_;
};

class NavigationBar;

class NavigationItem {
 public:
  explicit NavigationItem(std::string title = {}) : title_(std::move(title)) {}

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const std::shared_ptr<View>& titleView() const { return titleView_; }
  void setTitleView(std::shared_ptr<View> view);
  std::shared_ptr<BarButtonItem> leftBarButtonItem() const;
  void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
  const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
  void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
  std::shared_ptr<BarButtonItem> rightBarButtonItem() const;
  void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
  const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return right_; }
  void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
  // The back button that the item above this one shows.
  const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
  bool hidesBackButton() const { return hidesBackButton_; }
  void setHidesBackButton(bool hides, bool animated = false);
  bool leftItemsSupplementBackButton() const { return supplementBack_; }
  void setLeftItemsSupplementBackButton(bool supplements);

 private:
  friend class NavigationBar;
  void changed();

  std::string title_;
  std::shared_ptr<View> titleView_;
  std::vector<std::shared_ptr<BarButtonItem>> left_;
  std::vector<std::shared_ptr<BarButtonItem>> right_;
  std::shared_ptr<BarButtonItem> back_;
  bool hidesBackButton_ = false;
  bool supplementBack_ = false;
  NavigationBar* bar_ = nullptr;  // the bar whose stack holds this item
};

// The title a navigation bar shows when the top item has no title view.
class NavigationBarTitleView : public View {
 public:
  explicit NavigationBarTitleView(std::string title) : title_(std::move(title)) {}
  std::string displayedText() const override { return title_; }

 private:
  std::string title_;
};

class NavigationBar : public View {
 public:
  // The class-wide defaults (appearance.h).
  class AppearanceProxy {
   public:
    void setBackgroundImage(ImagePtr image, BarMetrics metrics);
    void setShadowImage(ImagePtr image);
    void setBackgroundColor(const Color& color);
  };
  static AppearanceProxy appearance() { return {}; }

  NavigationBar();
  ~NavigationBar() override;

  void setBackgroundImage(ImagePtr image, BarMetrics metrics);
  ImagePtr backgroundImageForBarMetrics(BarMetrics metrics) const;
  const ImagePtr& shadowImage() const { return shadowImage_; }
  void setShadowImage(ImagePtr image) { shadowImage_ = std::move(image); }
  // The colour of the bar's buttons, and of the bar itself (a dump shows
  // "tint=" and "bar-tint=" when set); an opaque bar is not translucent.
  const std::optional<Color>& tintColor() const { return tint_; }
  void setTintColor(std::optional<Color> color) { tint_ = std::move(color); }
  const std::optional<Color>& barTintColor() const { return barTint_; }
  void setBarTintColor(std::optional<Color> color) { barTint_ = std::move(color); }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent) { translucent_ = translucent; }
  void dumpFacts(std::vector<std::string>& facts) const override;

  const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
  NavigationItem* topItem() const;
  NavigationItem* backItem() const;
  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle style) { barStyle_ = style; }
  // What the back button sends.
  void setBackAction(ControlAction action) { backAction_ = std::move(action); }
  // The back button shown now, or nullptr.
  const std::shared_ptr<BarButtonItem>& backButtonItem() const { return backButton_; }

  void layoutSubviews() override;

 private:
  friend class NavigationItem;
  void rebuild();

  std::vector<std::shared_ptr<NavigationItem>> items_;
  ImagePtr backgroundImages_[2];
  ImagePtr shadowImage_;
  std::optional<Color> tint_;
  std::optional<Color> barTint_;
  bool translucent_ = true;
  BarStyle barStyle_ = BarStyle::Default;
  ControlAction backAction_;
  std::shared_ptr<BarButtonItem> backButton_;
  std::shared_ptr<View> titleView_;
  std::vector<std::shared_ptr<View>> leftViews_;
  std::vector<std::shared_ptr<View>> rightViews_;
};

class Toolbar : public View {
 public:
  // The class-wide defaults (appearance.h).
  class AppearanceProxy {
   public:
    void setBackgroundImage(ImagePtr image, BarMetrics metrics);
  };
  static AppearanceProxy appearance() { return {}; }

  Toolbar();
  explicit Toolbar(const Rect& frame);

  void setBackgroundImage(ImagePtr image, BarMetrics metrics);
  ImagePtr backgroundImageForBarMetrics(BarMetrics metrics) const;
  void dumpFacts(std::vector<std::string>& facts) const override;

  const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle style) { barStyle_ = style; }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent) { translucent_ = translucent; }

  void layoutSubviews() override;

 private:
  std::vector<std::shared_ptr<BarButtonItem>> items_;
  std::vector<std::shared_ptr<View>> views_;
  ImagePtr backgroundImages_[2];
  BarStyle barStyle_ = BarStyle::Default;
  bool translucent_ = true;
};

class TabBarItem {
 public:
  TabBarItem(std::string title = {}, std::string imageName = {}, std::string selectedImageName = {})
      : title_(std::move(title)), imageName_(std::move(imageName)), selectedImageName_(std::move(selectedImageName)) {}

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::string& imageName() const { return imageName_; }
  void setImageName(std::string name) { imageName_ = std::move(name); }
  const std::string& selectedImageName() const { return selectedImageName_; }
  void setSelectedImageName(std::string name) { selectedImageName_ = std::move(name); }
  const std::optional<std::string>& badgeValue() const { return badgeValue_; }
  void setBadgeValue(std::optional<std::string> value) { badgeValue_ = std::move(value); }
  std::int64_t tag() const { return tag_; }
  void setTag(std::int64_t tag) { tag_ = tag; }

 private:
  std::string title_;
  std::string imageName_;
  std::string selectedImageName_;
  std::optional<std::string> badgeValue_;
  std::int64_t tag_ = 0;
};

class TabBarButton : public View {
 public:
  explicit TabBarButton(const std::shared_ptr<TabBarItem>& item);
  std::string displayedText() const override;
  std::shared_ptr<TabBarItem> item() const { return item_.lock(); }

 private:
  std::weak_ptr<TabBarItem> item_;
};

class TabBar : public View {
 public:
  // The class-wide defaults (appearance.h).
  class AppearanceProxy {
   public:
    void setBackgroundImage(ImagePtr image);
    void setShadowImage(ImagePtr image);
  };
  static AppearanceProxy appearance() { return {}; }

  TabBar();

  const ImagePtr& backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(ImagePtr image);
  const ImagePtr& shadowImage() const { return shadowImage_; }
  void setShadowImage(ImagePtr image) { shadowImage_ = std::move(image); }
  void dumpFacts(std::vector<std::string>& facts) const override;

  const std::vector<std::shared_ptr<TabBarItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<TabBarItem>> items, bool animated = false);
  TabBarItem* selectedItem() const { return selected_.lock().get(); }
  void setSelectedItem(const std::shared_ptr<TabBarItem>& item) { selected_ = item; }
  // What a tap on a button sends: the action with the index of its item.
  void setSelectAction(std::string name, std::function<void(std::size_t index)> select);

  void layoutSubviews() override;

 private:
  std::vector<std::shared_ptr<TabBarItem>> items_;
  std::vector<std::shared_ptr<TabBarButton>> buttons_;
  ImagePtr backgroundImage_;
  ImagePtr shadowImage_;
  std::weak_ptr<TabBarItem> selected_;
  std::string selectName_;
  std::function<void(std::size_t)> select_;
};

}  // namespace platform
