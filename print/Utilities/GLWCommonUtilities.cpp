/*
 * Four helpers for the print kit. `uploadImagesToProjectWithDelegate` sets up the shared upload
 * manager from the widget controller, then either reports success at once or starts the upload.
 * `isPhoneNumberValid` asks the platform detector, using the kit's country as the default region.
 * `marshalAddress` copies a checkout address field by field into a new contact record.
 * `generateMD5` returns the hexadecimal text of the MD5 digest of its input.
 */
#include "print/Utilities/GLWCommonUtilities.h"

#include <algorithm>
#include <cctype>

#include "platform/text/phone_number_detector.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/GLWWidgetController.h"
#include "service/Utils/DigestAdditions.h"

void GLWCommonUtilities::uploadImagesToProjectWithDelegate(std::shared_ptr<GLWUploadManagerDelegate> delegate) {
  auto& controller = GLWWidgetController::sharedController();
  // Status 2 returns before the manager is touched, so its authentication, surface spec and
  // delegate stay as they were.
  if (controller.uploadStatus() == 2) return;
  auto manager = GLWUploadManager::sharedUploadMgr();
  manager->setAuth(controller.auth());
  const auto& spec = controller.projectSpec();
  manager->setSurfaceSpec(spec ? spec->firstSurfaceCategory() : nullptr);
  manager->setDelegate(delegate);
  const auto& project = controller.project();
  // A missing project skips this test and goes on to start the upload. The image count is cast to
  // unsigned 64-bit so it can be compared with the media item count.
  if (project && static_cast<std::uint64_t>(project->getImageCount()) == project->getMediaItemCount()) {
    if (manager->delegate()) manager->delegate()->imageUploadsSuccessful();
    return;
  }
  // The status becomes 1 before `startUpload`, so it is already set when the manager begins.
  controller.setUploadStatus(1);
  manager->startUpload();
}

bool GLWCommonUtilities::isPhoneNumberValid(std::string_view text) {
  // Numbers without a country prefix are the kit's country's.
  std::string region = GLWUIUtils::getCountryCode();
  // Upper-casing lets a lower-case country code from `getCountryCode` serve as the region, so "cn"
  // becomes "CN".
  std::transform(region.begin(), region.end(), region.begin(), [](unsigned char c) { return std::toupper(c); });
  // The match must be exactly one: empty text (zero matches) fails, and so does text holding two
  // numbers.
  return platform::PhoneNumberDetector::matches(text, region).size() == 1;
}

std::shared_ptr<GLWAddressBook> GLWCommonUtilities::marshalAddress(const std::shared_ptr<GLWAddress>& address) {
  // A null address gives a null contact; any other address gives a new contact and a new address
  // record every call.
  if (!address) return nullptr;
  auto contact = std::make_shared<GLWAddressBook>();
  auto place = std::make_shared<GLWAddressBookAddress>();
  contact->firstName = address->fName;
  contact->lastName = address->lName;
  place->street1 = address->street1;
  place->street2 = address->street2;
  place->street3 = address->street3;
  place->city = address->city;
  place->province = address->province;
  place->country = address->country;
  place->postalCode = address->postalCode;
  contact->address = place;
  return contact;
}

std::string GLWCommonUtilities::generateMD5(std::string_view text) { return hexDescription(md5Hash(text)); }
