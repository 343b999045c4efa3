// GLWBillingPickerView: the kit's wheel picker for billing and address
// fields, its own data source and delegate, in one of five modes:
//
//   0  expiry month and year  -> selectedExpiration
//   1  provinces of the list   -> selectedState
//   2  cities of one province  -> selectedCity
//   3  countries               -> selectedCountry
//   4  issue month and year    -> selectedIssueDate
//
// Any other mode shows one column without rows. Every choice, by a person's
// spin or by the `set...` operations, is reported to the owner through
// GLWMonthYearPickerDelegate; nothing is reported while the picker is made.
//
// Modes 0 and 4 share six class-wide values (current year and month, the
// expiry and issue year limits) that every picker made in those modes
// overwrites. Expiry months start at the current month while the current
// year is chosen, and choosing another year shifts the month row so the
// same month stays chosen (or falls back to the current month).
//
// Province and city list: GLWProvinceCityList reads the bundle resource
// "china_province_cities.xml" through XMLParser: `Province` (attribute
// `name`), `city` (attribute `name`) and `cod` (its text), names compared
// case-sensitively. A province record is {"name", "cities"}; a city record
// {"name", "cod"?}. The whole text of a `cod` element is kept; the text
// "null" means no cash on delivery. A `city` before any `Province`, and a
// `cod` outside a `city`, are ignored. A missing file, or one that does not
// parse (cut short, declaring entities), gives an empty list and a log line.
//
// Threads: main thread only. Ownership: made with `create` (a shared_ptr);
// the picker delegate is held weakly; the picker holds its lists and the
// sheet it shows in (`actionSheet`). Failure: none; empty lists give empty
// columns and empty selections, and a value that is not listed answers
// false and changes nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/foundation/xml_parser.h"
#include "platform/ui/picker_view.h"
#include "platform/ui/string_picker_sheet.h"

// Reads the province and city list.
class GLWProvinceCityList : public platform::XMLParserDelegate {
 public:
  // The provinces of the bundle's "china_province_cities.xml".
  static platform::List read();
  // The provinces of a document.
  static platform::List readDocument(std::string_view bytes);
  // A city's cash-on-delivery text means none.
  static bool isCashOnDeliveryOffered(const platform::Dict& city);

  void parserDidStartDocument(platform::XMLParser& parser) override;
  void didStartElement(platform::XMLParser& parser, const std::string& name,
                       const platform::XMLAttributes& attributes) override;
  void foundCharacters(platform::XMLParser& parser, const std::string& text) override;
  void didEndElement(platform::XMLParser& parser, const std::string& name) override;

 private:
  platform::List provinces_;
  bool hasCity_ = false;  // a city follows the last province
  bool isCod_ = false;    // inside a cod element of that city
  std::string cod_;
};

class GLWMonthYearPickerDelegate {
 public:
  virtual ~GLWMonthYearPickerDelegate() = default;
  // {"monthString", "yearString", "monthNumberString"}.
  virtual void selectedExpiration(const platform::Dict& date) {}
  virtual void selectedState(const platform::Dict& province) {}
  virtual void selectedCity(const platform::Dict& city) {}
  virtual void selectedCountry(const platform::Dict& country) {}
  virtual void selectedIssueDate(const platform::Dict& date) {}
};

class GLWBillingPickerView : public platform::PickerView,
                             public platform::PickerViewDataSource,
                             public platform::PickerViewDelegate {
 public:
  // Mode 0 reads minYear and minMonth as the current year and month and
  // maxYear as the last expiry year; mode 4 reads maxYear and maxMonth as
  // the current year and month and minYear as the first issue year.
  static std::shared_ptr<GLWBillingPickerView> create(const platform::Rect& frame, int mode, int minYear,
                                                      int minMonth, int maxYear, int maxMonth);
  // With the owner's country code and the province whose cities mode 2 lists.
  static std::shared_ptr<GLWBillingPickerView> create(const platform::Rect& frame, int mode, int minYear,
                                                      int minMonth, int maxYear, int maxMonth,
                                                      std::optional<std::string> countryCode,
                                                      std::optional<std::string> stateName);
  GLWBillingPickerView(const platform::Rect& frame, int mode);

  int mode() const { return mode_; }
  void setPickerDelegate(std::weak_ptr<GLWMonthYearPickerDelegate> delegate) { delegate_ = std::move(delegate); }

  const std::optional<std::string>& selectedYear() const { return selectedYear_; }
  const std::optional<std::string>& selectedMonth() const { return selectedMonth_; }
  const std::optional<std::string>& selectedMonthNumber() const { return selectedMonthNumber_; }
  const std::optional<std::string>& issueYear() const { return issueYear_; }
  const std::optional<std::string>& issueMonth() const { return issueMonth_; }
  const std::optional<std::string>& issueMonthNumber() const { return issueMonthNumber_; }
  const std::optional<platform::Dict>& selectedState() const { return selectedState_; }
  const std::optional<platform::Dict>& selectedCity() const { return selectedCity_; }
  const std::optional<platform::Dict>& selectedCountry() const { return selectedCountry_; }
  const std::vector<std::string>& monthNameArray() const { return monthNameArray_; }
  const std::vector<std::string>& yearStringArray() const { return yearStringArray_; }
  const std::vector<std::string>& issueMonthNameArray() const { return issueMonthNameArray_; }
  const std::vector<std::string>& issueYearStringArray() const { return issueYearStringArray_; }
  const platform::List& states() const { return states_; }
  const platform::List& cities() const { return cities_; }
  const platform::List& countries() const { return countries_; }
  const std::optional<std::string>& countryForStateList() const { return countryForStateList_; }
  const std::optional<std::string>& stateForCityList() const { return stateForCityList_; }
  const std::shared_ptr<platform::StringPickerSheet>& actionSheet() const { return actionSheet_; }
  void setActionSheet(std::shared_ptr<platform::StringPickerSheet> sheet) { actionSheet_ = std::move(sheet); }

  // Selection by value: true when found and chosen.
  bool setMonth(const std::string& name);
  bool setissueMonth(const std::string& name);
  bool setYear(int year);
  bool setissueYear(int year);
  bool setState(const std::string& name);
  bool setCity(const std::string& name);
  bool setCountry(const std::string& name);

  void listOfStates();
  void listOfCity();
  std::vector<std::string> listOfMonths() const;
  std::vector<std::string> listOfIssueMonths() const;
  std::vector<std::string> listOfYears() const;
  std::vector<std::string> listOfIssueYears() const;
  // The month index of an expiry month row.
  long adjustedRow(long row) const;
  long adjustedIssueRow(long row) const { return row; }
  // Closes the holding sheet on phones.
  void dismissPicker();

  // The class-wide values of modes 0 and 4.
  static int currentYear();
  static int currentMonth();

  // Data source and delegate.
  long numberOfComponentsInPickerView(platform::PickerView& picker) override;
  long pickerViewNumberOfRowsInComponent(platform::PickerView& picker, long component) override;
  std::optional<double> pickerViewWidthForComponent(platform::PickerView& picker, long component) override;
  std::optional<double> pickerViewRowHeightForComponent(platform::PickerView& picker, long component) override;
  std::shared_ptr<platform::View> pickerViewViewForRow(platform::PickerView& picker, long row, long component,
                                                       std::shared_ptr<platform::View> reusing) override;
  void pickerViewDidSelectRow(platform::PickerView& picker, long row, long component) override;

 private:
  void setUp(int minYear, int minMonth, int maxYear, int maxMonth);
  std::string rowText(long row, long component) const;
  std::shared_ptr<GLWMonthYearPickerDelegate> pickerDelegate() const { return delegate_.lock(); }

  int mode_;
  std::optional<std::string> selectedYear_, selectedMonth_, selectedMonthNumber_;
  std::optional<std::string> issueYear_, issueMonth_, issueMonthNumber_;
  std::optional<platform::Dict> selectedState_, selectedCity_, selectedCountry_;
  std::vector<std::string> monthNameArray_, yearStringArray_, issueMonthNameArray_, issueYearStringArray_;
  platform::List states_, cities_, countries_;
  std::optional<std::string> countryForStateList_, stateForCityList_;
  std::weak_ptr<GLWMonthYearPickerDelegate> delegate_;
  std::shared_ptr<platform::StringPickerSheet> actionSheet_;
};
