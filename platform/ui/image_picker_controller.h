// ImagePickerController: the platform's picker of a photo from the photo
// library (platform/photos), as a navigation controller.
//
// The application sets the source type (the photo library 0, the camera 1,
// the saved photos album 2), the media types ("public.image" by default),
// the editing flag, the navigation bar's style and tints and the title of
// its list ("照片" until set), and a delegate; then presents it modally, or
// on a tablet as the content of a popover (popover_controller.h). Its list
// shows the source type on its dump line ("ImagePickerView source=photo-
// library ...") and a cancel button ("取消") on the right of the bar.
//
// A person picks a photo (the drivers' `pickAsset(url)`, ui_driver.h): the
// picker reads the asset of the URL from its library (`setAssetsLibrary`,
// else the default library in the device root) as the phone's picker does,
// decodes its picture and tells the delegate
// `imagePickerControllerDidFinishPickingMediaWithInfo` with the info
// dictionary: kImagePickerControllerOriginalImage (the picture, an `Image`
// carried as a live object: `info.dict().at(key).object<const Image>()`),
// kImagePickerControllerReferenceURL (the asset's URL) and
// kImagePickerControllerMediaType ("public.image"). The cancel button tells
// the delegate `imagePickerControllerDidCancel`. The picker never dismisses
// itself: the delegate does (or closes the popover).
//
// Threads: main thread only. Ownership: the presenter (or the popover) owns
// the picker; the delegate is held weakly; the library is shared.
// Failure: `finishPicking` answers false and tells nobody when the asset's
// picture cannot be read or decoded (the drivers fail naming the URL).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/color.h"
#include "platform/image/image.h"
#include "platform/photos/asset_library.h"
#include "platform/ui/navigation_controller.h"

namespace platform {

enum class ImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

inline constexpr const char* kImagePickerControllerOriginalImage = "UIImagePickerControllerOriginalImage";
inline constexpr const char* kImagePickerControllerReferenceURL = "UIImagePickerControllerReferenceURL";
inline constexpr const char* kImagePickerControllerMediaType = "UIImagePickerControllerMediaType";
inline constexpr const char* kUTTypeImage = "public.image";

class ImagePickerController;

class ImagePickerControllerDelegate {
 public:
  virtual ~ImagePickerControllerDelegate() = default;
  virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker, const Value& info) {}
  virtual void imagePickerControllerDidCancel(ImagePickerController& picker) {}
};

class ImagePickerController : public NavigationController {
 public:
  ImagePickerController();
  ~ImagePickerController() override;

  ImagePickerControllerSourceType sourceType() const { return sourceType_; }
  void setSourceType(ImagePickerControllerSourceType type);
  const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }
  void setMediaTypes(std::vector<std::string> types) { mediaTypes_ = std::move(types); }
  bool allowsEditing() const { return allowsEditing_; }
  void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
  // The navigation bar's look: the platform's bar style number and tints.
  int barStyle() const { return barStyle_; }
  void setBarStyle(int style) { barStyle_ = style; }
  const std::optional<Color>& barTintColor() const { return barTint_; }
  void setBarTintColor(std::optional<Color> color) { barTint_ = std::move(color); }
  const std::optional<Color>& tintColor() const { return tint_; }
  void setTintColor(std::optional<Color> color) { tint_ = std::move(color); }
  // The title of its list.
  void setPickerTitle(std::string title);

  std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<ALAssetsLibrary> assetsLibrary();
  void setAssetsLibrary(std::shared_ptr<ALAssetsLibrary> library) { library_ = std::move(library); }

  const std::shared_ptr<BarButtonItem>& cancelButtonItem() const { return cancel_; }
  // A person picked `asset`: its picture goes to the delegate; false when
  // it cannot be read or decoded.
  bool finishPicking(const ALAsset& asset, OptionalError* error = nullptr);

 private:
  class List;
  void cancelTapped();

  ImagePickerControllerSourceType sourceType_ = ImagePickerControllerSourceType::PhotoLibrary;
  std::vector<std::string> mediaTypes_{kUTTypeImage};
  bool allowsEditing_ = false;
  int barStyle_ = 0;
  std::optional<Color> barTint_, tint_;
  std::weak_ptr<ImagePickerControllerDelegate> delegate_;
  std::shared_ptr<ALAssetsLibrary> library_;
  std::shared_ptr<List> list_;
  std::shared_ptr<BarButtonItem> cancel_;
};

}  // namespace platform
