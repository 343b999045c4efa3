// QMNotificationCell: one share-folder invitation in the invitations list,
// loaded from the nib "QMNotificationCell" (registered by
// `QMRegisterNotificationCellNib`, a row of 320 by 60 points): the time
// since the invitation and the inviter on the first line (the inviter 10
// points right of the time), the folder on the second, the buttons "接受"
// and "拒绝" at the right with a vertical line between them, and a line
// at the bottom (and, on the first row, one at the top).
//
// The buttons answer on touch down. `setAcceptTarget` / `setRejectTarget`
// make the button's tag the row and replace the button's earlier action (a
// reused cell answers once, for its current row); `updateTagIndex` renews
// both tags, which the actions read when they fire.
//
// Threads: main thread only. Ownership: the cell owns its views; the
// outlets are weak. Failure: none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"

inline constexpr const char* kQMNotificationCellNibName = "QMNotificationCell";

class QMNotificationCell : public platform::TableViewCell {
 public:
  // Receives the tapped button (its tag is the row).
  using Action = std::function<void(platform::Button& sender)>;

  explicit QMNotificationCell(std::string reuseIdentifier = kQMNotificationCellNibName);

  // The first object of the nib.
  static std::shared_ptr<QMNotificationCell> createCell();

  void setShareAccount(const std::string& account, const std::string& folder, const std::string& time);
  void setAcceptTarget(Action action, std::int64_t index);
  void setRejectTarget(Action action, std::int64_t index);
  void updateTagIndex(std::int64_t index);
  void setUpSeperators(bool isLast, bool isFirst);

  platform::Label* shareAccountLabel() const { return shareAccountLabel_.lock().get(); }
  platform::Label* shareFolderLabel() const { return shareFolderLabel_.lock().get(); }
  platform::Label* shareTimeLabel() const { return shareTimeLabel_.lock().get(); }
  platform::Button* acceptButton() const { return acceptButton_.lock().get(); }
  platform::Button* rejectButton() const { return rejectButton_.lock().get(); }
  platform::ImageView* verticalLine() const { return verticalLine_.lock().get(); }
  platform::ImageView* horizonLine() const { return horizonLine_.lock().get(); }
  platform::ImageView* horizonLineTop() const { return horizonLineTop_.lock().get(); }

  // The nib's outlets.
  std::weak_ptr<platform::Label> shareAccountLabel_, shareFolderLabel_, shareTimeLabel_;
  std::weak_ptr<platform::Button> acceptButton_, rejectButton_;
  std::weak_ptr<platform::ImageView> verticalLine_, horizonLine_, horizonLineTop_;
  double horizonLineX_ = 0;  // the bottom line's x as the nib places it

 private:
  static void setTarget(platform::Button* button, const char* name, Action action, std::int64_t index);
};

// Registers the nib "QMNotificationCell" (QMRegisterAppInterface calls it).
void QMRegisterNotificationCellNib();
