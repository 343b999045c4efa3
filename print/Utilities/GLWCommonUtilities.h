// GLWCommonUtilities: the print kit's small helpers: starting the image
// upload of the order's project, the phone-number check, a checkout address
// as a contact, and MD5 digests as lower-case hexadecimal text.
//
// - `uploadImagesToProjectWithDelegate`: nothing once the uploads succeeded
//   (upload status 2); otherwise the shared upload manager gets the user's
//   authentication, the first surface category and the delegate, and either
//   tells the delegate at once that the uploads succeeded (every image is at
//   the service already) or starts (upload status 1).
// - `isPhoneNumberValid`: the text holds exactly one valid phone number
//   (platform/text/phone_number_detector.h), numbers without a country
//   prefix read as numbers of the kit's country (GLWUIUtils::getCountryCode).
//
// Threads: main thread. Failure: none.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "print/orders/GLWProject.h"
#include "print/recipients/GLWAddress.h"

class GLWCommonUtilities {
 public:
  void uploadImagesToProjectWithDelegate(std::shared_ptr<GLWUploadManagerDelegate> delegate);
  static bool isPhoneNumberValid(std::string_view text);
  static std::shared_ptr<GLWAddressBook> marshalAddress(const std::shared_ptr<GLWAddress>& address);
  static std::string generateMD5(std::string_view text);
};
