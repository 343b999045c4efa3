/*
 * Reads the bundled province and city list with a streaming XML reader, and drives a picker in one
 * of five modes: 0 chooses an expiry month and year, 4 an issue month and year, 1 a province from
 * that list (held as a state), 2 a city of one named province, and 3 a country. `create` makes the
 * picker its own data source and delegate, then `setUp` fills the lists for the mode and selects
 * the first rows. Each row choice, by touch or through the `set…` calls that run
 * `pickerViewDidSelectRow`, updates the stored selection and tells the picker's delegate. The two
 * date modes share file-wide year and month bounds, so setting up a newer picker changes what
 * older ones list.
 */
#include "print/Utilities/GLWBillingPickerView.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/core/log.h"
#include "platform/text/date_format.h"
#include "platform/text/resources.h"
#include "platform/ui/label.h"
#include "print/Utilities/GLWUIUtils.h"

namespace {

constexpr platform::LogCategory kLog{"print-kit"};

// Shared by every picker of modes 0 and 4.
int gCurrentYear = 0;
// Written by each date picker's setUp. gCurrentYear and gCurrentMonth mark the earliest month that
// mode 0 lists for that year, and mode 4 writes the same two values.
int gCurrentMonth = 0;
int gMinYear = 0;
int gMaxYear = 0;
int gIssueMinYear = 0;
int gIssueMaxYear = 0;

// Zero-pads to at least two digits: 5 becomes "05", and 12 stays "12".
std::string twoDigits(long number) {
  char text[24];
  std::snprintf(text, sizeof text, "%02ld", number);
  return text;
}

// Empty when the record's value under the key is not text, so a malformed row shows a blank name.
std::string nameOf(const platform::Value& record, const char* key = "name") {
  const platform::Value& value = record[key];
  return value.isText() ? value.text() : std::string();
}

// Returns none for a row out of range or a row that is not a dictionary, so an empty list leaves
// no selection.
std::optional<platform::Dict> dictAt(const platform::List& list, long row) {
  if (row < 0 || row >= static_cast<long>(list.size()) || !list[row].isDict()) return std::nullopt;
  return list[row].dict();
}

// Only the parts that are present get keys, so after a month is cleared the delegate sees no
// monthString.
platform::Dict dateRecord(const std::optional<std::string>& month, const std::optional<std::string>& year,
                          const std::optional<std::string>& number) {
  platform::Dict date;
  if (month) date["monthString"] = platform::Value(*month);
  if (year) date["yearString"] = platform::Value(*year);
  if (number) date["monthNumberString"] = platform::Value(*number);
  return date;
}

}  // namespace

// --- the province and city list ---

platform::List GLWProvinceCityList::read() {
  // A missing resource or a failed read logs a warning and gives an empty list, which leaves the
  // province and city pickers with no rows.
  auto path = platform::Resources::pathForResource("china_province_cities", "xml");
  if (!path) {
    platform::logWarning(kLog, "the province and city list is missing");
    return {};
  }
  std::ifstream in(*path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (!in) {
    platform::logWarning(kLog, "the province and city list cannot be read: " + *path);
    return {};
  }
  return readDocument(bytes.str());
}

// The reader is its own parser delegate. Its provinces are handed out only when the whole document
// parses; otherwise the list is empty.
platform::List GLWProvinceCityList::readDocument(std::string_view bytes) {
  GLWProvinceCityList reader;
  platform::XMLParser parser(bytes);
  parser.setDelegate(&reader);
  if (!parser.parse()) {
    const auto& error = parser.parserError();
    platform::logWarning(kLog, "the province and city list does not parse (line " +
                                   std::to_string(parser.lineNumber()) + "): " +
                                   (error ? error->localizedDescription() : std::string("unknown error")));
    return {};
  }
  return std::move(reader.provinces_);
}

// Offered unless the city's cod value is the text "null". A city with no cod entry, or with a
// non-text one, counts as offering it.
bool GLWProvinceCityList::isCashOnDeliveryOffered(const platform::Dict& city) {
  auto cod = city.find("cod");
  return cod == city.end() || !cod->second.isText() || cod->second.text() != "null";
}

// Clears earlier results, so a reader used for a second document starts empty.
void GLWProvinceCityList::parserDidStartDocument(platform::XMLParser&) {
  provinces_.clear();
  hasCity_ = false;
  isCod_ = false;
}

void GLWProvinceCityList::didStartElement(platform::XMLParser&, const std::string& name,
                                          const platform::XMLAttributes& attributes) {
  auto attribute = [&](const char* key) {
    for (const auto& [k, v] : attributes)
      if (k == key) return platform::Value(v);
    return platform::Value();
  };
  // Each province starts with an empty cities list, and later cities attach to the most recent
  // province.
  if (name == "Province") {
    platform::Dict province;
    province["name"] = attribute("name");
    province["cities"] = platform::Value(platform::List{});
    provinces_.push_back(platform::Value(std::move(province)));
    hasCity_ = false;
    isCod_ = false;
  } else if (name == "city") {
    isCod_ = false;
    if (provinces_.empty()) return;  // a city before any province
    platform::Dict city;
    city["name"] = attribute("name");
    auto& province = provinces_.back().mutableDict();
    province["cities"].mutableList().push_back(platform::Value(std::move(city)));
    hasCity_ = true;
  } else if (name == "cod") {
    isCod_ = hasCity_;  // a cod outside a city is ignored
    // The cod text may arrive in several pieces, so it is gathered from empty here and stored at
    // the end tag.
    cod_.clear();
  }
}

void GLWProvinceCityList::foundCharacters(platform::XMLParser&, const std::string& text) {
  if (isCod_) cod_ += text;
}

void GLWProvinceCityList::didEndElement(platform::XMLParser&, const std::string& name) {
  if (name != "cod" || !isCod_) return;
  isCod_ = false;
  // Only a cod opened inside a city reaches here with isCod_ set, so the last province and its
  // last city both exist.
  auto& cities = provinces_.back().mutableDict()["cities"].mutableList();
  cities.back().mutableDict()["cod"] = platform::Value(cod_);
}

// --- the picker ---

std::shared_ptr<GLWBillingPickerView> GLWBillingPickerView::create(const platform::Rect& frame, int mode,
                                                                   int minYear, int minMonth, int maxYear,
                                                                   int maxMonth) {
  return create(frame, mode, minYear, minMonth, maxYear, maxMonth, std::nullopt, std::nullopt);
}

std::shared_ptr<GLWBillingPickerView> GLWBillingPickerView::create(const platform::Rect& frame, int mode,
                                                                   int minYear, int minMonth, int maxYear,
                                                                   int maxMonth,
                                                                   std::optional<std::string> countryCode,
                                                                   std::optional<std::string> stateName) {
  // The picker serves as its own data source and delegate, and both are set before setUp, which
  // selects rows.
  auto picker = std::make_shared<GLWBillingPickerView>(frame, mode);
  picker->countryForStateList_ = std::move(countryCode);
  picker->stateForCityList_ = std::move(stateName);
  picker->setDataSource(std::static_pointer_cast<platform::PickerViewDataSource>(picker));
  picker->setDelegate(std::static_pointer_cast<platform::PickerViewDelegate>(picker));
  picker->setUp(minYear, minMonth, maxYear, maxMonth);
  return picker;
}

GLWBillingPickerView::GLWBillingPickerView(const platform::Rect& frame, int mode)
    : platform::PickerView(frame), mode_(mode) {}

int GLWBillingPickerView::currentYear() { return gCurrentYear; }
int GLWBillingPickerView::currentMonth() { return gCurrentMonth; }

void GLWBillingPickerView::setUp(int minYear, int minMonth, int maxYear, int maxMonth) {
  switch (mode_) {
    case 0:
      // The year is set to the minimum before the month list is built, so listOfMonths trims that
      // list from the current month. With minMonth 5, the first four names are dropped and row 0
      // shows "05 - " with the fifth name.
      selectedYear_ = std::to_string(minYear);
      gCurrentYear = minYear;
      selectedMonthNumber_ = twoDigits(minMonth);
      gCurrentMonth = minMonth;
      gMinYear = minYear;
      gMaxYear = maxYear;
      monthNameArray_ = listOfMonths();
      yearStringArray_ = listOfYears();
      // Both components start on row 0, which is the earliest listed month of the earliest year.
      selectRow(0, 0, true);
      selectRow(0, 1, true);
      // Row 0 holds the year and month just listed, so these keep the stored selection matching
      // the wheels; an empty list leaves no selection.
      selectedYear_ = yearStringArray_.empty() ? std::nullopt : std::optional(yearStringArray_.front());
      selectedMonth_ = monthNameArray_.empty() ? std::nullopt : std::optional(monthNameArray_.front());
      break;
    case 1:
      // Provinces serve as the states. The first one is preselected, or none when the list is
      // empty.
      listOfStates();
      selectedState_ = dictAt(states_, 0);
      break;
    case 2:
      // Needs stateForCityList_ from create; without it, or without a matching province, cities_
      // stays empty.
      listOfCity();
      selectedCity_ = dictAt(cities_, 0);
      break;
    case 3:
      countries_ = GLWUIUtils::listOfCountries();
      selectedCountry_ = dictAt(countries_, 0);
      break;
    case 4:
      // Issue years are listed newest first, so row 0 of the year component is maxYear, and the
      // issue month list is the full list.
      issueYear_ = std::to_string(maxYear);
      gCurrentYear = maxYear;
      issueMonthNumber_ = std::to_string(maxMonth);
      gCurrentMonth = maxMonth;
      gIssueMinYear = minYear;
      gIssueMaxYear = maxYear;
      issueMonthNameArray_ = listOfIssueMonths();
      issueYearStringArray_ = listOfIssueYears();
      selectRow(0, 0, true);
      selectRow(0, 1, true);
      issueYear_ = issueYearStringArray_.empty() ? std::nullopt : std::optional(issueYearStringArray_.front());
      issueMonth_ = issueMonthNameArray_.empty() ? std::nullopt : std::optional(issueMonthNameArray_.front());
      break;
    default:
      break;
  }
  setShowsSelectionIndicator(true);
}

// --- lists ---

void GLWBillingPickerView::listOfStates() { states_ = GLWProvinceCityList::read(); }

// Reads the whole file again and keeps the cities of the last province whose name equals
// stateForCityList_. If no province matches, cities_ is left as it was.
void GLWBillingPickerView::listOfCity() {
  const platform::List provinces = GLWProvinceCityList::read();
  for (const auto& province : provinces)
    if (stateForCityList_ && nameOf(province) == *stateForCityList_ && province["cities"].isList())
      cities_ = province["cities"].list();
}

// For the current year the list starts at gCurrentMonth, so gCurrentMonth 5 drops four names. An
// out-of-range gCurrentMonth gives an empty list for that year, while other years get every name.
std::vector<std::string> GLWBillingPickerView::listOfMonths() const {
  std::vector<std::string> names = platform::standaloneMonthNames();
  if (selectedYear_ == std::to_string(gCurrentYear)) {
    if (gCurrentMonth < 1 || gCurrentMonth > 12) return {};
    names.erase(names.begin(), names.begin() + (gCurrentMonth - 1));
  }
  return names;
}

std::vector<std::string> GLWBillingPickerView::listOfIssueMonths() const { return platform::standaloneMonthNames(); }

// Expiry years ascend from gMinYear to gMaxYear inclusive, and the list is empty when the minimum
// exceeds the maximum.
std::vector<std::string> GLWBillingPickerView::listOfYears() const {
  std::vector<std::string> years;
  for (int year = gMinYear; year <= gMaxYear; ++year) years.push_back(std::to_string(year));
  return years;
}

// Issue years descend from gIssueMaxYear to gIssueMinYear inclusive.
std::vector<std::string> GLWBillingPickerView::listOfIssueYears() const {
  std::vector<std::string> years;
  for (int year = gIssueMaxYear; year >= gIssueMinYear; --year) years.push_back(std::to_string(year));
  return years;
}

// Maps a row of a trimmed month list back to its month index. In the current year with
// gCurrentMonth 5, row 0 is index 4, and adding one gives month 5.
long GLWBillingPickerView::adjustedRow(long row) const {
  return selectedYear_ == std::to_string(gCurrentYear) ? row + gCurrentMonth - 1 : row;
}

void GLWBillingPickerView::dismissPicker() {
  // Does nothing on a tablet or when no action sheet is held.
  if (GLWUIUtils::isTablet() || !actionSheet_) return;
  actionSheet_->dismiss();
  actionSheet_.reset();
}

// --- rows ---

long GLWBillingPickerView::numberOfComponentsInPickerView(platform::PickerView&) {
  return mode_ == 0 || mode_ == 4 ? 2 : 1;
}

long GLWBillingPickerView::pickerViewNumberOfRowsInComponent(platform::PickerView&, long component) {
  switch (mode_) {
    case 0:
      return static_cast<long>(component == 0 ? monthNameArray_.size() : yearStringArray_.size());
    case 1:
      return static_cast<long>(states_.size());
    case 2:
      return static_cast<long>(cities_.size());
    case 3:
      return static_cast<long>(countries_.size());
    case 4:
      return static_cast<long>(component == 0 ? issueMonthNameArray_.size() : issueYearStringArray_.size());
    default:
      return 0;
  }
}

std::optional<double> GLWBillingPickerView::pickerViewWidthForComponent(platform::PickerView&, long component) {
  const double width = frame().size.width;
  // The date modes give the month column two thirds of the frame's width and the year one third,
  // so 300 points split into 200 and 100.
  if (mode_ == 0 || mode_ == 4) return component == 0 ? width * 2 / 3 : width / 3;
  return width;
}

std::optional<double> GLWBillingPickerView::pickerViewRowHeightForComponent(platform::PickerView&, long) {
  return 50;
}

std::string GLWBillingPickerView::rowText(long row, long component) const {
  // Rows out of range show only the leading spaces, as does an unknown mode.
  auto at = [row](const std::vector<std::string>& list) {
    return row >= 0 && row < static_cast<long>(list.size()) ? list[row] : std::string();
  };
  auto name = [row](const platform::List& list, const char* key) {
    return row >= 0 && row < static_cast<long>(list.size()) ? nameOf(list[row], key) : std::string();
  };
  switch (mode_) {
    case 0:
      // The month number comes from the adjusted row, so a trimmed list still shows each month's
      // true number.
      if (component == 0) return "  " + twoDigits(adjustedRow(row) + 1) + " - " + at(monthNameArray_);
      return "  " + at(yearStringArray_);
    case 4:
      if (component == 0) return "  " + twoDigits(adjustedIssueRow(row) + 1) + " - " + at(issueMonthNameArray_);
      return "  " + at(issueYearStringArray_);
    case 1:
      return "  " + name(states_, "name");
    case 2:
      return "  " + name(cities_, "name");
    case 3:
      // Countries are named under countryName, while states and cities are named under name.
      return "  " + name(countries_, "countryName");
    default:
      return "";
  }
}

std::shared_ptr<platform::View> GLWBillingPickerView::pickerViewViewForRow(platform::PickerView&, long row,
                                                                           long component,
                                                                           std::shared_ptr<platform::View>) {
  // A new label is made for each row, and the reusable view passed in is not used.
  auto label = std::make_shared<platform::Label>();
  label->setNumberOfLines(0);
  label->setLineBreakMode(platform::LineBreakMode::WordWrap);
  label->setFont(platform::Font::boldSystemFontOfSize(20));
  label->setBackgroundColor(platform::Color::clearColor());
  label->setTextAlignment(platform::TextAlignment::Center);
  label->setText(rowText(row, component));
  return label;
}

void GLWBillingPickerView::pickerViewDidSelectRow(platform::PickerView&, long row, long component) {
  auto delegate = pickerDelegate();
  if (mode_ == 0 || mode_ == 4) {
    // expiry selects mode 0's fields and otherwise mode 4's, so one path serves both date modes.
    const bool expiry = mode_ == 0;
    auto& months = expiry ? monthNameArray_ : issueMonthNameArray_;
    auto& years = expiry ? yearStringArray_ : issueYearStringArray_;
    auto& month = expiry ? selectedMonth_ : issueMonth_;
    auto& number = expiry ? selectedMonthNumber_ : issueMonthNumber_;
    auto& year = expiry ? selectedYear_ : issueYear_;
    if (component == 0) {
      // Rows outside the list are ignored, and the delegate is not told.
      if (row < 0 || row >= static_cast<long>(months.size())) return;
      month = months[row];
      number = twoDigits((expiry ? adjustedRow(row) : adjustedIssueRow(row)) + 1);
    } else {
      if (row < 0 || row >= static_cast<long>(years.size())) return;
      // g is the month row selected before the year change, and h is the month count at that time.
      long g = selectedRowInComponent(0);
      const long h = static_cast<long>(months.size());
      // The year is stored before the month list is rebuilt, because listOfMonths decides the
      // trimming from the selected year.
      year = years[row];
      months = expiry ? listOfMonths() : listOfIssueMonths();
      const long l = static_cast<long>(months.size());
      // When the count changes, the month row shifts by the difference so the same month stays
      // chosen. With gCurrentMonth 5, July is row 2 of eight; a later year lists twelve, so g = 2
      // + 4 = 6, which is July again. Going back, February at row 1 gives 1 - 4, which is clamped
      // to 0, May.
      if (l != h) {
        g = std::max(0L, g + (l - h));
        reloadComponent(0);
        selectRow(g, 0, false);
        // g reaches l only when the new list is empty, and in that case the month is cleared.
        if (g < l) {
          month = months[g];
          number = twoDigits((expiry ? adjustedRow(g) : adjustedIssueRow(g)) + 1);
        } else {
          month.reset();
        }
      }
      reloadAllComponents();
    }
    // The delegate gets the whole date each time, whichever component moved.
    if (!delegate) return;
    if (expiry)
      delegate->selectedExpiration(dateRecord(selectedMonth_, selectedYear_, selectedMonthNumber_));
    else
      delegate->selectedIssueDate(dateRecord(issueMonth_, issueYear_, issueMonthNumber_));
    return;
  }
  // The single-list modes store the chosen row's dictionary. An out-of-range or non-dictionary row
  // is not reported.
  std::optional<platform::Dict> chosen;
  if (mode_ == 1) chosen = selectedState_ = dictAt(states_, row);
  if (mode_ == 2) chosen = selectedCity_ = dictAt(cities_, row);
  if (mode_ == 3) chosen = selectedCountry_ = dictAt(countries_, row);
  if (!chosen || !delegate) return;
  if (mode_ == 1) delegate->selectedState(*chosen);
  if (mode_ == 2) delegate->selectedCity(*chosen);
  if (mode_ == 3) delegate->selectedCountry(*chosen);
}

// --- selection by value ---

bool GLWBillingPickerView::setMonth(const std::string& name) {
  // Looks the name up in the month list of the selected year, so in the current year a month
  // before gCurrentMonth is not found. The selection is recorded and reported first, and then the
  // wheel moves.
  const auto months = listOfMonths();
  const auto found = std::find(months.begin(), months.end(), name);
  if (found == months.end()) return false;
  const long row = found - months.begin();
  pickerViewDidSelectRow(*this, row, 0);
  selectRow(row, 0, true);
  return true;
}

bool GLWBillingPickerView::setissueMonth(const std::string& name) {
  // Issue months are never trimmed, so any standalone month name is found.
  const auto months = listOfIssueMonths();
  const auto found = std::find(months.begin(), months.end(), name);
  if (found == months.end()) return false;
  const long row = found - months.begin();
  pickerViewDidSelectRow(*this, row, 0);
  selectRow(row, 0, true);
  return true;
}

bool GLWBillingPickerView::setYear(int year) {
  const auto found = std::find(yearStringArray_.begin(), yearStringArray_.end(), std::to_string(year));
  if (found == yearStringArray_.end()) return false;
  // When moving to the current year while the selected month number is above gCurrentMonth, the
  // month is first set to gCurrentMonth's name. A gCurrentMonth below 1 is raised to 1 in the
  // shared value.
  if (year == gCurrentYear && gCurrentMonth < std::atoi(selectedMonthNumber_.value_or("0").c_str())) {
    if (gCurrentMonth < 1) gCurrentMonth = 1;
    const auto names = platform::standaloneMonthNames();
    if (gCurrentMonth <= static_cast<int>(names.size())) setMonth(names[gCurrentMonth - 1]);
  }
  // The year row then goes through the selection path, which rebuilds the month list and shifts
  // the month row.
  const long row = found - yearStringArray_.begin();
  pickerViewDidSelectRow(*this, row, 1);
  selectRow(row, 1, true);
  return true;
}

bool GLWBillingPickerView::setissueYear(int year) {
  const auto found = std::find(issueYearStringArray_.begin(), issueYearStringArray_.end(), std::to_string(year));
  if (found == issueYearStringArray_.end()) return false;
  // The same first step as setYear, using the issue month number and the shared current month.
  if (year == gCurrentYear && gCurrentMonth < std::atoi(issueMonthNumber_.value_or("0").c_str())) {
    if (gCurrentMonth < 1) gCurrentMonth = 1;
    const auto names = platform::standaloneMonthNames();
    if (gCurrentMonth <= static_cast<int>(names.size())) setissueMonth(names[gCurrentMonth - 1]);
  }
  const long row = found - issueYearStringArray_.begin();
  pickerViewDidSelectRow(*this, row, 1);
  selectRow(row, 1, true);
  return true;
}

namespace {
// Returns the first row whose name under the key equals the given name, or -1 when there is none.
long rowNamed(const platform::List& list, const char* key, const std::string& name) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (nameOf(list[i], key) == name) return static_cast<long>(i);
  return -1;
}
}  // namespace

// Returns false and changes nothing when no state has that name. Otherwise it selects the state as
// a touch would, tells the delegate, and moves the wheel without animation.
bool GLWBillingPickerView::setState(const std::string& name) {
  const long row = rowNamed(states_, "name", name);
  if (row < 0) return false;
  pickerViewDidSelectRow(*this, row, 0);
  selectRow(row, 0, false);
  return true;
}

bool GLWBillingPickerView::setCity(const std::string& name) {
  // Searches only the cities of the province named at creation.
  const long row = rowNamed(cities_, "name", name);
  if (row < 0) return false;
  pickerViewDidSelectRow(*this, row, 0);
  selectRow(row, 0, false);
  return true;
}

bool GLWBillingPickerView::setCountry(const std::string& name) {
  // Matched by countryName, and the wheel move is animated, unlike for states and cities.
  const long row = rowNamed(countries_, "countryName", name);
  if (row < 0) return false;
  pickerViewDidSelectRow(*this, row, 0);
  selectRow(row, 0, true);
  return true;
}
