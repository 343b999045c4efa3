// Client projects: what a host hands the print kit to be printed, one
// product (the kit's product id, `productType`) with the user's pictures.
// GLWProjectBase is the base (and serves a product the catalogue
// describes); GLWProjectPrints (a photo list), GLWProjectSingleImageItem
// (one photo), GLWProjectBooks (covers and at least 20 inside pages),
// GLWProjectCard (four faces) and GLWProjectServerProject (a project that
// exists on the print service) are its kinds. GLWSinglePhotoProduct names
// five fixed single-photo products.
//
// - Make a project with `std::make_shared<Kind>()` (the plain initialiser)
//   or `GLWProjectBase::create<Kind>(productId)`, which stores the id and
//   then runs the kind's `setProductType` (the base kind only stores it).
//   Every new project sets the image validation's two process-wide
//   device-URL counters to 0.
// - `setProductType`: the type, then the description and comment of the
//   merchandise info of `getMrchId` (none without); then each kind's unit
//   words (the kit's table, "print"/"prints" ...) and string attributes
//   ("paperType" glossy, "cover" CustomCover and "printMode", "orientation";
//   single-image items by type, each only while the name is not set).
// - `getMrchId`: the host's `productInfo`'s id, else the controller's
//   catalogue's product for (type, delivery option, country code), else -1;
//   a server project falls back to the controller's server project's
//   positive leading id.
// - `validateProject`: the base check is a known merchandise id, else error
//   58 of "com.glimpera.PublisherAuth" with "message", "sdkProductId",
//   "deliveryOption" (when set) and "countryCode"; prints need a non-empty
//   list of exactly GLWImage pictures, books a front cover and 20 inside
//   pages, cards a front and the orientation "landscape" or "portrait"
//   exactly (these give no error object); a single-image item needs only
//   its photo; a server project is always valid.
// - Raises (GLWException, never caught by the kit): `setPhotoList` with an
//   element that is not exactly a GLWImage ("Bad Array Element", the old
//   list kept), `setIsAutoRotationAllowed` on a book ("Not allowed"),
//   GLWSinglePhotoProduct of an unlisted type ("GLWException").
// - Image validation (`imageValidationWithProductType`): sets the type,
//   takes the controller's detail sheet or fetches it (GLWProjectSpecTask;
//   its failure is reported with no list and the task's error), then reads
//   the device-library pictures one at a time, checks each as it arrives
//   and drops what was made for it (its data and its decoded picture), so a
//   project of full-resolution pictures is never held at once; a picture the
//   library does not deliver (refused extension, a failure, no answer within
//   kGLWAssetLibraryTimeLimit) is reported with error 62. Then the other
//   pictures are checked and the project's `delegate` hears once:
//   `imageValidationSucceeded`, or the invalid pictures in list order. A
//   delegate passed to the call becomes the project's `delegate`. Starting
//   a validation again resets the counters and forgets the answers of the
//   one before; only one validation may run at a time in the process.
//
// Threads: main thread (the controller, tasks and device-library answers
// are there). Ownership: projects are shared (`shared_from_this` for the
// detail sheet task, which holds the project until it reports); the
// project holds its delegate strongly. Failure: validation answers false;
// misuse raises as above; bad pictures end in their error codes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "print/Networking/GLWTask.h"
#include "print/orders/GLWImage.h"
#include "print/orders/GLWImageUtilities.h"

class GLWProductInfo;
class GLWProject;
class GLWProjectSpec;
class GLWStringAttribute;

inline constexpr std::int64_t kGLWErrorProductNotSupported = 58;
inline constexpr const char* kGLWBadArrayElement = "Bad Array Element";
inline constexpr const char* kGLWNotAllowed = "Not allowed";
inline constexpr const char* kGLWStringAttributeType = "stringType";

struct GLWProjectBase : public GLWTaskDelegate,
                        public GLWImageUtilitiesDelagate,
                        public std::enable_shared_from_this<GLWProjectBase> {
 public:
  GLWProjectBase();
  ~GLWProjectBase() override;

  // Plain initialiser, then the id stored and the kind's `setProductType`.
  template <typename Kind>
  static std::shared_ptr<Kind> create(std::int64_t productId) {
    auto project = std::make_shared<Kind>();
    project->initWithProductId(productId);
    return project;
  }
  virtual void initWithProductId(std::int64_t productId);

  std::int32_t productType() const { return productType_; }
  virtual void setProductType(std::int32_t productType);

  bool validateProject() { return validateProject(nullptr); }
  virtual bool validateProject(platform::OptionalError* error);
  virtual std::int64_t getMrchId() const;
  bool isMrchIdValid() const { return getMrchId() != -1; }
  virtual platform::List getMediaItems() const { return {}; }
  virtual std::uint64_t getMediaItemCount() const { return getMediaItems().size(); }
  virtual std::int32_t getImageCount() const { return 0; }
  virtual std::vector<std::shared_ptr<GLWImage>> getImageList() const { return {}; }
  virtual std::int64_t getNumberOfItems() { return numberOfItems_; }
  virtual std::int64_t getSoldInSetsOf();
  virtual GLWCategoryImageMapping getCategoryImageMapping() const { return {}; }

  std::vector<std::shared_ptr<GLWStringAttribute>> getProjectAttributes() const;
  void addProjectAttributeWithKey(const std::string& name, const std::string& value, const std::string& type);
  const std::optional<std::map<std::string, std::shared_ptr<GLWStringAttribute>>>& projectAttributes() const {
    return projectAttributes_;
  }
  void setProjectAttributes(std::optional<std::map<std::string, std::shared_ptr<GLWStringAttribute>>> attributes) {
    projectAttributes_ = std::move(attributes);
  }

  // Plain fields.
  const std::shared_ptr<GLWImageValidationDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<GLWImageValidationDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<GLWImage>& productImage() const { return productImage_; }
  void setProductImage(std::shared_ptr<GLWImage> image) { productImage_ = std::move(image); }
  bool isAutoRotationAllowed() const { return isAutoRotationAllowed_; }
  virtual void setIsAutoRotationAllowed(bool allowed) { isAutoRotationAllowed_ = allowed; }
  const std::optional<std::string>& serverProjectId() const { return serverProjectId_; }
  void setServerProjectId(std::optional<std::string> id) { serverProjectId_ = std::move(id); }
  const std::optional<std::string>& deliveryOption() const { return deliveryOption_; }
  void setDeliveryOption(std::optional<std::string> option) { deliveryOption_ = std::move(option); }
  const std::shared_ptr<GLWProductInfo>& productInfo() const { return productInfo_; }
  void setProductInfo(std::shared_ptr<GLWProductInfo> info) { productInfo_ = std::move(info); }
  const std::optional<std::string>& productUnitsSingular() const { return productUnitsSingular_; }
  void setProductUnitsSingular(std::optional<std::string> text) { productUnitsSingular_ = std::move(text); }
  const std::optional<std::string>& productUnitsPlural() const { return productUnitsPlural_; }
  void setProductUnitsPlural(std::optional<std::string> text) { productUnitsPlural_ = std::move(text); }
  const std::optional<std::string>& productComment() const { return productComment_; }
  void setProductComment(std::optional<std::string> text) { productComment_ = std::move(text); }
  const std::optional<std::string>& productDescription() const { return productDescription_; }
  void setProductDescription(std::optional<std::string> text) { productDescription_ = std::move(text); }
  std::int64_t soldInSetsOf() const { return soldInSetsOf_; }
  void setSoldInSetsOf(std::int64_t value) { soldInSetsOf_ = value; }
  std::int64_t numberOfItems() const { return numberOfItems_; }
  void setNumberOfItems(std::int64_t value) { numberOfItems_ = value; }
  // Stored only; `getMediaItemCount` always counts.
  std::uint64_t mediaItemCount() const { return mediaItemCount_; }
  void setMediaItemCount(std::uint64_t value) { mediaItemCount_ = value; }
  const std::shared_ptr<GLWProject>& serverProject() const { return serverProject_; }
  void setServerProject(std::shared_ptr<GLWProject> project) { serverProject_ = std::move(project); }

  // The image validation (see above).
  void imageValidationWithProductType(std::int32_t productType,
                                      std::shared_ptr<GLWImageValidationDelegate> delegate = nullptr);
  void projectSpecSucceededWithData(const std::shared_ptr<GLWProjectSpec>& spec);
  void projectSpecFailedWithError(const platform::Error& error);
  void imageRetrievedFromAssetLibraryWithImageAndIndex(const platform::ImagePtr& image, std::int64_t index) override;
  void finishedGettingDeviceURLs();
  static std::int32_t numDeviceURLs();
  static std::int32_t numDeviceURLsRetrieved();

  // GLWTaskDelegate: the detail sheet task's two operations.
  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;

 protected:
  // Adds the attribute only while none of the name exists.
  void setProjectAttributIfNotSetAlready(const std::string& name, const std::string& value);
  // The kit's text for a unit word.
  static std::string unitWord(const std::string& key);

 private:
  void requestNextDevicePicture();
  void devicePictureAnswered(std::uint64_t generation, std::size_t index, platform::ImagePtr image);

  std::shared_ptr<GLWImageValidationDelegate> delegate_;
  std::int32_t productType_ = -1;
  std::shared_ptr<GLWImage> productImage_;
  bool isAutoRotationAllowed_ = false;
  std::optional<std::string> serverProjectId_;
  std::optional<std::string> deliveryOption_;
  std::shared_ptr<GLWProductInfo> productInfo_;
  std::optional<std::string> productUnitsSingular_;
  std::optional<std::string> productUnitsPlural_;
  std::optional<std::string> productComment_;
  std::int64_t soldInSetsOf_ = 1;
  std::int64_t numberOfItems_ = 1;
  std::uint64_t mediaItemCount_ = 0;
  std::optional<std::string> productDescription_;
  std::shared_ptr<GLWProject> serverProject_;
  std::optional<std::map<std::string, std::shared_ptr<GLWStringAttribute>>> projectAttributes_;

  // The validation under way: its number, the pictures of the device
  // library still to ask for, and the verdicts of those already checked.
  std::uint64_t validation_ = 0;
  std::vector<std::size_t> pendingDevicePictures_;
  std::vector<std::shared_ptr<GLWImage>> validatedImages_;
  std::map<std::size_t, bool> deviceVerdicts_;  // index -> invalid
};

class GLWProjectPrints : public GLWProjectBase {
 public:
  void setProductType(std::int32_t productType) override;
  bool validateProject(platform::OptionalError* error) override;
  platform::List getMediaItems() const override;
  std::int32_t getImageCount() const override { return static_cast<std::int32_t>(photoList_.size()); }
  std::vector<std::shared_ptr<GLWImage>> getImageList() const override { return photoList_; }
  std::int64_t getNumberOfItems() override { return getImageCount(); }
  std::int64_t getSoldInSetsOf() override { return getNumberOfItems(); }
  GLWCategoryImageMapping getCategoryImageMapping() const override;

  // True when every element is exactly a GLWImage (no subclass, no null).
  static bool checkContent(const std::vector<std::shared_ptr<GLWImage>>& list);
  const std::vector<std::shared_ptr<GLWImage>>& photoList() const { return photoList_; }
  // Raises "Bad Array Element" (the old list kept) unless `checkContent`.
  void setPhotoList(const std::vector<std::shared_ptr<GLWImage>>& list);
  std::int32_t imageCount() const { return imageCount_; }
  void setImageCount(std::int32_t count) { imageCount_ = count; }

 private:
  std::vector<std::shared_ptr<GLWImage>> photoList_;
  std::int32_t imageCount_ = 0;
};

class GLWProjectSingleImageItem : public GLWProjectBase {
 public:
  void setProductType(std::int32_t productType) override;
  bool validateProject(platform::OptionalError* error) override { return photo_ != nullptr; }
  std::int32_t getImageCount() const override { return photo_ ? 1 : 0; }
  std::vector<std::shared_ptr<GLWImage>> getImageList() const override;
  GLWCategoryImageMapping getCategoryImageMapping() const override;

  const std::shared_ptr<GLWImage>& photo() const { return photo_; }
  void setPhoto(std::shared_ptr<GLWImage> photo) { photo_ = std::move(photo); }

 private:
  std::shared_ptr<GLWImage> photo_;
};

class GLWProjectBooks : public GLWProjectBase {
 public:
  static constexpr std::size_t kMinimumInsidePages = 20;
  GLWProjectBooks();
  void setProductType(std::int32_t productType) override;
  bool validateProject(platform::OptionalError* error) override;
  platform::List getMediaItems() const override;
  std::int32_t getImageCount() const override;
  std::vector<std::shared_ptr<GLWImage>> getImageList() const override;
  GLWCategoryImageMapping getCategoryImageMapping() const override;
  // Raises "Not allowed" whatever the value.
  void setIsAutoRotationAllowed(bool allowed) override;

  const std::shared_ptr<GLWImage>& frontCover() const { return frontCover_; }
  void setFrontCover(std::shared_ptr<GLWImage> image);
  const std::shared_ptr<GLWImage>& backCover() const { return backCover_; }
  void setBackCover(std::shared_ptr<GLWImage> image) { backCover_ = std::move(image); }
  const std::vector<std::shared_ptr<GLWImage>>& insidePageImagesArray() const { return insidePages_; }
  void setInsidePageImagesArray(std::vector<std::shared_ptr<GLWImage>> pages) { insidePages_ = std::move(pages); }
  const std::string& printMode() const { return printMode_; }
  void setPrintMode(const std::string& mode);

 private:
  std::shared_ptr<GLWImage> frontCover_;
  std::shared_ptr<GLWImage> backCover_;
  std::vector<std::shared_ptr<GLWImage>> insidePages_;
  std::string printMode_;
};

class GLWProjectCard : public GLWProjectBase {
 public:
  GLWProjectCard();
  void initWithProductId(std::int64_t productId) override;
  void setProductType(std::int32_t productType) override;
  bool validateProject(platform::OptionalError* error) override;
  platform::List getMediaItems() const override;
  std::int32_t getImageCount() const override;
  std::vector<std::shared_ptr<GLWImage>> getImageList() const override;
  GLWCategoryImageMapping getCategoryImageMapping() const override;

  const std::shared_ptr<GLWImage>& front() const { return front_; }
  void setFront(std::shared_ptr<GLWImage> image);
  const std::shared_ptr<GLWImage>& inside1() const { return inside1_; }
  void setInside1(std::shared_ptr<GLWImage> image) { inside1_ = std::move(image); }
  const std::shared_ptr<GLWImage>& inside2() const { return inside2_; }
  void setInside2(std::shared_ptr<GLWImage> image) { inside2_ = std::move(image); }
  const std::shared_ptr<GLWImage>& back() const { return back_; }
  void setBack(std::shared_ptr<GLWImage> image) { back_ = std::move(image); }
  // True exactly for product type 1000, whatever was stored.
  bool isSlimLine() const { return productType() == 1000; }
  void setIsSlimLine(bool value) { isSlimLine_ = value; }
  const std::optional<std::string>& orientation() const { return orientation_; }
  void setOrientation(std::optional<std::string> orientation);

 private:
  std::shared_ptr<GLWImage> front_, inside1_, inside2_, back_;
  bool isSlimLine_ = false;
  std::optional<std::string> orientation_;
};

class GLWProjectServerProject : public GLWProjectBase {
 public:
  GLWProjectServerProject();
  void setProductType(std::int32_t productType) override;
  bool validateProject(platform::OptionalError* error) override { return true; }
  std::int64_t getMrchId() const override;
  std::uint64_t getMediaItemCount() const override;
  std::int32_t getImageCount() const override;
};

class GLWSinglePhotoProduct {
 public:
  // Raises "GLWException" / "Unknown productType: <type>" for an unlisted type.
  explicit GLWSinglePhotoProduct(std::int64_t productType);
  std::int64_t type() const { return type_; }
  std::int64_t mrchId() const { return mrchId_; }
  const std::string& projectName() const { return projectName_; }
  const std::optional<std::string>& surfaceCategoryName() const { return surfaceCategoryName_; }

 private:
  std::int64_t type_ = 0;
  std::int64_t mrchId_ = 0;
  std::string projectName_;
  std::optional<std::string> surfaceCategoryName_;
};
