// The print kit's addresses as the kit's core uses them: the checkout
// address (GLWAddress), a contact (GLWAddressBook) and a contact's address
// (GLWAddressBookAddress). The recipients part of the kit gives them their
// JSON forms and screens.
//
// Threads: plain values. Failure: none.
#pragma once

#include <memory>
#include <optional>
#include <string>

struct GLWAddress {
  std::optional<std::string> fName, lName, street1, street2, street3, city, province, postalCode, country;
};

struct GLWAddressBookAddress {
  std::optional<std::string> street1, street2, street3, city, province, postalCode, country;
  friend bool operator==(const GLWAddressBookAddress&, const GLWAddressBookAddress&) = default;
};

struct GLWAddressBook {
  std::optional<std::string> firstName, lastName;
  std::shared_ptr<GLWAddressBookAddress> address;
};
