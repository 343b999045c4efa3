/*
 * Implements the print kit's client projects and their image validation. GLWProjectBase stores the
 * product type, string attributes and catalogue data; each kind overrides `setProductType` to add
 * unit words and attributes, and exposes its pictures through `getImageList`, `getMediaItems` and
 * `getCategoryImageMapping`. Validation runs in a chain: `imageValidationWithProductType` resets
 * state and gets the detail sheet, either cached on the controller or from a task that answers
 * through `respondsTo`/`performWithObject`/`performWithError`. `projectSpecSucceededWithData` then
 * queues the device-library pictures, `devicePictureAnswered` checks each one and asks for the
 * next, and `finishedGettingDeviceURLs` reports to the delegate. The two atomic counters are
 * shared by every project in the process, and `validation_` numbers each run so that late answers
 * from an earlier run are ignored.
 */
#include "print/orders/GLWProjectBase.h"

#include <atomic>
#include <typeinfo>

#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/text/format.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWAppInfo.h"
#include "print/orders/GLWProductInfo.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/orders/GLWServerProject.h"

using platform::List;
using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"print-kit"};

// The image validation's counters, shared by every project of the process.
std::atomic<std::int32_t> gNumDeviceURLs{0};
std::atomic<std::int32_t> gNumDeviceURLsRetrieved{0};

// Every lookup of detail sheet, catalogue, auth and localized text goes through this one shared
// controller, so all projects see the same detail sheet.
GLWWidgetController& controller() { return GLWWidgetController::sharedController(); }

// One entry keyed by the name of the detail sheet's first surface
// category, holding the pictures; none without such a category.
GLWCategoryImageMapping firstCategoryMapping(std::vector<std::shared_ptr<GLWImage>> images) {
  // Stays empty when the controller holds no detail sheet or its first surface category has no
  // name.
  GLWCategoryImageMapping mapping;
  const auto& spec = controller().projectSpec();
  auto first = spec ? spec->firstSurfaceCategory() : nullptr;
  if (!first || !first->categoryName) return mapping;
  mapping[*first->categoryName] = GLWCategoryImages{false, std::move(images)};
  return mapping;
}

// Null entries and pictures without a service id are skipped, so the list can be shorter than the
// image count.
void appendId(List& ids, const std::shared_ptr<GLWImage>& image) {
  if (image && image->hasGlimperaId()) ids.emplace_back(*image->glimperaId());
}

}  // namespace

// --- GLWProjectBase ---

GLWProjectBase::GLWProjectBase() {
  // Each construction zeroes the process-wide counters, the same reset that starting a validation
  // makes.
  gNumDeviceURLs = 0;
  gNumDeviceURLsRetrieved = 0;
}

GLWProjectBase::~GLWProjectBase() = default;

// Reports the shared counters, not anything held by this project.
std::int32_t GLWProjectBase::numDeviceURLs() { return gNumDeviceURLs; }
std::int32_t GLWProjectBase::numDeviceURLsRetrieved() { return gNumDeviceURLsRetrieved; }

void GLWProjectBase::initWithProductId(std::int64_t productId) {
  // The cast keeps only a 32-bit value, so ids outside that range are not stored as given.
  productType_ = static_cast<std::int32_t>(productId);
  // The kinds set the type again with its side effects; the base only stores it.
  if (typeid(*this) != typeid(GLWProjectBase)) setProductType(productType_);
}

void GLWProjectBase::setProductType(std::int32_t productType) {
  // The type is stored before `getMrchId` runs, so the catalogue lookup uses the new type.
  productType_ = productType;
  auto info = GLWAppInfoUtils::getMrchInfoForMrchId(static_cast<std::int32_t>(getMrchId()));
  // Without merchandise info both texts become empty; earlier values are not kept.
  productDescription_ = info ? info->shortDescription : std::nullopt;
  productComment_ = info ? info->mrchDescription : std::nullopt;
}

std::int64_t GLWProjectBase::getMrchId() const {
  // A host-supplied productInfo takes precedence over the catalogue lookup.
  if (productInfo_) return productInfo_->mrchId;
  const auto& catalogue = controller().productInfoUtil();
  auto info = catalogue->getProductInfo(productType_, deliveryOption_, GLWUIUtils::getCountryCode());
  // -1 is the value `isMrchIdValid` tests. For example, with no productInfo and no catalogue
  // product for (type, delivery option, country), this returns -1 and `validateProject` fails.
  return info ? info->mrchId : -1;
}

bool GLWProjectBase::validateProject(platform::OptionalError* error) {
  if (isMrchIdValid()) return true;
  // The error is filled only when the caller passed somewhere to put it; the result is false
  // either way.
  if (error) {
    const std::string country = GLWUIUtils::getCountryCode();
    platform::Dict info{{"sdkProductId", Value(productType_)}, {"countryCode", Value(country)}};
    // The delivery key and the longer message appear only when a delivery option is set.
    if (deliveryOption_) {
      info["deliveryOption"] = Value(*deliveryOption_);
      info["message"] = Value(platform::stringWithFormat(
          "SDK product id (%d) is not supported for the current country (%@) and delivery method (%@)",
          productType_, country, *deliveryOption_));
    } else {
      info["message"] = Value(platform::stringWithFormat(
          "SDK product id (%d) is not supported for the current country (%@)", productType_, country));
    }
    *error = platform::Error(kGLWPublisherAuthDomain, kGLWErrorProductNotSupported, Value(std::move(info)));
  }
  return false;
}

std::int64_t GLWProjectBase::getSoldInSetsOf() {
  // Reads the catalogue's current product rather than looking up this project's type.
  auto info = controller().productInfoUtil()->getCurrentProductInfo();
  // No current product writes 0 over the default of 1.
  soldInSetsOf_ = info ? info->soldInSetsOf : 0;
  return soldInSetsOf_;
}

std::vector<std::shared_ptr<GLWStringAttribute>> GLWProjectBase::getProjectAttributes() const {
  std::vector<std::shared_ptr<GLWStringAttribute>> out;
  // Follows the map's key order (by name), not insertion order; the result is empty when no
  // attribute was ever added.
  if (projectAttributes_)
    for (const auto& [name, attribute] : *projectAttributes_) out.push_back(attribute);
  return out;
}

void GLWProjectBase::addProjectAttributeWithKey(const std::string& name, const std::string& value,
                                                const std::string& type) {
  // Any other type is ignored without notice.
  if (type != kGLWStringAttributeType) return;
  auto attribute = std::make_shared<GLWStringAttribute>();
  attribute->name = name;
  attribute->value = value;
  // The map is created on the first add; an existing name is replaced.
  if (!projectAttributes_) projectAttributes_.emplace();
  (*projectAttributes_)[name] = std::move(attribute);
}

void GLWProjectBase::setProjectAttributIfNotSetAlready(const std::string& name, const std::string& value) {
  // An attribute already present, for example one set by the host, is kept.
  if (projectAttributes_ && projectAttributes_->count(name)) return;
  addProjectAttributeWithKey(name, value, kGLWStringAttributeType);
}

std::string GLWProjectBase::unitWord(const std::string& key) { return controller().localizedString(key); }

// --- the image validation ---

void GLWProjectBase::imageValidationWithProductType(std::int32_t productType,
                                                    std::shared_ptr<GLWImageValidationDelegate> delegate) {
  // A null delegate keeps the one already set, so a delegate set earlier still hears the result.
  if (delegate) delegate_ = std::move(delegate);
  // Raising the number makes `devicePictureAnswered` drop answers bound to an earlier run.
  ++validation_;
  gNumDeviceURLs = 0;
  gNumDeviceURLsRetrieved = 0;
  pendingDevicePictures_.clear();
  validatedImages_.clear();
  deviceVerdicts_.clear();
  // Auth is taken only for the task below, which needs it when no detail sheet is cached.
  auto auth = controller().auth();
  setProductType(productType);
  // With a cached detail sheet everything runs synchronously, and with no device pictures the
  // delegate hears before this call returns.
  if (auto spec = controller().projectSpec()) {
    projectSpecSucceededWithData(spec);
    return;
  }
  // `shared_from_this` requires the project to be owned by a shared_ptr (otherwise
  // std::bad_weak_ptr is thrown); the task then answers through the three delegate methods below.
  std::make_shared<GLWProjectSpecTask>(auth, getMrchId(), shared_from_this())->start();
}

bool GLWProjectBase::respondsTo(std::string_view selector) const {
  // Only the detail sheet task's two operations are accepted.
  return selector == kGLWProjectSpecSucceeded || selector == kGLWProjectSpecFailed;
}

void GLWProjectBase::performWithObject(std::string_view selector, const Value& object) {
  // Other selectors are ignored; a reply that is not a GLWProjectSpec is turned into an
  // unexpected-reply failure.
  if (selector != kGLWProjectSpecSucceeded) return;
  if (auto spec = object.object<GLWProjectSpec>())
    projectSpecSucceededWithData(spec);
  else
    projectSpecFailedWithError(platform::Error(kGLWPublisherAuthDomain, kGLWErrorUnexpectedReply));
}

void GLWProjectBase::performWithError(std::string_view selector, const platform::Error& error) {
  // Any other selector is ignored.
  if (selector == kGLWProjectSpecFailed) projectSpecFailedWithError(error);
}

void GLWProjectBase::projectSpecFailedWithError(const platform::Error& error) {
  platform::logWarning(kLog, "image validation: the product's detail sheet failed: " + error.localizedDescription());
  // No picture list is given because nothing was checked; with no delegate only the log records
  // the failure.
  if (delegate_) delegate_->imageValidationFailedWithInvalidImageList(std::nullopt, error);
}

void GLWProjectBase::projectSpecSucceededWithData(const std::shared_ptr<GLWProjectSpec>& spec) {
  // The detail sheet is stored on the controller so later validations and category mappings reuse
  // it.
  controller().setProjectSpec(spec);
  // A snapshot of the pictures; the pending queue and the verdicts refer to positions in it.
  validatedImages_ = getImageList();
  pendingDevicePictures_.clear();
  deviceVerdicts_.clear();
  // While the project's pictures are the service's own nothing is checked,
  // so nothing is read from the device library.
  if (!controller().areGlimperaImagesOnly()) {
    // For example, with [A with asset URL, B without, C with asset URL] the queue is {0, 2} and
    // the counter is 2; B is checked later in `finishedGettingDeviceURLs`.
    for (std::size_t i = 0; i < validatedImages_.size(); ++i) {
      if (validatedImages_[i] && validatedImages_[i]->hasAssetURL()) {
        ++gNumDeviceURLs;
        pendingDevicePictures_.push_back(i);
      }
    }
  }
  // With no device pictures the result is reported at once, and every check happens in
  // `finishedGettingDeviceURLs`.
  if (gNumDeviceURLs == 0) {
    finishedGettingDeviceURLs();
    return;
  }
  // Only the first picture is requested here; each answer asks for the next, so reads happen one
  // at a time.
  requestNextDevicePicture();
}

void GLWProjectBase::requestNextDevicePicture() {
  // Reached with an empty queue only when no requests remain.
  if (pendingDevicePictures_.empty()) return;
  // Taken from the front so pictures are read in list order.
  const std::size_t index = pendingDevicePictures_.front();
  pendingDevicePictures_.erase(pendingDevicePictures_.begin());
  // The callback carries this run's number and the picture's position so the answer can be matched
  // to both.
  GLWImageUtilities::requestAssetImage(
      validatedImages_[index]->url(), false,
      platform::bindWeak(weak_from_this(), &GLWProjectBase::devicePictureAnswered, validation_, index));
}

void GLWProjectBase::imageRetrievedFromAssetLibraryWithImageAndIndex(const platform::ImagePtr& image,
                                                                     std::int64_t index) {
  // Negative or out-of-range positions and null entries are ignored.
  if (index >= 0 && static_cast<std::size_t>(index) < validatedImages_.size() && validatedImages_[index])
    validatedImages_[index]->setUiImage(image);
}

void GLWProjectBase::devicePictureAnswered(std::uint64_t generation, std::size_t index, platform::ImagePtr image) {
  if (generation != validation_) return;  // an answer to a validation started again since
  // Counted even when no picture arrived, so a failed read still moves the chain forward.
  ++gNumDeviceURLsRetrieved;
  // The shared_ptr copy keeps the picture alive through the check and release below.
  const auto picture = validatedImages_[index];
  if (image)
    imageRetrievedFromAssetLibraryWithImageAndIndex(image, static_cast<std::int64_t>(index));
  else
    platform::logWarning(kLog, "image validation: the device library did not deliver " +
                                   picture->url()->absoluteString());
  // Checked at once, then what was made for it goes, so one full picture at
  // a time is held.
  deviceVerdicts_[index] =
      GLWImageUtilities::validationErrorForImage(*picture, controller().projectSpec().get()).has_value();
  picture->setUiImage(nullptr);
  picture->setImageData(std::nullopt);
  // For example, with two device pictures the second answer makes 2 == 2 and finishes; otherwise
  // the next request goes out.
  if (gNumDeviceURLsRetrieved == gNumDeviceURLs)
    finishedGettingDeviceURLs();
  else
    requestNextDevicePicture();
}

void GLWProjectBase::finishedGettingDeviceURLs() {
  std::vector<std::shared_ptr<GLWImage>> invalid;
  // When every picture is the service's own nothing is checked, and validation succeeds.
  if (!controller().areGlimperaImagesOnly()) {
    const auto spec = controller().projectSpec();
    for (std::size_t i = 0; i < validatedImages_.size(); ++i) {
      const auto& picture = validatedImages_[i];
      if (!picture) continue;
      // Device pictures reuse their stored verdict; the rest are checked now against the same
      // detail sheet, keeping list order.
      if (auto verdict = deviceVerdicts_.find(i); verdict != deviceVerdicts_.end()) {
        if (verdict->second) invalid.push_back(picture);
      } else if (GLWImageUtilities::validationErrorForImage(*picture, spec.get())) {
        invalid.push_back(picture);
      }
    }
  }
  // The snapshot is dropped so no picture stays held after the report.
  validatedImages_.clear();
  deviceVerdicts_.clear();
  if (!invalid.empty())
    platform::logInfo(kLog, "image validation: " + std::to_string(invalid.size()) + " pictures cannot be used");
  if (!delegate_) return;
  // The local copy keeps the delegate alive during its callback even if the callback replaces
  // `delegate_`.
  auto delegate = delegate_;
  if (invalid.empty())
    delegate->imageValidationSucceeded();
  else
    delegate->imageValidationFailedWithInvalidImageList(invalid, std::nullopt);
}

// --- GLWProjectPrints ---

void GLWProjectPrints::setProductType(std::int32_t productType) {
  // The base runs first so the merchandise texts are set before the unit words.
  GLWProjectBase::setProductType(productType);
  setProductUnitsSingular(unitWord("print"));
  setProductUnitsPlural(unitWord("prints"));
  // Replaces any earlier "paperType" attribute.
  addProjectAttributeWithKey("paperType", "glossy", kGLWStringAttributeType);
}

bool GLWProjectPrints::checkContent(const std::vector<std::shared_ptr<GLWImage>>& list) {
  // `typeid` matches exactly, so subclasses and null entries fail; an empty list passes.
  for (const auto& image : list)
    if (!image || typeid(*image) != typeid(GLWImage)) return false;
  return true;
}

void GLWProjectPrints::setPhotoList(const std::vector<std::shared_ptr<GLWImage>>& list) {
  // The check runs before anything changes, so on a throw the old list and product image stay.
  if (!checkContent(list)) throw GLWException(kGLWBadArrayElement, "Array should only contain GLWImage object");
  // The first picture becomes the product image only when none is set yet.
  if (!productImage() && !list.empty()) setProductImage(list.front());
  photoList_ = list;
}

bool GLWProjectPrints::validateProject(platform::OptionalError* error) {
  // The base check runs first, so its error is filled even if the photo checks also fail; an empty
  // list fails with no error.
  const bool known = GLWProjectBase::validateProject(error);
  const bool hasPhotos = !photoList_.empty();
  const bool onlyPictures = checkContent(photoList_);
  return known && hasPhotos && onlyPictures;
}

List GLWProjectPrints::getMediaItems() const {
  List ids;
  // Order follows the photo list.
  for (const auto& image : photoList_) appendId(ids, image);
  return ids;
}

// All photos go under the detail sheet's first category.
GLWCategoryImageMapping GLWProjectPrints::getCategoryImageMapping() const { return firstCategoryMapping(getImageList()); }

// --- GLWProjectSingleImageItem ---

void GLWProjectSingleImageItem::setProductType(std::int32_t productType) {
  GLWProjectBase::setProductType(productType);
  // The attributes do not override ones already set; unlisted types add none.
  switch (productType) {
    case 4000:
      setProjectAttributIfNotSetAlready("Year Tag", "Year");
      break;
    case 4003:
    case 4004:
    case 4007:
    case 4011:
      setProjectAttributIfNotSetAlready("orientation", "landscape");
      break;
    case 4005:
    case 4015:
      setProjectAttributIfNotSetAlready("picture_orientation", "landscape");
      setProjectAttributIfNotSetAlready("framecolor", "black");
      break;
    default:
      break;
  }
}

std::vector<std::shared_ptr<GLWImage>> GLWProjectSingleImageItem::getImageList() const {
  // Without a photo the list is empty, and so is the images part of the mapping.
  if (!photo_) return {};
  return {photo_};
}

GLWCategoryImageMapping GLWProjectSingleImageItem::getCategoryImageMapping() const {
  return firstCategoryMapping(getImageList());
}

// --- GLWProjectBooks ---

GLWProjectBooks::GLWProjectBooks() { setPrintMode("duplex"); }

void GLWProjectBooks::setProductType(std::int32_t productType) {
  // "printMode" is written again from the current mode ("duplex" unless changed).
  GLWProjectBase::setProductType(productType);
  setProductUnitsSingular(unitWord("book"));
  setProductUnitsPlural(unitWord("books"));
  addProjectAttributeWithKey("cover", "CustomCover", kGLWStringAttributeType);
  addProjectAttributeWithKey("printMode", printMode_, kGLWStringAttributeType);
}

void GLWProjectBooks::setIsAutoRotationAllowed(bool) {
  // The argument is ignored; every call throws.
  throw GLWException(kGLWNotAllowed, "auto rotation not allowed for books");
}

void GLWProjectBooks::setFrontCover(std::shared_ptr<GLWImage> image) {
  frontCover_ = std::move(image);
  // The front cover becomes the product image only when none is set.
  if (!productImage()) setProductImage(frontCover_);
}

void GLWProjectBooks::setPrintMode(const std::string& mode) {
  printMode_ = mode;
  addProjectAttributeWithKey("printMode", mode, kGLWStringAttributeType);
}

bool GLWProjectBooks::validateProject(platform::OptionalError* error) {
  const bool known = GLWProjectBase::validateProject(error);
  // For example, a cover with 19 pages fails, while 20 non-null pages return the base result.
  if (!frontCover_ || insidePages_.size() < kMinimumInsidePages) return false;
  for (const auto& page : insidePages_)
    if (!page) return false;
  return known;
}

List GLWProjectBooks::getMediaItems() const {
  List ids;
  appendId(ids, frontCover_);
  // Order is front cover, inside pages, back cover.
  for (const auto& page : insidePages_) appendId(ids, page);
  appendId(ids, backCover_);
  return ids;
}

std::int32_t GLWProjectBooks::getImageCount() const {
  // Null inside pages are counted too.
  return static_cast<std::int32_t>(insidePages_.size()) + (frontCover_ ? 1 : 0) + (backCover_ ? 1 : 0);
}

std::vector<std::shared_ptr<GLWImage>> GLWProjectBooks::getImageList() const {
  std::vector<std::shared_ptr<GLWImage>> images;
  if (frontCover_) images.push_back(frontCover_);
  images.insert(images.end(), insidePages_.begin(), insidePages_.end());
  if (backCover_) images.push_back(backCover_);
  return images;
}

GLWCategoryImageMapping GLWProjectBooks::getCategoryImageMapping() const {
  GLWCategoryImageMapping mapping;
  const auto& spec = controller().projectSpec();
  if (!spec || !spec->surfaceCategories) return mapping;
  for (const auto& category : *spec->surfaceCategories) {
    if (!category || !category->categoryName) continue;
    // Only categories named exactly "cover" or "inside page" are mapped; the back cover never is,
    // and "cover" appears only with a front cover.
    if (*category->categoryName == "cover" && frontCover_)
      mapping["cover"] = GLWCategoryImages{true, {frontCover_}};
    else if (*category->categoryName == "inside page")
      mapping["inside page"] = GLWCategoryImages{false, insidePages_};
  }
  return mapping;
}

// --- GLWProjectCard ---

GLWProjectCard::GLWProjectCard() { setOrientation(std::string("landscape")); }

void GLWProjectCard::initWithProductId(std::int64_t productId) {
  GLWProjectBase::initWithProductId(productId);
  // After `create` the orientation is "landscape", whatever `setProductType` saw.
  setOrientation(std::string("landscape"));
}

void GLWProjectCard::setProductType(std::int32_t productType) {
  GLWProjectBase::setProductType(productType);
  setProductUnitsSingular(unitWord("card"));
  setProductUnitsPlural(unitWord("cards"));
  // The attribute is added only when an orientation is set.
  if (orientation_) addProjectAttributeWithKey("orientation", *orientation_, kGLWStringAttributeType);
  addProjectAttributeWithKey("paperType", "glossy", kGLWStringAttributeType);
}

void GLWProjectCard::setFront(std::shared_ptr<GLWImage> image) {
  front_ = std::move(image);
  if (!productImage()) setProductImage(front_);
}

void GLWProjectCard::setOrientation(std::optional<std::string> orientation) {
  orientation_ = std::move(orientation);
  // Setting no orientation leaves any earlier "orientation" attribute in place.
  if (orientation_) addProjectAttributeWithKey("orientation", *orientation_, kGLWStringAttributeType);
}

bool GLWProjectCard::validateProject(platform::OptionalError* error) {
  const bool known = GLWProjectBase::validateProject(error);
  // An unset orientation compares unequal, and the comparison is case-sensitive.
  const bool orientationKnown = orientation_ == "landscape" || orientation_ == "portrait";
  return known && front_ != nullptr && orientationKnown;
}

List GLWProjectCard::getMediaItems() const {
  List items;
  for (const auto* face : {&front_, &inside1_, &inside2_, &back_})
    if (*face && (*face)->hasGlimperaId()) items.push_back(Value::object(*face));
  return items;
}

// Counts the non-null faces.
std::int32_t GLWProjectCard::getImageCount() const { return static_cast<std::int32_t>(getImageList().size()); }

std::vector<std::shared_ptr<GLWImage>> GLWProjectCard::getImageList() const {
  std::vector<std::shared_ptr<GLWImage>> images;
  for (const auto* face : {&front_, &inside1_, &inside2_, &back_})
    if (*face) images.push_back(*face);
  return images;
}

GLWCategoryImageMapping GLWProjectCard::getCategoryImageMapping() const { return firstCategoryMapping(getImageList()); }

// --- GLWProjectServerProject ---

namespace {
std::uint64_t firstCategorySurfaces(const std::shared_ptr<GLWProject>& project) {
  // Returns 0 when there is no project, no categories, or the first category lacks surfaces.
  if (!project || !project->surfaceCategories || project->surfaceCategories->empty()) return 0;
  const auto& first = project->surfaceCategories->front();
  return first && first->surfaces ? first->surfaces->size() : 0;
}
}  // namespace

// Runs this class's own `setProductType`, after the base constructor has zeroed the counters.
GLWProjectServerProject::GLWProjectServerProject() { setProductType(3000); }

void GLWProjectServerProject::setProductType(std::int32_t productType) {
  GLWProjectBase::setProductType(productType);
  setProductUnitsSingular(unitWord("item"));
  setProductUnitsPlural(unitWord("items"));
}

std::int64_t GLWProjectServerProject::getMrchId() const {
  const std::int64_t id = GLWProjectBase::getMrchId();
  if (id != -1) return id;
  const auto& held = controller().serverProject();
  // The controller's server project is used only when the catalogue gives -1 and its leading id is
  // positive.
  if (held && held->leadingMrchId > 0) return held->leadingMrchId;
  return id;
}

std::uint64_t GLWProjectServerProject::getMediaItemCount() const {
  const auto& current = controller().project();
  // Returns 0 unless this project holds a server project and the controller's current project has
  // a server project id.
  if (!serverProject() || !current || !current->serverProjectId()) return 0;
  return firstCategorySurfaces(serverProject());
}

std::int32_t GLWProjectServerProject::getImageCount() const {
  // Unlike `getMediaItemCount`, this ignores the controller's current project.
  return static_cast<std::int32_t>(firstCategorySurfaces(serverProject()));
}

// --- GLWSinglePhotoProduct ---

GLWSinglePhotoProduct::GLWSinglePhotoProduct(std::int64_t productType) : type_(productType) {
  struct Row {
    std::int64_t type, mrchId;
    const char* name;
    const char* category;
  };
  static constexpr Row kRows[] = {
      {1, 1000, "4x6 Print", "4x6 print"},
      {2, 1001, "5x7 Print", "5x7 print"},
      {3, 70583, "4x4 Print", "4x4 print"},
      {1000, 16356, "5x7 flat card", "5x7 flat card"},
      {2000, 70568, "5x7 book", nullptr},
  };
  // The first row whose type matches supplies the id, the name and, when present, the category.
  for (const auto& row : kRows) {
    if (row.type != productType) continue;
    mrchId_ = row.mrchId;
    projectName_ = row.name;
    // A row with no category leaves the optional empty.
    if (row.category) surfaceCategoryName_ = row.category;
    return;
  }
  // Any other type throws, and no object is built.
  throw GLWException("GLWException", platform::stringWithFormat("Unknown productType: %lld",
                                                                static_cast<long long>(productType)));
}
