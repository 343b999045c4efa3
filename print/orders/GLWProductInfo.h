// The print kit's product catalogue: GLWProductInfo, one product of the
// print service (merchandise id, the kit's product id, display texts,
// delivery option, countries, category), and GLWProductInfoUtil, the list of
// them read from the bundle's "ProductList.plist" (the resource folder
// "print") plus the products hosts describe at run time.
//
// - The file: a dictionary whose "GLWProducts" list holds one dictionary per
//   product ("mrchId", "soldInSetsOf", "deliveryOption", "sdkProductId",
//   "sdkProductName", "sdkCategory", "countries", "displayName",
//   "displayNamePlural", "displaySize"); a missing number reads as 0, a
//   missing text as none. "mrchId" may be a number or a decimal integer
//   written as text; a row whose "mrchId" is anything else (a text that is
//   no whole number, a list ...) is left out with a log line, so its product
//   is not found (its projects resolve to merchandise id -1). A name that
//   does not split at "." into exactly two parts, or that names no resource,
//   reads nothing and leaves the list as it was.
// - Display texts: "<sdkProductName>_NAME", "_NAME_PLURAL" and "_SIZE" in
//   the kit's table "Localizable_glwlib" of the controller's language bundle;
//   the file's value when the table has no translation.
// - `getProductInfo`: the first product of the id whose delivery option
//   matches ("mailForMe" → "M4M", "mailOrder" → "MO", ignoring case; a
//   product without an option matches both; another method does not filter)
//   and whose countries hold the code ignoring case, or hold "ALL" exactly.
// - `addProductInfoFromProject`: a host-described product (the project's
//   `productInfo`) joins the list under the controller's next product id
//   (10000 up), named "GLW_PRODUCT_NUMBER_<id>"; its merchandise item must be
//   in the controller's application info, else error 14 of the kit's domain
//   (no user info) and nothing changes. A merchandise id already listed
//   gives the project that product's id.
//
// Threads: main thread (it reads the controller). Ownership: the controller
// owns the one catalogue (`GLWWidgetController::productInfoUtil`); products
// are shared. Failure: lookups answer none; no throw for bad input.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"

struct GLWProjectBase;

inline constexpr const char* kGLWProductListFile = "ProductList.plist";
inline constexpr std::int64_t kGLWErrorNoMerchandiseInfo = 14;

class GLWProductInfo {
 public:
  std::int64_t mrchId = 0;
  std::optional<std::string> displayName;
  std::optional<std::string> displayNamePlural;
  std::optional<std::string> displaySize;
  std::optional<std::string> deliveryOption;  // "MO", "M4M" or none
  std::int64_t soldInSetsOf = 0;
  std::optional<std::vector<std::string>> countries;
  std::optional<std::string> sdkCategory;  // "prints", "card", "book", "singleImageItem", "serverProject"
  std::optional<std::string> sdkProductName;
  std::int64_t sdkProductId = 0;

  // One dictionary of the file, display texts localised; nullptr (logged)
  // for a row whose "mrchId" is no number.
  static std::shared_ptr<GLWProductInfo> projectInfoFromJSON(const platform::Value& json);
  // The translation of `key`, or `defaultValue` when the table has none.
  static std::optional<std::string> localizeLookup(const std::string& key, const std::string& comment,
                                                   const std::optional<std::string>& defaultValue);
};

class GLWProductInfoUtil {
 public:
  GLWProductInfoUtil() = default;
  // Reads `fileName` (see above).
  explicit GLWProductInfoUtil(const std::optional<std::string>& fileName);

  // Replaces the list with the file's products and answers a copy; none when
  // nothing was read. The error slot is never filled.
  std::optional<std::vector<std::shared_ptr<GLWProductInfo>>> readProductListFile(
      const std::optional<std::string>& fileName, platform::OptionalError* errro = nullptr);

  std::shared_ptr<GLWProductInfo> getProductInfoWithMrchId(std::int64_t mrchId) const;
  std::vector<std::shared_ptr<GLWProductInfo>> getProductInfoWithSDKProductId(std::int64_t productId) const;
  std::shared_ptr<GLWProductInfo> getProductInfo(std::int64_t productId,
                                                 const std::optional<std::string>& deliveryMethod,
                                                 const std::string& country) const;
  static bool arrayContainsCaseInsensativeString(const std::vector<std::string>& array, const std::string& text);
  bool productHasM4M(std::int64_t productId) const;
  // The product of the merchandise id of the controller's current project.
  std::shared_ptr<GLWProductInfo> getCurrentProductInfo() const;
  // Adds the project's host-described product (see above); false with
  // error 14 when its merchandise item is unknown.
  bool addProductInfoFromProject(GLWProjectBase& project, platform::OptionalError* error = nullptr);

  const std::vector<std::shared_ptr<GLWProductInfo>>& list() const { return list_; }

 private:
  std::vector<std::shared_ptr<GLWProductInfo>> list_;
};
