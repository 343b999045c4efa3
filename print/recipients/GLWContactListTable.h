// GLWContactListTable: how the contact list turns the service's people into
// its grouped, indexed and searchable table (plain values, no screen):
//
// - `charIndex`: the 27 index titles "A" to "Z" and "#", each the kit's text
//   for that key; for the kit locale "de_DE" also "Ä", "Ö", "ß" and "Ü"
//   (A Ä B ... O Ö P ... S ß T U Ü V ... Z #, 31 titles).
// - `sorted`: by last name, then display name, ascending, each compared with
//   the localised case-insensitive comparison (absent reads as empty); the
//   sort is stable.
// - `filtered`: in order, people without an address are left out; so are
//   people whose first address has a phone number that is not empty once
//   its spaces are removed, people equal to one already kept (the base
//   contact comparison of their first addresses: the first stays) and, for
//   "mailForMe", people whose first address is not domestic.
// - `grouped`: one list per index title, keyed by the first letter of the
//   display name, else the given name, else the e-mail, else "N". A key
//   that is no index title (a digit, a symbol) files the person under "#",
//   so nobody vanishes from the list.
// - `search`: the query without its spaces, matched ignoring case against
//   last name + first name and first name + last name (people with a last
//   name) or the first name alone; every section stays, possibly empty.
//
// Threads: any (pure functions; the comparison keeps one collator per
// thread). Ownership: the lists share the people they were given.
// Failure: none; missing fields read as empty.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "print/recipients/GLWAddress.h"

using GLWPeopleSections = std::vector<std::vector<std::shared_ptr<GLWPeople>>>;

class GLWContactListTable {
 public:
  static std::vector<std::string> charIndex(const std::string& kitLocale);
  static std::vector<std::shared_ptr<GLWPeople>> sorted(std::vector<std::shared_ptr<GLWPeople>> people);
  static std::vector<std::shared_ptr<GLWPeople>> filtered(const std::vector<std::shared_ptr<GLWPeople>>& sorted,
                                                          bool mailForMe);
  // The key a person is filed under before it is matched to the titles.
  static std::string groupKey(const GLWPeople& person);
  static GLWPeopleSections grouped(const std::vector<std::shared_ptr<GLWPeople>>& filtered,
                                   const std::vector<std::string>& titles);
  // Steps a to c in one.
  static GLWPeopleSections build(const std::vector<std::shared_ptr<GLWPeople>>& people, bool mailForMe,
                                 const std::vector<std::string>& titles);
  // The search result, shaped like `sections`; `text` is what the field holds.
  static GLWPeopleSections search(const GLWPeopleSections& sections, const std::string& text);
  static bool matches(const GLWPeople& person, const std::string& query);
};
