/*
 * Builds the sectioned rows of a contact list from address-book people and searches them. build
 * chains sorted, filtered and grouped in that order. People are ordered by last name, then display
 * name. They are cut down to those whose first address exists, who have no phone number and who
 * are no duplicate by first and last name; in mail-for-me only domestic addresses stay. Each is
 * then placed under the index title of its name's first letter. charIndex supplies those titles,
 * and search filters finished sections while keeping their count, so each section still lines up
 * with its title.
 */
#include "print/recipients/GLWContactListTable.h"

#include <algorithm>
#include <unordered_map>

#include "platform/text/string_ops.h"
#include "print/Utilities/GLWStringUtils.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/recipients/GLWContactUtils.h"

namespace {

// A missing text gives a reference to a static empty string, so the reference stays valid after
// the call returns.
const std::string& orEmpty(const GLWText& text) {
  static const std::string kEmpty;
  return text ? *text : kEmpty;
}

bool present(const GLWText& text) { return text && !text->empty(); }

std::string withoutSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

}  // namespace

std::vector<std::string> GLWContactListTable::charIndex(const std::string& kitLocale) {
  std::vector<std::string> titles;
  // The letters A to Z, each localized, then "#": 27 titles.
  for (char c = 'A'; c <= 'Z'; ++c) titles.push_back(GLWUIUtils::text(std::string(1, c)));
  titles.push_back(GLWUIUtils::text("#"));
  // Each insert counts the ones before it, so every extra letter lands right after its base
  // letter: Ä at 1 after A, Ö at 16 after O (15), ß at 21 after S (20), Ü at 24 after U (23),
  // giving 31 titles.
  if (kitLocale == "de_DE") {
    titles.insert(titles.begin() + 1, GLWUIUtils::text("Ä"));
    titles.insert(titles.begin() + 16, GLWUIUtils::text("Ö"));
    titles.insert(titles.begin() + 21, GLWUIUtils::text("ß"));
    titles.insert(titles.begin() + 24, GLWUIUtils::text("Ü"));
  }
  return titles;
}

std::vector<std::shared_ptr<GLWPeople>> GLWContactListTable::sorted(std::vector<std::shared_ptr<GLWPeople>> people) {
  // Stable, so people whose names compare equal keep their input order; a missing name compares as
  // empty.
  std::stable_sort(people.begin(), people.end(), [](const auto& a, const auto& b) {
    const int byLast = platform::localizedCaseInsensitiveCompare(orEmpty(a->lastName), orEmpty(b->lastName));
    if (byLast != 0) return byLast < 0;
    return platform::localizedCaseInsensitiveCompare(orEmpty(a->displayName), orEmpty(b->displayName)) < 0;
  });
  return people;
}

std::vector<std::shared_ptr<GLWPeople>> GLWContactListTable::filtered(
    const std::vector<std::shared_ptr<GLWPeople>>& sorted, bool mailForMe) {
  std::vector<std::shared_ptr<GLWPeople>> kept;
  // Kept views by their names: equal contacts have both names and equal ones,
  // so only those of the same names are compared.
  std::unordered_map<std::string, std::vector<std::shared_ptr<GLWAddressBook>>> keptViews;
  for (const auto& person : sorted) {
    if (!person || !person->addressList || person->addressList->empty()) continue;
    auto view = GLWAddressBook::withPeopleContact(person.get(), person->addressList->front().get());
    // A phone number with anything besides spaces drops the person; one made only of spaces counts
    // as none.
    if (view->phoneNumber && !withoutSpaces(*view->phoneNumber).empty()) continue;
    std::vector<std::shared_ptr<GLWAddressBook>>* same = nullptr;
    if (view->firstName && view->lastName) {
      // The "\0" separator keeps first "An" with last "nLee" apart from "Ann" with "Lee". Views
      // lacking either name are never compared, so they are never dropped as duplicates.
      same = &keptViews[*view->firstName + '\0' + *view->lastName];
      const bool duplicate = std::any_of(same->begin(), same->end(), [&](const auto& other) {
        return GLWContactUtils::isBaseContact(*view, *other);
      });
      if (duplicate) continue;
    }
    if (mailForMe) {
      const auto& first = person->addressList->front();
      // In mail-for-me the first address must name a country and be domestic, or the person is
      // left out.
      if (!first || !first->country || !GLWContactUtils::isAddressDomestic(*first)) continue;
    }
    kept.push_back(person);
    // A view is recorded only once its person is kept, so a person dropped here never hides a
    // later one.
    if (same) same->push_back(std::move(view));
  }
  return kept;
}

// Tries the display name, then the given name, then the email; "N" when none is present or the
// email yields an empty key.
std::string GLWContactListTable::groupKey(const GLWPeople& person) {
  if (present(person.displayName)) return GLWStringUtils::getFirstLetterWithString(*person.displayName);
  if (person.name && present(person.name->givenName))
    return GLWStringUtils::getFirstLetterWithString(*person.name->givenName);
  if (present(person.email)) {
    std::string key = GLWStringUtils::getFirstLetterWithString(*person.email);
    return key.empty() ? "N" : key;
  }
  return "N";
}

GLWPeopleSections GLWContactListTable::grouped(const std::vector<std::shared_ptr<GLWPeople>>& filtered,
                                               const std::vector<std::string>& titles) {
  GLWPeopleSections sections(titles.size());
  // When the titles lack "#", this is end, and a person whose key matches no title is skipped
  // instead of placed.
  const auto hash = std::find(titles.begin(), titles.end(), GLWUIUtils::text("#"));
  for (const auto& person : filtered) {
    auto title = std::find(titles.begin(), titles.end(), groupKey(*person));
    // A key outside the index (a digit, a symbol) goes under "#".
    if (title == titles.end()) title = hash;
    if (title == titles.end()) continue;
    sections[static_cast<std::size_t>(title - titles.begin())].push_back(person);
  }
  return sections;
}

GLWPeopleSections GLWContactListTable::build(const std::vector<std::shared_ptr<GLWPeople>>& people, bool mailForMe,
                                             const std::vector<std::string>& titles) {
  return grouped(filtered(sorted(people), mailForMe), titles);
}

bool GLWContactListTable::matches(const GLWPeople& person, const std::string& query) {
  const std::string first = GLWContactUtils::getFirstNameForContact(person);
  auto occurs = [&](const std::string& in) {
    return platform::lowercaseString(in).find(platform::lowercaseString(query)) != std::string::npos;
  };
  // The names are joined both ways without a space: last "Lee" and first "Ann" give "LeeAnn" and
  // "AnnLee", so the query "annlee" matches. With no last name, an empty first name never matches.
  if (person.lastName) return occurs(*person.lastName + first) || occurs(first + *person.lastName);
  return !first.empty() && occurs(first);
}

GLWPeopleSections GLWContactListTable::search(const GLWPeopleSections& sections, const std::string& text) {
  // Spaces are removed so "Ann Lee" searches as "AnnLee"; an empty query matches everyone with a
  // last name or a non-empty first name.
  const std::string query = withoutSpaces(text);
  // One output section per input section, empty ones included, so the index titles stay aligned.
  GLWPeopleSections out(sections.size());
  for (std::size_t s = 0; s < sections.size(); ++s)
    for (const auto& person : sections[s])
      if (matches(*person, query)) out[s].push_back(person);
  return out;
}
