// GLWUIUtils: the print screens' locale helpers that the kit's controller
// uses: the website for the device's country, the country code of the
// current website, and the device's locale. (The screens' layout helpers
// join them here later.)
//
// Threads: main thread. Failure: none.
#pragma once

#include <string>

class GLWUIUtils {
 public:
  // "glimpera_" and the device's country code in lower case for a country
  // the kit knows (CN, JP, US, UK, CH, SG, PT, AT, NO, NZ, NL, IT, IE, IN,
  // AU, BE, CA, DK, DE, ES, FR), else "glimpera_us".
  static std::string getWebsiteFromUserLocale();
  // The part of the controller's website after "_" ("cn"), else the device
  // locale's country code, else "US".
  static std::string getCountryCode();
  // The device's locale identifier ("zh_Hans_CN").
  static std::string userLocale();
};
