#include "app/View/ViewUtil.h"

#include "app/View/QMWidgets.h"

platform::ImagePtr ViewUtil::resizeableImage(const platform::ImagePtr& image, const platform::EdgeInsets& insets) {
  return ::resizeableImage(image, insets);
}

std::shared_ptr<platform::BarButtonItem> ViewUtil::barButtonWith(const std::string& title,
                                                                 platform::ControlAction action) {
  return std::make_shared<platform::BarButtonItem>(title, platform::BarButtonItemStyle::Plain, std::move(action));
}
