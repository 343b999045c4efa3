// The view of the settings screens (the settings, the photo backup settings
// and the passcode settings): a root view filling its controller, holding a
// grouped table as large as it, both growing with their superview, whose
// cells of `cellIdentifier` are made in `style`. `QMLoadSettingTable` sets
// it as the controller's view and answers the table.
// `QMKeepSettingTableBelowBar`, called from the screen's
// `viewDidLayoutSubviews` and `viewDidAppear`, insets the table's top by the bottom of the
// navigation bar that covers it (none without a shown bar), so that the first
// row shows, and can be touched, below the bar.
//
// Threads: main thread only. Ownership: the controller owns the view.
// Failure: none.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/view_controller.h"

std::shared_ptr<platform::TableView> QMLoadSettingTable(platform::ViewController& screen,
                                                         platform::TableViewCellStyle style,
                                                         const std::string& cellIdentifier);
void QMKeepSettingTableBelowBar(platform::ViewController& screen, platform::TableView& table);
