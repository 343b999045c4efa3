// The print kit's utilities: the index letters, digests, addresses, the
// phone-number check, the user info, the upload start and the downloader.
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/file_util.h"

#include "print/Networking/GLWConnectionImpl.h"
#include "print/Utilities/GLWCommonUtilities.h"
#include "print/Utilities/GLWStringUtils.h"
#include "print/Utilities/GLWUserInfo.h"
#include "print/GLWLoginWrapper.h"
#include "print/Utilities/GLWUsernamePasswordStore.h"
#include "print/orders/GLWProject.h"
#include "print/test_support.h"

namespace {

// A prints project of `images` pictures, the first `stored` of them already
// at the print service.
std::shared_ptr<GLWProjectPrints> printsProject(int images, int stored) {
  // Indices below `stored` become images known by a service id and the rest carry raw bytes only,
  // so they still need uploading; printsProject(3, 1) gives P0 plus two byte images.
  std::vector<std::shared_ptr<GLWImage>> photos;
  for (int i = 0; i < images; ++i)
    photos.push_back(i < stored ? GLWImage::imageFromGlimperaId("P" + std::to_string(i))
                                : GLWImage::imageFromData(platform::Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
  auto project = std::make_shared<GLWProjectPrints>();
  project->setPhotoList(photos);
  return project;
}

class GLWUtilitiesTest : public PrintKitTest {};

// Encodes a code point in the three-byte UTF-8 form, so it fits only U+0800 to U+FFFF; U+4E00
// gives E4 B8 80.
std::string utf8(char32_t c) {
  std::string out;
  out += static_cast<char>(0xE0 | (c >> 12));
  out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (c & 0x3F));
  return out;
}

TEST_F(GLWUtilitiesTest, FirstLettersFollowThePinyinTable) {
  struct Case {
    std::string text;
    std::string letter;
  };
  // The CJK cases probe the ends of the table: U+4E00 and U+9FA5 are its first and last entries
  // and U+9FA6 falls outside, giving '#'. Latin text yields its first letter upper-cased, a digit
  // stays itself, and empty text gives an empty result.
  const std::vector<Case> cases = {
      {utf8(0x4E00), "Y"}, {utf8(0x4E01), "D"}, {utf8(0x4E03), "Q"},     {utf8(0x4E07), "W"},
      {utf8(0x4E09), "S"}, {utf8(0x9FA5), "Y"}, {utf8(0x9FA6), "#"},     {"张三", "Z"},
      {"王五", "W"},       {"alice", "A"},      {"Alice", "A"},           {"7-Eleven", "7"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GLWStringUtils::getFirstLetterWithString(c.text), c.letter);
  }
  // One letter per code point from U+4E00 to U+9FA5: 0x9FA5 - 0x4E00 + 1 = 20902.
  EXPECT_EQ(std::string(kGLWFirstLetters).size(), 20902u);
  EXPECT_EQ(std::string(kGLWFirstLetters).find_first_of("iuv"), std::string::npos);
}

TEST_F(GLWUtilitiesTest, MD5MatchesRFC1321) {
  struct Case {
    const char* text;
    const char* digest;
  };
  // Covers the empty input and an 80-byte message, which spans more than one 64-byte block.
  for (const Case& c : {Case{"", "d41d8cd98f00b204e9800998ecf8427e"}, Case{"a", "0cc175b9c0f1b6a831c399e269772661"},
                        Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                        Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                        Case{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                             "57edf4a22be3c955ac49da2e2107b67a"}}) {
    EXPECT_EQ(GLWCommonUtilities::generateMD5(c.text), c.digest) << c.text;
  }
}

TEST_F(GLWUtilitiesTest, AnAddressBecomesAContactWithOnlyWhatItHolds) {
  // A null address maps to no contact, not to an empty one.
  EXPECT_EQ(GLWCommonUtilities::marshalAddress(nullptr), nullptr);
  auto address = std::make_shared<GLWAddress>();
  address->fName = "Ann";
  address->city = "深圳";
  auto contact = GLWCommonUtilities::marshalAddress(address);
  ASSERT_TRUE(contact && contact->address);
  EXPECT_EQ(contact->firstName, "Ann");
  // Unset fields stay absent in the contact: there is no last name, and the nested address equals
  // one with only the city set.
  EXPECT_FALSE(contact->lastName);
  GLWAddressBookAddress onlyCity;
  onlyCity.city = "深圳";
  EXPECT_EQ(*contact->address, onlyCity);
}

TEST_F(GLWUtilitiesTest, APhoneNumberIsValidOnlyAlone) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Two numbers, split by a space or by a comma, fail even though each alone would pass; empty
  // text fails too.
  for (const Case& c : {Case{"13800138000", true}, Case{"010-12345678", true}, Case{"13800138000 13912345678", false},
                        Case{"13800138000,13800138001", false}, Case{"not a number", false}, Case{"", false}}) {
    EXPECT_EQ(GLWCommonUtilities::isPhoneNumberValid(c.text), c.valid) << c.text;
  }
}

TEST_F(GLWUtilitiesTest, AUserInfoReplacesTheControllersIncludingItsGuestFlag) {
  // Each maker installs its result, so the controller's userInfo is the very pointer returned.
  auto guest = GLWUserInfo::makeWithBillingShippingAddress(nullptr, nullptr, true, "g@example.com");
  EXPECT_EQ(controller().userInfo(), guest);
  EXPECT_EQ(controller().getGuestEmail(), "g@example.com");
  EXPECT_TRUE(controller().isGuestCheckoutEnabled(true));

  auto shipping = std::make_shared<GLWAddress>();
  auto plain = GLWUserInfo::makeWithShippingAddress(shipping);
  EXPECT_EQ(controller().userInfo(), plain);
  EXPECT_EQ(plain->shippingAddress, shipping);
  // The plain info replaced the guest one, and the guest flag and e-mail went with it.
  EXPECT_FALSE(controller().isGuestCheckoutEnabled(false));
  EXPECT_FALSE(controller().getGuestEmail());

  // An empty e-mail still leaves the guest flag on, but isGuestCheckoutEnabled(true) then fails
  // because the empty text counts as no e-mail.
  GLWUserInfo::makeWithBillingShippingAddress(nullptr, nullptr, true, "");
  EXPECT_TRUE(controller().isGuestCheckoutEnabled(false));
  EXPECT_FALSE(controller().isGuestCheckoutEnabled(true)) << "an empty e-mail is none";
}

TEST_F(GLWUtilitiesTest, TheUploadStartsUnlessEveryImageIsThereOrItSucceeded) {
  struct Heard : GLWUploadManagerDelegate {
    int successes = 0;
    int failures = 0;
    void imageUploadsSuccessful() override { ++successes; }
    void imageUploadsFailed(const platform::Value&, const platform::OptionalError&) override { ++failures; }
  };
  auto heard = std::make_shared<Heard>();
  // Two surface categories are set, and the manager is expected to take the first, front.
  auto spec = std::make_shared<GLWProjectSpec>();
  spec->surfaceCategories.emplace();
  for (const char* name : {"front", "back"}) {
    spec->surfaceCategories->push_back(std::make_shared<GLWProjectSpecSurfaceCategory>());
    spec->surfaceCategories->back()->categoryName = name;
  }
  controller().setProjectSpec(spec);
  // Three images with one stored leave two to upload, so the run starts (status 1) and reports one
  // failure at once.
  controller().setProject(printsProject(3, 1));
  GLWCommonUtilities().uploadImagesToProjectWithDelegate(heard);
  auto manager = GLWUploadManager::sharedUploadMgr();
  EXPECT_EQ(controller().uploadStatus(), 1);
  EXPECT_EQ(heard->failures, 1) << "started, and without a server project the run fails at once";
  ASSERT_TRUE(manager->surfaceSpec());
  EXPECT_EQ(manager->surfaceSpec()->categoryName, "front");
  EXPECT_EQ(manager->auth(), controller().auth());
  // The factory copies the surface name, number and layout id into the task as given.
  auto task = manager->taskFactory().createTaskForImg(GLWImage::imageFromData(platform::Bytes{1, 2, 3}), "front", 2,
                                                      std::string("L1"));
  ASSERT_TRUE(task);
  EXPECT_EQ(task->surfaceCategoryName(), "front");
  EXPECT_EQ(task->surfaceNumber(), 2);
  EXPECT_EQ(task->layoutId(), "L1");

  // With every image already stored nothing is uploaded and success is reported at once, while
  // failures stay at 1.
  controller().setProject(printsProject(2, 2));
  GLWCommonUtilities().uploadImagesToProjectWithDelegate(heard);
  EXPECT_EQ(heard->successes, 1);
  EXPECT_EQ(heard->failures, 1);

  // Status 2 makes the call return without telling the delegate anything, even though two images
  // are unstored, so both counters stay as they were.
  controller().setUploadStatus(2);
  controller().setProject(printsProject(3, 1));
  GLWCommonUtilities().uploadImagesToProjectWithDelegate(heard);
  EXPECT_EQ(heard->failures, 1);
  EXPECT_EQ(heard->successes, 1);

  // After the reset, sharedUploadMgr builds a fresh manager instead of returning the old one.
  controller().resetCommonElements();
  EXPECT_NE(GLWUploadManager::sharedUploadMgr(), manager) << "the reset drops the shared upload manager";
}

TEST_F(GLWUtilitiesTest, TheDownloaderReadsHttpOnly) {
  service.route("GET", "/picture.jpg", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("JPEG", "image/jpeg");
  });
  platform::TemporaryFolder folder;
  ASSERT_TRUE(platform::writeFileAtomically(folder.path() + "/local.txt", "local"));
  // The outer optional shows the thread ran the call; the inner one is the read's result, empty
  // when nothing was read.
  std::optional<std::optional<platform::Bytes>> http, file, missing;
  // Off the main thread, as the kit's picture loading calls it.
  std::thread([&] {
    GLWConnectionImpl connection;
    http = connection.getDataFromUrl(*platform::URL::parse(service.baseURL() + "/picture.jpg"));
    // A file: URL is refused even though the file exists, so only HTTP is read.
    file = connection.getDataFromUrl(*platform::URL::fileURL(folder.path() + "/local.txt"));
    // A route the service does not serve also yields no data.
    missing = connection.getDataFromUrl(*platform::URL::parse(service.baseURL() + "/none.jpg"));
  }).join();
  ASSERT_TRUE(http && file && missing);
  EXPECT_EQ(*http, (platform::Bytes{'J', 'P', 'E', 'G'}));
  EXPECT_FALSE(*file) << "a file: URL reads nothing";
  EXPECT_FALSE(*missing);
}

TEST_F(GLWUtilitiesTest, TheStoreFrontsTheEmailAndTheLogoutSeam) {
  GLWUsernamePasswordStore::setEmailAddress("ann@example.com");
  EXPECT_EQ(GLWUsernamePasswordStore::getEmailAddress(), "ann@example.com");
  int logouts = 0;
  // A dummy account id is stored first so the default logout can be seen clearing it.
  platform::UserDefaults::standard().setString(kGLWDummyAccountUUIDKey, "GUEST");
  GLWUsernamePasswordStore::logout();  // no handler: the login wrapper signs the kit out
  EXPECT_EQ(GLWUsernamePasswordStore::getEmailAddress().value_or(""), "");
  EXPECT_TRUE(platform::UserDefaults::standard().objectForKey(kGLWDummyAccountUUIDKey).isNull());
  // A set handler replaces the wrapper entirely.
  GLWUsernamePasswordStore::setLogoutHandler([&] { ++logouts; });
  GLWUsernamePasswordStore::logout();
  EXPECT_EQ(logouts, 1);
  // Clearing the handler restores the wrapper for later tests, since the handler is process-wide.
  GLWUsernamePasswordStore::setLogoutHandler(nullptr);
}

}  // namespace
