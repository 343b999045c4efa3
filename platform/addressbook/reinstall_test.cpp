// A reinstall of the application leaves what the phone keeps outside it.
#include "platform/foundation/reinstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/addressbook/address_book.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/pasteboard.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"

namespace platform {
namespace {

// Fills the keychain, two pasteboards, the address book, a file under Documents and a user
// default, then simulates a reinstall. It checks that the application's own folders and defaults
// are gone while the keychain item, the persistent pasteboard and the book's person remain.
TEST(Reinstall, TheDeviceKeepsKeychainPasteboardsAndAddressBookAndTheApplicationStartsEmpty) {
  TemporaryRoot root;
  UserDefaults& defaults = UserDefaults::standard();
  defaults.reload();
  // Resets the book's test state and grants access, so that seeding and createWithOptions can open
  // the book.
  ABAddressBookTesting::reset();
  ABAddressBookTesting::setAuthorizationStatus(kABAuthorizationStatusAuthorized);

  // What the application and the device hold before.
  ASSERT_TRUE(Keychain::setAttributesForGeneric("Zerph", {{kSecAttrService, "<plist/>"}}));
  // The second argument creates the pasteboard when it is missing; the later lookups pass false
  // only to find it.
  auto planted = Pasteboard::withName("D_518825059", true);  // as another application left it
  ASSERT_TRUE(planted->setData({1, 2}, "K_1427156438"));
  // Only a persistent pasteboard is expected to outlive the reinstall; "scratch" below is left
  // non-persistent to show the other case.
  ASSERT_TRUE(planted->setPersistent(true));
  ASSERT_TRUE(Pasteboard::withName("scratch", true)->setData({3}, "t"));
  // The seed is a book in the stored form of book_file.h, with one person.
  ASSERT_TRUE(ABAddressBookTesting::seed(R"({"persons": [{"id": 1, "firstName": "Lei"}]})"));
  ASSERT_TRUE(Paths::ensureFolder(Paths::documents() + "/.QKSystemConfig"));
  std::ofstream(Paths::documents() + "/.QKSystemConfig/Zerph") << "file copy";
  defaults.setString("QKDID", "id");
  ASSERT_TRUE(defaults.synchronize());

  ASSERT_TRUE(simulateReinstall());

  // The application's folders, with the file written into Documents above, must be gone.
  EXPECT_FALSE(std::filesystem::exists(Paths::documents()));
  EXPECT_FALSE(std::filesystem::exists(Paths::library()));
  EXPECT_TRUE(defaults.objectForKey("QKDID").isNull());
  ASSERT_TRUE(Keychain::attributesForGeneric("Zerph"));
  EXPECT_EQ((*Keychain::attributesForGeneric("Zerph"))[kSecAttrService], Value("<plist/>"));
  auto found = Pasteboard::withName("D_518825059", false);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->dataForPasteboardType("K_1427156438"), (Bytes{1, 2}));
  EXPECT_FALSE(Pasteboard::withName("scratch", false)) << "a pasteboard that is not persistent goes";
  auto book = ABAddressBook::createWithOptions();
  ASSERT_TRUE(book);
  // The one seeded person is still in the book.
  ASSERT_EQ(book->personCount(), 1);

  // Resets again so later tests see no seeded book.
  ABAddressBookTesting::reset();
}

}  // namespace
}  // namespace platform
