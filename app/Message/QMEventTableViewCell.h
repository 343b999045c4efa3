// QMEventTableViewCell: the card of one in-app event in the events list: a
// white panel with a thin border inset 5 points in the cell, the event's
// picture across its top (175 points high), the title below it (at most two
// lines, 14-point, "#444444") and, under the title, a clock icon with the
// time since the event was sent (12-point, "#999999").
//
// Height of a card: the title's height (the text in the 12-point system font
// within the width less 30 points, at most 34 points) plus 191 plus 36, so a
// card is between 227 and 261 points high whatever its title.
//
// `displayTimeOfEvent(event, now)`: seconds d from the event's sent date to
// now; below 3600 "%.0f分钟前" of d/60, below 86400 "%.0f小时前" of d/3600,
// else the event's creation time as "yyyy-MM-dd HH:mm" in the device's time
// zone. An event without a sent date shows its creation time; one without
// either shows nothing.
//
// Threads: main thread only. Ownership: the cell owns its views.
// Failure: none.
#pragma once

#include <memory>
#include <string>

#include "platform/core/value.h"
#include "platform/ui/image_view.h"
#include "platform/ui/table_view_cell.h"

class QMEvent;

inline constexpr double kQMEventCardPictureHeight = 175;

class QMEventTableViewCell : public platform::TableViewCell {
 public:
  explicit QMEventTableViewCell(std::string reuseIdentifier);

  static double needsHeightWithText(const std::string& text, double restrictedWidth);
  static double titleNeedsHeightWithText(const std::string& text, double restrictedWidth);
  static std::string displayTimeOfEvent(const QMEvent& event, platform::Date now);

  // Shows the event: picture (placeholder "active_account_banner" until it
  // arrives through the image cache), title and time.
  void setEvent(const QMEvent& event);

  platform::ImageView& iconView();
  const std::shared_ptr<platform::View>& panelView() const { return panel_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::View> panel_;
  std::shared_ptr<platform::ImageView> iconView_;
};
