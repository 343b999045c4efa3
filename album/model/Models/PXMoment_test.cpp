/*
 * Checks moments against a real database through the album test fixture. It covers creation and
 * lookup by day, adding photos, destroying, moving memberships after an upload, the place texts
 * and their colour runs, the service row and its archive, and the wrapper's texts. Table contents
 * are read back with raw SQL, so each check sees what was actually stored.
 */
#include "album/model/Models/PXMoment.h"

#include <gtest/gtest.h>

#include "album/model/Models/PXMomentVO.h"
#include "album/model/Models/PXMomentWrapper.h"
#include "album/model/Models/PXPhoto.h"
#include "album/model/test_support.h"
#include "platform/foundation/keyed_archive.h"

using platform::List;
using platform::Value;

namespace {

class MomentTest : public albumtest::AlbumModelTest {
 protected:
  // These are unsaved photo records; addPhotos is what saves them.
  static std::shared_ptr<PXLocalPhoto> localPhoto(const std::string& id, double time) {
    auto photo = PXLocalPhoto::create();
    photo->photoID = id;
    photo->time = time;
    return photo;
  }
  static std::shared_ptr<QMPicture> picture(const std::string& id, double time) {
    auto photo = QMPicture::create();
    photo->photoID = id;
    photo->time = time;
    return photo;
  }
  // Saves the venue at once, so venueString and attributeTitle can find it by its id.
  static std::shared_ptr<PXVenue> venue(const std::string& id, std::optional<std::string> name,
                                        std::optional<std::string> district = std::nullopt,
                                        std::optional<std::string> address = std::nullopt) {
    auto v = PXVenue::create();
    v->venueId = id;
    v->name = std::move(name);
    v->district = std::move(district);
    v->displayAddress = std::move(address);
    EXPECT_TRUE(v->save());
    return v;
  }
};

TEST_F(MomentTest, MomentsAreCreatedWithTheNextIdAndFoundByDay) {
  // Ids start at 1 on an empty table and each new moment takes the largest id plus one, so the
  // second is 2. endAt stays 0 until photos are added.
  EXPECT_TRUE(PXMoment::checkIsEmpty());
  auto first = PXMoment::createWithDateString("2014年05月14日", 1400000000);
  auto second = PXMoment::createWithDateString("2014年05月14日", 1400003600);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->ID(), 1);
  EXPECT_EQ(second->ID(), 2);
  EXPECT_FALSE(PXMoment::checkIsEmpty());
  EXPECT_EQ(sqlite3("SELECT id, startAt, dateString, endAt FROM PXMoment ORDER BY id;"),
            "1|1400000000|2014年05月14日|0\n2|1400003600|2014年05月14日|0\n");

  // The latest start first, whichever kind; without the flag only a local one.
  second->remoteID = "M2";
  // With the later start 1400003600, the service moment comes first in the start-descending list.
  // The flagged lookup and the default one return it, while the unflagged lookup skips it and
  // returns the local moment 1.
  ASSERT_TRUE(second->save());
  EXPECT_EQ(PXMoment::loadMomentByDateString("2014年05月14日", true), second);
  EXPECT_EQ(PXMoment::loadMomentByDateString("2014年05月14日"), second);
  EXPECT_EQ(PXMoment::loadMomentByDateString("2014年05月14日", false), first);
  EXPECT_EQ(PXMoment::loadMomentByDateString("2014年05月15日", true), nullptr);

  // A day with only a service moment has no local moment.
  auto service = PXMoment::createWithDateString("2014年05月15日", 1400100000);
  service->remoteID = "M3";
  ASSERT_TRUE(service->save());
  // Without the flag, a day holding only a service moment answers nothing rather than falling back
  // to it.
  EXPECT_EQ(PXMoment::loadMomentByDateString("2014年05月15日", false), nullptr);
  EXPECT_EQ(PXMoment::loadMomentByDateString("2014年05月15日", true), service);

  // A day with no moment adds none, and an empty list of days finds nothing.
  auto days = PXMoment::loadMomentsByDateStringArray({"2014年05月15日", "2014年05月16日"});
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0], service);
  EXPECT_TRUE(PXMoment::loadMomentsByDateStringArray({}).empty());
}

// The end starts at 1400000500. Photo times 900, 100 and 300 past 1400000000 raise it only to the
// largest, 1400000900. Both local photos get saved (count 2), the already stored picture keeps its
// row, and all three get memberships in moment 1.
TEST_F(MomentTest, AddPhotosSavesThemMakesMembershipsAndMovesTheEnd) {
  auto moment = PXMoment::createWithDateString("2014年05月14日", 1400000000);
  moment->endAt = 1400000500;
  ASSERT_TRUE(moment->save());
  auto stored = picture("R1", 1400000100);
  ASSERT_TRUE(stored->save());
  ASSERT_TRUE(moment->addPhotos({localPhoto("assets-library://1", 1400000900), stored,
                                 localPhoto("assets-library://2", 1400000300)}));
  EXPECT_EQ(moment->endAt, 1400000900);
  EXPECT_EQ(sqlite3("SELECT endAt FROM PXMoment; SELECT photoID, momentID FROM PXMomentMembership ORDER BY photoID;"
                    "SELECT count(*) FROM PXLocalPhoto;"),
            "1400000900\nR1|1\nassets-library://1|1\nassets-library://2|1\n2\n");

  // Earlier photos leave the end where it is.
  ASSERT_TRUE(moment->addPhotos({localPhoto("assets-library://3", 1400000000)}));
  // 1400000000 is below the kept end, so endAt does not move.
  EXPECT_EQ(moment->endAt, 1400000900);

  // A moment that is not stored takes nothing.
  auto unsaved = PXMoment::create();
  // A moment that was never stored answers false before saving anything. The membership count
  // stays at the four made above, and the local photo is not written.
  EXPECT_FALSE(unsaved->addPhotos({localPhoto("assets-library://4", 1)}));
  EXPECT_EQ(PXMomentMembership::countWhere(), 4);
  EXPECT_FALSE(PXLocalPhoto::findByPrimaryKey("assets-library://4"));
}

TEST_F(MomentTest, DestroyDeletesMembershipsAndPicturesButKeepsLocalPhotos) {
  auto moment = PXMoment::createWithDateString("2014年05月14日", 1400000000);
  auto other = PXMoment::createWithDateString("2014年05月14日", 1400000000);
  ASSERT_TRUE(moment->addPhotos({localPhoto("assets-library://1", 1), picture("R1", 2), picture("R2", 3)}));
  ASSERT_TRUE(other->addPhotos({picture("R3", 4)}));
  ASSERT_TRUE(moment->destory());
  EXPECT_TRUE(moment->isDeleted());
  EXPECT_EQ(sqlite3("SELECT id FROM PXMoment; SELECT photoID FROM PXMomentMembership; SELECT photoID FROM QMPicture;"
                    "SELECT photoID FROM PXLocalPhoto;"),
            "2\nR3\nR3\nassets-library://1\n");
}

TEST_F(MomentTest, UpdateLocalAssetMovesTheMembershipToThePicture) {
  auto moment = PXMoment::createWithDateString("2014年05月14日", 1400000000);
  ASSERT_TRUE(moment->addPhotos({localPhoto("assets-library://1", 1)}));
  // The local photo's membership row disappears and R1 takes over its moment 1.
  EXPECT_TRUE(PXMomentMembership::updateLocalAsset("assets-library://1", picture("R1", 1)));
  // No membership of the local photo: the picture's is in moment 0.
  EXPECT_TRUE(PXMomentMembership::updateLocalAsset("assets-library://9", picture("R9", 1)));
  EXPECT_EQ(sqlite3("SELECT photoID, momentID FROM PXMomentMembership ORDER BY photoID;"), "R1|1\nR9|0\n");
}

TEST_F(MomentTest, PlaceTextsOfMoments) {
  // KD_2's blank name leaves the district alone, and KD_3 has no district, so its name is used.
  // FS_1 falls back to the display address, US_1 is a user place, and FS_2 has no text at all.
  venue("KD_1", "西湖", "西湖区");
  venue("KD_2", " ", "上城区");
  venue("KD_3", "断桥");  // no district: type 0
  venue("FS_1", std::nullopt, std::nullopt, "中山路 1 号");
  venue("US_1", "我的家");
  venue("FS_2", std::nullopt);
  // The two title colours are gray 0xB8B8B8 for the frame and blue 0x009CFF for the place, given
  // as fractions of 255.
  const platform::Color gray = platform::Color::rgba(0xB8 / 255.0, 0xB8 / 255.0, 0xB8 / 255.0);
  const platform::Color blue = platform::Color::rgba(0, 0x9C / 255.0, 1);
  struct Case {
    std::optional<std::string> remoteID, venueId;
    std::optional<std::string> venueString;
    std::optional<std::string> title;
    bool framed = false;
  };
  // The title follows the string with two exceptions. A user place shows the bare name. A missing,
  // unknown or blank venue id, or a venue without text, shows the placeholder. A local moment
  // still gets a string but has no title.
  const Case cases[] = {
      {"M", "KD_1", "在 西湖区 的 西湖 附近", "在 西湖区 的 西湖 附近", true},
      {"M", "KD_2", "在 上城区 附近", "在 上城区 附近", true},
      {"M", "KD_3", "在 断桥 附近", "在 断桥 附近", true},
      {"M", "FS_1", "在 中山路 1 号 附近", "在 中山路 1 号 附近", true},
      // A place the user made: the name alone in blue, while the string still frames it.
      {"M", "US_1", "在 我的家 附近", "我的家", false},
      {"M", "FS_2", std::nullopt, "为时光添加地点", false},
      {"M", "nowhere", std::nullopt, "为时光添加地点", false},
      {"M", std::nullopt, std::nullopt, "为时光添加地点", false},
      {"M", " ", std::nullopt, "为时光添加地点", false},
      // A local moment has no title.
      {std::nullopt, "KD_1", "在 西湖区 的 西湖 附近", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venueId.value_or("(none)"));
    auto moment = PXMoment::create();
    moment->remoteID = c.remoteID;
    moment->venueId = c.venueId;
    EXPECT_EQ(moment->venueString(), c.venueString);
    auto title = moment->attributeTitle();
    ASSERT_EQ(title.has_value(), c.title.has_value());
    if (!title) continue;
    EXPECT_EQ(title->string(), *c.title);
    const std::size_t length = platform::utf16Length(*c.title);
    std::vector<platform::AttributedString::Run> runs;
    platform::TextAttributes grayText, blueText;
    grayText.foregroundColor = gray;
    blueText.foregroundColor = blue;
    if (c.framed) {
      // The frame "在  附近" is 5 UTF-16 units, split at 2. For "在 断桥 附近" (7 units) the runs are gray
      // 0 to 2, blue 2 to 4 for the place, and gray 4 to 7.
      runs = {{{0, 2}, grayText}, {{2, length - 5}, blueText}, {{length - 3, 3}, grayText}};
    } else {
      runs = {{{0, length}, blueText}};
    }
    EXPECT_EQ(title->runs(), runs);
  }
  // A null venue has no address text.
  EXPECT_EQ(PXMoment::_addressTextForVenue(nullptr), std::nullopt);
}

TEST_F(MomentTest, MomentRowsAreReadAndArchivedWithTheirKeysOnly) {
  // The row has ten values. The extra one after the ninth and the unread index 3 change nothing,
  // and the "0" at index 4 is expected to give no place text.
  auto vo = PXMomentVO::initWithResponseArray(
      Value(List{"M1", "1", "KD_1", "x", "0", "grid", "1400000000", "1400000100", "12", "extra"}));
  ASSERT_TRUE(vo);
  EXPECT_EQ(vo->remoteID, "M1");
  EXPECT_TRUE(vo->isDeleted);
  EXPECT_EQ(vo->venueID, "KD_1");
  EXPECT_EQ(vo->geoInfo, std::nullopt);
  EXPECT_EQ(vo->collageType, "grid");
  EXPECT_EQ(vo->startAt, 1400000000);
  EXPECT_EQ(vo->modifyAt, 1400000100);
  EXPECT_EQ(vo->photosCount, 12u);

  // A numeric id still gives its text and "0" is not deleted. The blank venue id and the "0"
  // collage type both come back as none.
  auto blank = PXMomentVO::initWithResponseArray(Value(List{Value(7), "0", " ", "", "", "0", "", "", ""}));
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->remoteID, "7");
  EXPECT_FALSE(blank->isDeleted);
  EXPECT_EQ(blank->venueID, std::nullopt);
  EXPECT_EQ(blank->collageType, std::nullopt);
  // Fewer than nine values, or no list at all, yields nothing.
  EXPECT_FALSE(PXMomentVO::initWithResponseArray(Value(List{"M1", "0", "KD_1"})));
  EXPECT_FALSE(PXMomentVO::initWithResponseArray(Value()));

  // The fractional modification time shows that the archive keeps reals. The picture rows and
  // stored moment are set only to show that they are left out.
  vo->modifyAt = 1400000100.7;
  vo->extAlreadySaved = true;
  vo->pictureVOArray.push_back(std::make_shared<PXPictureVO>());
  vo->dbMoment = PXMoment::create();
  const platform::Bytes data = platform::KeyedArchiver::archivedData(vo->archived());
  ASSERT_FALSE(data.empty());
  const auto root = platform::KeyedUnarchiver::unarchiveObject(data);
  ASSERT_TRUE(root);
  std::vector<std::string> keys;
  // Expects exactly these keys plus the class entry, in the dictionary's iteration order; none of
  // the left-out fields appear.
  for (const auto& [key, value] : root->dict()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"$class", "extAlreadySaved", "modifyAt", "photosCount", "remoteID",
                                            "startAt", "venueID"}));
  auto back = PXMomentVO::unarchived(*root);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->remoteID, "M1");
  EXPECT_EQ(back->venueID, "KD_1");
  EXPECT_EQ(back->startAt, 1400000000);
  EXPECT_EQ(back->modifyAt, 1400000100.7);
  EXPECT_EQ(back->photosCount, 12u);
  EXPECT_TRUE(back->extAlreadySaved);
  EXPECT_FALSE(back->isDeleted);
  EXPECT_EQ(back->collageType, std::nullopt);
  EXPECT_TRUE(back->pictureVOArray.empty());
  EXPECT_FALSE(back->dbMoment);
  // A well-formed archive of another class is refused.
  EXPECT_FALSE(PXMomentVO::unarchived(platform::archivedObject("PXStory")));
}

TEST_F(MomentTest, AMomentRowBuildsAndRefreshesMoments) {
  // The row gives whole seconds, and a fractional modification time is then set by hand to see the
  // cut.
  auto vo = PXMomentVO::initWithResponseArray(
      Value(List{"M1", "0", "FS_1", "", "", "grid", "1400000000", "1400000100", "2"}));
  vo->modifyAt = 1400000100.9;
  // buildMoment leaves the moment unsaved. The modification time loses its .9, and the day string
  // comes from the start.
  auto moment = vo->buildMoment();
  EXPECT_FALSE(moment->isSaved());
  EXPECT_EQ(moment->remoteID, "M1");
  EXPECT_EQ(moment->venueId, "FS_1");
  EXPECT_EQ(moment->collageType, "grid");
  EXPECT_EQ(moment->startAt, 1400000000);
  EXPECT_EQ(moment->lastModifyTime, 1400000100);
  EXPECT_EQ(moment->dateString, "2014年05月14日");

  // Refreshing keeps an existing remote id but copies the venue id as it is, so a cleared id on
  // the row clears the moment's.
  moment->remoteID = "kept";
  vo->venueID.reset();
  vo->setAttributeToMoment(*moment);
  EXPECT_EQ(moment->remoteID, "kept");
  EXPECT_EQ(moment->venueId, std::nullopt);
}

TEST_F(MomentTest, WrapperTexts) {
  // 08:10 and 09:05 on 14 May 2014 in Shanghai.
  const double at0810 = 1400026200, at0905 = 1400029500;
  // The stored column holds a wrong text to show that the wrapper's dateString is computed from
  // the start.
  auto moment = PXMoment::create();
  moment->startAt = at0810;
  moment->dateString = "stored column";
  moment->venueId = "KD_1";
  moment->remoteID = "M1";
  auto wrapper = PXMomentWrapper::wrapperWithDBMoment(moment);
  EXPECT_EQ(wrapper->ID(), moment->id);
  EXPECT_EQ(wrapper->venueId(), "KD_1");
  EXPECT_EQ(wrapper->remoteID(), "M1");
  EXPECT_EQ(wrapper->dateString(), "2014年05月14日");
  EXPECT_EQ(wrapper->yearMonthString(), "2014年05月");
  EXPECT_EQ(wrapper->timeString(), std::nullopt);

  // Each photo holds a weak link back to the wrapper; the check after the loop confirms it
  // resolves while the wrapper lives.
  const auto photoAt = [&](double t) {
    auto photo = std::make_shared<PXPhoto>();
    photo->time = t;
    photo->moment = wrapper;
    return photo;
  };
  struct Case {
    std::vector<double> newestFirst;
    std::optional<std::string> text;
  };
  // Photos are listed newest first, so the text reads oldest to newest and a middle photo is
  // ignored.
  const Case cases[] = {
      {{at0810}, "08:10"},
      {{at0905, at0810}, "08:10 - 09:05"},
      {{at0905, at0905 - 60, at0810}, "08:10 - 09:05"},
  };
  for (const Case& c : cases) {
    wrapper->photoCollection.clear();
    for (double t : c.newestFirst) wrapper->photoCollection.push_back(photoAt(t));
    EXPECT_EQ(wrapper->timeString(), c.text);
  }
  EXPECT_EQ(wrapper->photoCollection.front()->moment.lock(), wrapper);
  // A start of 0 silences the text even with photos present.
  moment->startAt = 0;
  EXPECT_EQ(wrapper->timeString(), std::nullopt);

  // These are the boundary hours of each band; 0 and 2 show the fall-through into "上午".
  const std::pair<int, const char*> frames[] = {{0, "上午"},  {2, "上午"},  {3, "早上"},  {9, "早上"},
                                                {10, "上午"}, {12, "上午"}, {13, "下午"}, {16, "下午"},
                                                {17, "晚上"}, {23, "晚上"}};
  for (const auto& [hour, text] : frames) EXPECT_EQ(PXMomentWrapper::_timeFrameOfHour(hour), text) << hour;
}

}  // namespace
