/*
 * Builds a settings screen's view: a 320×480 root holding a grouped table of the same size, both
 * stretching with their superview. It also keeps the table's top inset at the bottom edge of a
 * shown navigation bar.
 */
#include "shell/QMSettingTable.h"

#include "platform/ui/navigation_controller.h"

using namespace platform;

std::shared_ptr<TableView> QMLoadSettingTable(ViewController& screen, TableViewCellStyle style,
                                              const std::string& cellIdentifier) {
  auto root = std::make_shared<View>(Rect::make(0, 0, 320, 480));
  root->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  auto table = std::make_shared<TableView>(root->bounds(), TableViewStyle::Grouped);
  table->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  // Each reused cell of cellIdentifier is made with the style captured here.
  table->registerClassForCellReuseIdentifier(
      [style](const std::string& identifier) { return std::make_shared<TableViewCell>(style, identifier); },
      cellIdentifier);
  root->addSubview(table);
  screen.setView(root);
  return table;
}

void QMKeepSettingTableBelowBar(ViewController& screen, TableView& table) {
  auto* navigation = screen.navigationController();
  const double top =
      navigation && !navigation->isNavigationBarHidden() ? navigation->navigationBar().frame().maxY() : 0;
  if (table.contentInset().top == top) return;
  // Checks whether the table rests at its current top. If so, the offset follows the new inset so
  // the first row stays just below the bar; for example, inset 0 changing to 64 moves offset 0 to
  // −64.
  const bool atTop = table.contentOffset().y <= -table.contentInset().top;
  EdgeInsets inset = table.contentInset();
  inset.top = top;
  table.setContentInset(inset);
  if (atTop) table.setContentOffset(Point{0, -top}, false);
}
