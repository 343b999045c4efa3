/*
 * Builds the photo picker as a navigation controller whose only root is a private List view
 * controller; the List's view names the picker's source type on its dump line. The constructor
 * sets the list's default title and puts a cancel button on the right of its bar, and the button's
 * action routes to cancelTapped. finishPicking reads the asset's default representation whole,
 * decodes it and hands the delegate an info dictionary. cancelTapped reports the cancel. Both hold
 * a strong reference to the picker across the delegate call.
 */
#include "platform/ui/image_picker_controller.h"

#include "platform/core/check.h"
#include "platform/foundation/file_system.h"
#include "platform/ui/bars.h"
#include "platform/ui/screen.h"

namespace platform {
namespace {

const char* sourceName(ImagePickerControllerSourceType type) {
  switch (type) {
    case ImagePickerControllerSourceType::PhotoLibrary: return "photo-library";
    case ImagePickerControllerSourceType::Camera: return "camera";
    case ImagePickerControllerSourceType::SavedPhotosAlbum: return "saved-photos-album";
  }
  // Reached only for a value outside the three enumerators.
  return "unknown";
}

// The list's view: what the picker shows, named on its dump line.
class ImagePickerView : public View {
 public:
  explicit ImagePickerView(const ImagePickerController& picker) : picker_(picker) {}
  void dumpFacts(std::vector<std::string>& facts) const override {
    View::dumpFacts(facts);
    // The source type is read at each dump, so a later setSourceType shows up without rebuilding
    // the view.
    facts.push_back(std::string("source=") + sourceName(picker_.sourceType()));
  }

 private:
  const ImagePickerController& picker_;
};

}  // namespace

class ImagePickerController::List : public ViewController {
 public:
  explicit List(ImagePickerController& picker) : picker_(picker) {}
  void loadView() override {
    auto view = std::make_shared<ImagePickerView>(picker_);
    view->setFrame(Screen::main().bounds());
    view->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
    view->setBackgroundColor(Color::white(1));
    setView(view);
  }

 private:
  ImagePickerController& picker_;
};

ImagePickerController::ImagePickerController() : list_(std::make_shared<List>(*this)) {
  list_->setTitle("照片");
  cancel_ = std::make_shared<BarButtonItem>("取消", BarButtonItemStyle::Plain,
                                            ControlAction{"cancel:", [this] { cancelTapped(); }});
  list_->navigationItem().setRightBarButtonItem(cancel_);
  setViewControllers({list_});
}

// The cancel item's action captures this; clearing it keeps a later tap on the item from calling
// into a destroyed picker.
ImagePickerController::~ImagePickerController() { cancel_->setAction({}); }

void ImagePickerController::setSourceType(ImagePickerControllerSourceType type) {
  sourceType_ = type;
  // Only a loaded view is marked; this does not load an unloaded one.
  if (list_->isViewLoaded()) list_->view()->setNeedsLayout();
}

void ImagePickerController::setPickerTitle(std::string title) { list_->setTitle(std::move(title)); }

std::shared_ptr<ALAssetsLibrary> ImagePickerController::assetsLibrary() {
  // The default library is made on first use and reused afterwards.
  if (!library_) library_ = ALAssetsLibrary::create();
  return library_;
}

bool ImagePickerController::finishPicking(const ALAsset& asset, OptionalError* error) {
  assertOnMain();
  auto representation = asset.defaultRepresentation();
  const std::int64_t size = representation ? representation->size() : 0;
  // A missing representation and a size of zero or less both count as no picture.
  if (!representation || size <= 0) {
    if (error) *error = Error(kCocoaErrorDomain, kFileReadNoSuchFileError, "the asset " + asset.assetURL() + " has no picture");
    return false;
  }
  Bytes bytes(static_cast<std::size_t>(size));
  OptionalError readError;
  // A short read fails, reporting the reader's own error when it gave one.
  if (representation->getBytes(bytes.data(), 0, bytes.size(), &readError) != bytes.size()) {
    if (error) *error = readError ? readError : Error(kCocoaErrorDomain, 256, "the asset " + asset.assetURL() + " was cut short");
    return false;
  }
  // Decoded at scale 1; on failure the codec's error is left in *error for the caller.
  auto image = Image::imageWithData(bytes, 1, error);
  if (!image) return false;
  // Keeps the picker alive through the delegate call even if the delegate dismisses it and drops
  // its last reference.
  auto keep = shared_from_this();  // the delegate dismisses the picker
  // With no delegate, the pick still reports success.
  if (auto d = delegate_.lock()) {
    Value info{Dict{{kImagePickerControllerOriginalImage, Value::object(image)},
                    {kImagePickerControllerReferenceURL, Value(asset.assetURL())},
                    {kImagePickerControllerMediaType, Value(std::string(kUTTypeImage))}}};
    d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
  }
  return true;
}

void ImagePickerController::cancelTapped() {
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->imagePickerControllerDidCancel(*this);
}

}  // namespace platform
