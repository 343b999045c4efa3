// GLWUIUtils: the locale, country, state and text answers of the kit.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/core/value.h"
#include "platform/text/date_format.h"
#include "platform/text/locale.h"
#include "platform/text/number_format.h"
#include "platform/text/percent_encoding.h"
#include "platform/text/resources.h"
#include "platform/text/url.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "platform/ui/label.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Utilities/GLWUIUtils.h"

namespace {

// Each byte is passed to tolower as unsigned char, so bytes above 127 (for example in UTF-8 text)
// are valid arguments rather than negative values.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The text between the first "_" and the next one (or the end); nothing
// without a "_".
std::optional<std::string> secondPart(const std::string& text) {
  // Worked examples: "zh_Hans_CN" gives "Hans", "glimpera_cn" gives "cn", "en" gives nothing, and
  // "glimpera_" gives an empty string rather than nothing.
  const auto first = text.find('_');
  if (first == std::string::npos) return std::nullopt;
  const auto next = text.find('_', first + 1);
  return text.substr(first + 1, next == std::string::npos ? std::string::npos : next - first - 1);
}

// Both list builders use this, so every row in a list is a dictionary with the same two keys.
platform::Value record(const char* firstKey, const char* first, const char* secondKey, const char* second) {
  platform::Dict dict;
  dict[firstKey] = platform::Value(first);
  dict[secondKey] = platform::Value(second);
  return platform::Value(std::move(dict));
}

// The getters pass title and description through text(), so these entries are lookup keys for the
// kit's strings table rather than final display text.
struct ShippingTexts {
  const char* code;
  const char* title;
  const char* description;
};

constexpr ShippingTexts kShipping[] = {
    {"UFC", "STANDARD", "5-7 business days after the order is ready"},
    {"ASD", "2 DAY", "2 business days after the order ready"},
    {"AOE", "OVERNIGHT", "Same business day after the order is ready"},
    {"UIN", "INTERNATIONAL", "Use international shipping"},
    {"CDN", "CANADA", "Send to Canada"},
    {"FFC", "FEDERAL EXPRESS", "Send Overnight with Federal Express"},
};
constexpr ShippingTexts kUnavailable = {"", "UNAVAILABLE", "We are unable to ship to this address."};

// The search is linear and compares codes exactly and case-sensitively, so "ufc" misses "UFC". Any
// code not in the table, including "", yields kUnavailable, so a caller always gets a title and a
// description.
const ShippingTexts& shippingTexts(const std::string& code) {
  for (const auto& texts : kShipping)
    if (code == texts.code) return texts;
  return kUnavailable;
}

// Drops the last UTF-8 character of the text.
void popCharacter(std::string& text) {
  // UTF-8 continuation bytes have the form 10xxxxxx. The loop pops them and stops after popping
  // the first byte that is not one (a lead or ASCII byte), so one call removes one whole
  // character. For example, a two-byte character takes two pops and then the loop breaks.
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.back());
    text.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

bool present(const std::optional<std::string>& text) { return text.has_value(); }

// Street lines and a closing line, laid out and trimmed for the label.
std::string layoutAddress(const std::optional<std::string>& street1, const std::optional<std::string>& street2,
                          const std::optional<std::string>& street3, const std::optional<std::string>& closing,
                          int maxLines, const platform::Label& label) {
  std::vector<std::string> lines;
  std::string current;
  // count is the number of street lines used so far. It starts at 1 only when street1 is present.
  int count = 0;
  if (present(street1)) {
    current = *street1;
    count = 1;
  }
  if (present(street2)) {
    if (count < maxLines - 1) {
      lines.push_back(current);
      current = *street2;
    } else {
      current += ", " + *street2;
    }
    ++count;
  }
  // count is not incremented after street3, because nothing reads it after this point.
  if (present(street3)) {
    if (count < maxLines - 1) {
      lines.push_back(current);
      current = *street3;
    } else {
      current += ", " + *street3;
    }
  }
  // With a single line, the closing is appended to the street line only when street1 is present.
  // In every other case the closing gets a line of its own.
  if (maxLines == 1 && present(street1) && closing) {
    current += ", " + *closing;
    lines.push_back(current);
  } else {
    // current is pushed even when it is empty. A store address with only a state therefore lays
    // out as "\nCA".
    lines.push_back(current);
    if (closing) lines.push_back(*closing);
  }
  std::string out;
  // This removes 10 points of margin from the label width. trimStringToSize then removes 20 more,
  // so each line must fit in the frame width minus 30.
  const double width = label.frame().size.width - 10;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\n";
    // Each line is trimmed on its own. Only the part after a line's last newline is ever
    // shortened.
    out += GLWUIUtils::trimStringToSize(lines[i], label.font(), width);
  }
  return out;
}

// Joins a closing part: "a" + sep + "b", or the part alone.
void joinPart(std::optional<std::string>& line, const std::optional<std::string>& part, const char* separator) {
  if (!part) return;
  // Worked example: "Shenzhen" with province "Guangdong" and separator ", " gives "Shenzhen,
  // Guangdong". Adding postal code "518000" with " " then gives "Shenzhen, Guangdong 518000". When
  // the line is still empty, the part starts it with no separator.
  line = line ? *line + separator + *part : *part;
}

}  // namespace

// localizeCurrency formats in this kit-level locale, not the device locale. It is "en_US" whenever
// the controller's locale is empty.
std::string GLWUIUtils::getLocale() {
  const std::string& locale = GLWWidgetController::sharedController().globalLocale();
  return locale.empty() ? "en_US" : locale;
}

std::string GLWUIUtils::userLocale() { return platform::Locale::currentIdentifier(); }

// This gives the current locale's country, named in that locale's own language. It falls back to
// "United States" when there is no identifier or no display name.
std::string GLWUIUtils::getCountryName() {
  const std::string identifier = platform::Locale::currentIdentifier();
  if (identifier.empty()) return "United States";
  return platform::countryDisplayName(identifier, identifier).value_or("United States");
}

// The website's suffix wins and is returned as written, so "glimpera_cn" gives "cn". A website
// with no "_", or an empty suffix, falls through to the device region and then to "US".
std::string GLWUIUtils::getCountryCode() {
  if (auto code = secondPart(GLWWidgetController::sharedController().globalWebsite()); code && !code->empty())
    return *code;
  const std::string country = platform::Locale::countryCode();
  return country.empty() ? "US" : country;
}

std::string GLWUIUtils::getWebsiteFromUserLocale() {
  // Traces: "fr_FR" gives "FR", which is in the dictionary, so the result is "glimpera_fr".
  // "en_GB" misses because the dictionary uses "UK". "zh_Hans_CN" yields "Hans", which misses.
  // "en" has no second part.
  if (auto code = secondPart(platform::Locale::currentIdentifier())) {
    const auto countries = countryDictionary();
    if (countries.count(upper(*code))) return "glimpera_" + lower(*code);
  }
  return "glimpera_us";
}

bool GLWUIUtils::isShippingCountryDomestic(const std::optional<std::string>& countryCode, bool isTemp) {
  // A temporary address counts as domestic before the code is even looked at. Without that flag,
  // an absent code is never domestic.
  if (isTemp) return true;
  if (!countryCode) return false;
  std::string code = lower(*countryCode);
  // Website suffixes and the country tables use "uk", so "gb" is renamed before comparing. Both
  // sides are lowercased, which makes the comparison case-insensitive.
  if (code == "gb") code = "uk";
  return lower(getCountryCode()) == code;
}

// Keys are upper-case codes with one name each. getWebsiteFromUserLocale checks membership here,
// so a country absent from this map always falls back to "glimpera_us".
std::map<std::string, std::string> GLWUIUtils::countryDictionary() {
  return {{"CN", "China"},       {"JP", "Japan"},         {"US", "United States"}, {"UK", "United Kingdom"},
          {"CH", "Schweiz"},     {"SG", "Singapore"},     {"PT", "Portugal"},      {"AT", "Osterreich"},
          {"NO", "Norge"},       {"NZ", "New Zealand"},   {"NL", "Nederland"},     {"IT", "Italia"},
          {"IE", "Ireland"},     {"IN", "India"},         {"AU", "Australia"},     {"BE", "Belgique"},
          {"CA", "Canada"},      {"DK", "Danmark"},       {"DE", "Deutschland"},   {"ES", "Espana"},
          {"FR", "France"}};
}

platform::List GLWUIUtils::listOfCountries() {
  // Rows appear in display order. BE and CH each appear twice, under two language names, so the
  // list has 23 rows but only 21 distinct codes.
  static const char* const kCountries[][2] = {
      {"AU", "Australia"}, {"BE", "Belgie"},    {"BE", "Belgique"},    {"CA", "Canada"},
      {"DK", "Danmark"},   {"DE", "Deutschland"}, {"ES", "Espana"},    {"FR", "France"},
      {"IN", "India"},     {"IE", "Ireland"},   {"IT", "Italia"},      {"NL", "Nederland"},
      {"NZ", "New Zealand"}, {"NO", "Norge"},   {"AT", "Osterreich"},  {"PT", "Portugal"},
      {"SG", "Singapore"}, {"CH", "Schweiz"},   {"CH", "Suisse"},      {"UK", "United Kingdom"},
      {"US", "United States"}, {"JP", "Japan"}, {"CN", "China"}};
  platform::List list;
  for (const auto& c : kCountries) list.push_back(record("countryCode", c[0], "countryName", c[1]));
  return list;
}

platform::List GLWUIUtils::listOfStates(const std::optional<std::string>& countryCode) {
  static const char* const kAustralia[][2] = {
      {"NSW", "New South Wales"}, {"QLD", "Queensland"},        {"SA", "South Australia"},
      {"TAS", "Tasmania"},        {"VIC", "Victoria"},          {"WA", "Western Australia"},
      {"ACT", "Australian Capital Territory"}, {"NT", "Northern Territory"}};
  static const char* const kUnitedStates[][2] = {
      {"AA", "Armed Forces Americas"}, {"AE", "Armed Forces Europe"}, {"AP", "Armed Forces Pacific"},
      {"AL", "Alabama"},        {"AK", "Alaska"},        {"AZ", "Arizona"},       {"AR", "Arkansas"},
      {"CA", "California"},     {"CO", "Colorado"},      {"CT", "Connecticut"},   {"DE", "Delaware"},
      {"DC", "District of Columbia"}, {"FL", "Florida"}, {"GA", "Georgia"},       {"HI", "Hawaii"},
      {"ID", "Idaho"},          {"IL", "Illinois"},      {"IN", "Indiana"},       {"IA", "Iowa"},
      {"KS", "Kansas"},         {"KY", "Kentucky"},      {"LA", "Louisiana"},     {"ME", "Maine"},
      {"MD", "Maryland"},       {"MA", "Massachusetts"}, {"MI", "Michigan"},      {"MN", "Minnesota"},
      {"MS", "Mississippi"},    {"MO", "Missouri"},      {"MT", "Montana"},       {"NE", "Nebraska"},
      {"NV", "Nevada"},         {"NH", "New Hampshire"}, {"NJ", "New Jersey"},    {"NM", "New Mexico"},
      {"NY", "New York"},       {"NC", "North Carolina"}, {"ND", "North Dakota"}, {"OH", "Ohio"},
      {"OK", "Oklahoma"},       {"OR", "Oregon"},        {"PA", "Pennsylvania"},  {"RI", "Rhode Island"},
      {"SC", "South Carolina"}, {"SD", "South Dakota"},  {"TN", "Tennessee"},     {"TX", "Texas"},
      {"UT", "Utah"},           {"VT", "Vermont"},       {"VA", "Virginia"},      {"WA", "Washington"},
      {"WV", "West Virginia"},  {"WI", "Wisconsin"},     {"WY", "Wyoming"}};
  platform::List list;
  // Only "au" in any letter case selects Australia. Every other code, including an absent one,
  // yields the 54 United States rows: three armed forces entries, 50 states and the district.
  if (countryCode && lower(*countryCode) == "au") {
    for (const auto& s : kAustralia) list.push_back(record("stateName", s[1], "stateCode", s[0]));
  } else {
    for (const auto& s : kUnitedStates) list.push_back(record("stateName", s[1], "stateCode", s[0]));
  }
  return list;
}

std::string GLWUIUtils::getShippingTitleTextFromCode(const std::string& code) {
  // Unknown codes resolve to the "UNAVAILABLE" title through shippingTexts.
  return text(shippingTexts(code).title);
}

std::string GLWUIUtils::getShippingDescriptionTextFromCode(const std::string& code) {
  return text(shippingTexts(code).description);
}

std::string GLWUIUtils::localizeCurrency(float amount) { return platform::formatCurrency(amount, getLocale()); }

std::string GLWUIUtils::localizeCurrency(const std::string& amount) {
  // strtof reads a leading number and yields 0 when there is none, so text that is not a number
  // formats as zero.
  return localizeCurrency(std::strtof(amount.c_str(), nullptr));
}

// There are three outcomes. It returns nothing when the language has no strings file or the file
// cannot be read. It returns the key itself when the table lacks the key. Otherwise it returns the
// translation.
std::optional<std::string> GLWUIUtils::translateKey(const std::string& key, const std::string& languageCode) {
  auto path = platform::Resources::pathForResource(kGLWStringsTable, "strings", languageCode);
  if (!path) return std::nullopt;
  auto table = platform::Resources::stringsTableAtPath(*path);
  if (!table) return std::nullopt;
  auto found = table->find(key);
  return found == table->end() ? key : found->second;
}

std::string GLWUIUtils::trimStringToSize(const std::string& text, const platform::Font& font, double maxSize) {
  // The 20-point reserve is subtracted here, inside the function, so callers pass the full width.
  const double limit = maxSize - 20;
  const auto lastBreak = text.find_last_of('\n');
  // Everything up to and including the last newline is kept verbatim. Only the final line is
  // measured.
  const std::string front = lastBreak == std::string::npos ? "" : text.substr(0, lastBreak + 1);
  std::string last = lastBreak == std::string::npos ? text : text.substr(lastBreak + 1);
  // The width is re-measured after each character is removed until the text fits or is empty. The
  // "..." is added after the check and is not measured. Example: "abc" with maxSize 10 gives a
  // limit of -10, nothing ever fits, and the result is "...".
  if (platform::sizeWithFont(last, font).width > limit) {
    while (!last.empty() && platform::sizeWithFont(last, font).width > limit) popCharacter(last);
    last += "...";
  }
  return front + last;
}

std::string GLWUIUtils::formatAddressString(const GLWAddressBookAddress& address, int maxLines,
                                            const platform::Label& label) {
  // A maxLines of zero or less returns an empty string before any layout.
  if (maxLines <= 0) return "";
  std::optional<std::string> closing = address.city;
  joinPart(closing, address.province, ", ");
  joinPart(closing, address.postalCode, " ");
  if (address.country) joinPart(closing, text("China"), ", ");
  std::optional<std::string> street3 = address.street3;
  // Semicolons in street3 become commas, so "Room 3;East" shows as "Room 3,East".
  if (street3) std::replace(street3->begin(), street3->end(), ';', ',');
  return layoutAddress(address.street1, address.street2, street3, closing, maxLines, label);
}

std::string GLWUIUtils::formatAddressString(const GLWStoreAddress& address, int maxLines,
                                            const platform::Label& label) {
  // Store addresses add no country part, and their third line is used unchanged.
  if (maxLines <= 0) return "";
  std::optional<std::string> closing = address.city;
  joinPart(closing, address.state, ", ");
  joinPart(closing, address.zipCode, " ");
  return layoutAddress(address.line1, address.line2, address.line3, closing, maxLines, label);
}

std::string GLWUIUtils::prettifyPhoneNumber(const std::optional<std::string>& phone) {
  if (!phone || phone->empty()) return "";
  auto auth = GLWWidgetController::sharedController().auth();
  // Reformatting applies only when the auth cobrand is "glimpera". Otherwise, or with no auth, the
  // text is returned as given.
  if (!auth || auth->cobrand() != "glimpera") return *phone;
  std::string d;
  for (unsigned char c : *phone)
    if (std::isdigit(c)) d.push_back(static_cast<char>(c));
  // Only digits are counted. "1 (415) 555-2671" has 11 digits with a leading 1, giving "+1(415)
  // 555-2671". "415.555.2671" has 10, giving "(415) 555-2671". Any other count returns the
  // original text, not the digits.
  if (d.size() == 7) return d.substr(0, 3) + "-" + d.substr(3);
  if (d.size() == 10) return "(" + d.substr(0, 3) + ") " + d.substr(3, 3) + "-" + d.substr(6);
  if (d.size() == 11 && d[0] == '1') return "+1(" + d.substr(1, 3) + ") " + d.substr(4, 3) + "-" + d.substr(7);
  return *phone;
}

std::string GLWUIUtils::telephoneAddress(const std::string& phone) {
  static const platform::PercentEscapeSet kKept("0123456789-+()");
  return "tel://" + platform::percentEscape(phone, kKept);
}

namespace {
std::string mapSearch(const std::string& location, const std::string& label) {
  // The location and the label are escaped separately with the query-value set, then joined by a
  // literal "+(" ... ")". A label containing parentheses or "&" therefore stays inside the q
  // value.
  const auto& set = platform::PercentEscapeSet::queryValue();
  return "https://maps.google.com/maps?q=" + platform::percentEscape(location, set) + "+(" +
         platform::percentEscape(label, set) + ")";
}
}  // namespace

std::string GLWUIUtils::mapAddress(double latitude, double longitude, const std::string& label) {
  char location[64];
  // The signed six-decimal format always prints a sign, for example "+22.500000,-114.000000".
  std::snprintf(location, sizeof location, "%+.6f,%+.6f", latitude, longitude);
  return mapSearch(location, label);
}

std::string GLWUIUtils::mapAddress(const std::string& address, const std::string& label) {
  return mapSearch(address, label);
}

void GLWUIUtils::openExternalPhoneNumber(const std::string& phone) {
  // If the address does not parse as a URL, nothing is opened and no error is reported. The two
  // map openers below behave the same way.
  if (auto url = platform::URL::parse(telephoneAddress(phone))) platform::Application::shared().openURL(*url);
}

void GLWUIUtils::openExternalMapAtLatitude(double latitude, double longitude, const std::string& label) {
  if (auto url = platform::URL::parse(mapAddress(latitude, longitude, label)))
    platform::Application::shared().openURL(*url);
}

void GLWUIUtils::openExternalMapAtAddress(const std::string& address, const std::string& label) {
  if (auto url = platform::URL::parse(mapAddress(address, label))) platform::Application::shared().openURL(*url);
}

std::string GLWUIUtils::distanceStringInMilesFrom(double metres) {
  // Writing the test as !(metres > 0) makes NaN, zero and negative distances all return "".
  if (!(metres > 0)) return "";
  char text[64];
  // An international mile is 1609.344 metres. For example, 4023.36 metres prints as "2.50mi".
  std::snprintf(text, sizeof text, "%.2fmi", metres / 1609.344);
  return text;
}

std::string GLWUIUtils::localizePickupTime(const std::string& text) {
  const std::string locale = platform::Locale::currentIdentifier();
  // The input must use the fixed 12-hour "hh:mm a MMM dd" pattern, read in the device locale. Text
  // that does not parse returns "".
  auto date = platform::DateFormatter("hh:mm a MMM dd", locale).dateFromString(text);
  if (!date) return "";
  // Only the month-day part follows the locale's preferred order. The time part keeps the fixed
  // form, and "MMM dd" is used when the locale gives no pattern.
  const std::string pattern = "hh:mm a " + platform::dateFormatFromTemplate("MMMdd", locale).value_or("MMM dd");
  return platform::DateFormatter(pattern, locale).stringFromDate(*date);
}

std::string GLWUIUtils::pickupTimeString(const GLWRetailStore& store, bool estimated) {
  std::string time = store.pickupTime.value_or("");
  // Everything from the first comma on is dropped, so "5:00 PM, Tuesday" becomes "5:00 PM". A
  // missing pickup time leaves only the prefix.
  if (const auto comma = time.find(','); comma != std::string::npos) time.resize(comma);
  return text(estimated ? "Estimated pickup time: " : "Pickup: ") + time;
}

std::string GLWUIUtils::formatStoreHours(const GLWRetailStore& store) {
  std::string out;
  // At most the first three entries are joined, with CRLF between them. Later entries are dropped.
  for (std::size_t i = 0; i < store.storeHours.size() && i < 3; ++i) {
    if (i) out += "\r\n";
    out += store.storeHours[i];
  }
  return out;
}
