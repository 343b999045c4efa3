#include "app/View/PXActivityIndicatorView.h"

#include "platform/image/named_images.h"

using namespace platform;

PXActivityIndicatorView::PXActivityIndicatorView() : ActivityIndicatorView(ActivityIndicatorViewStyle::Gray) {
  Size size{20, 20};
  if (auto image = imageNamed(kPXActivityIndicatorImageName)) size = image->size();
  setFrame({{0, 0}, size});
}
