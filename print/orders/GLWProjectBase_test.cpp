// Client projects over the shipped catalogue: merchandise ids, validation
// (code 58 and the checks without an error object), counts, media items,
// attributes, unit words, the category mapping and the kit's raises.
#include "platform/foundation/test_support.h"
#include "print/orders/GLWProjectBase.h"

#include <gtest/gtest.h>

#include "platform/text/resources.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWProductInfo.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/orders/GLWServerProject.h"
#include "print/test_support.h"

using platform::Value;

namespace {

// A GLWImage subclass that adds nothing; it exists so the tests can check that setPhotoList
// refuses anything other than a plain GLWImage.
class SubclassedImage : public GLWImage {};

// With no prefix, each picture is built from the same four bytes and has no service id. With a
// prefix, picture i gets the id prefix+i, so "P" with count 3 gives P0, P1 and P2, which the
// media-item test relies on.
std::vector<std::shared_ptr<GLWImage>> pictures(int count, const std::string& idPrefix = "") {
  std::vector<std::shared_ptr<GLWImage>> out;
  for (int i = 0; i < count; ++i)
    out.push_back(idPrefix.empty() ? GLWImage::imageFromData(platform::Bytes{0xFF, 0xD8, 0xFF, 0xD9})
                                   : GLWImage::imageFromGlimperaId(idPrefix + std::to_string(i)));
  return out;
}

// Returns nullopt both when the project has no attribute map and when the name is missing, so
// tests can compare against a string or check for absence in one call.
std::optional<std::string> attribute(const GLWProjectBase& project, const std::string& name) {
  const auto& attributes = project.projectAttributes();
  if (!attributes) return std::nullopt;
  auto it = attributes->find(name);
  if (it == attributes->end()) return std::nullopt;
  return it->second->value;
}

// Builds a detail sheet for merchandise id 1001 whose surface categories follow the given names in
// order, each sized 1200 by 1800. Tests install it on the controller to drive category mapping and
// image validation.
std::shared_ptr<GLWProjectSpec> specWithCategories(std::vector<std::string> names) {
  auto spec = std::make_shared<GLWProjectSpec>(Value(1001));
  spec->surfaceCategories.emplace();
  for (const auto& name : names) {
    auto category = std::make_shared<GLWProjectSpecSurfaceCategory>();
    category->categoryName = name;
    category->setSize({1200, 1800});
    spec->surfaceCategories->push_back(category);
  }
  return spec;
}

// SetUp saves the resource root, loads only the "print" resource folder from the source tree, and
// sets the website and locale so that the product table, the country code and the unit words
// resolve for that locale. TearDown undoes these steps in reverse order.
class GLWProjectBaseTest : public PrintKitTest {
 protected:
  void SetUp() override {
    PrintKitTest::SetUp();
    previousRoot_ = platform::Resources::root();
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(platform::sourceRoot() + "/resources");
    platform::Resources::registerFolder("print");
    controller().setGlobalWebsite("glimpera_cn");
    controller().setGlobalLocale("zh_Hans_CN");
    controller().setLocaleAndWebsite();
  }
  void TearDown() override {
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(previousRoot_);
    PrintKitTest::TearDown();
  }
  // Restored in TearDown so that later tests see the root they started with.
  std::string previousRoot_;
};

}  // namespace

// A default base project has product type -1 and merchandise id -1, so validation refuses it with
// code 58 in the PublisherAuth domain. The message and userInfo carry the current country code,
// and because no delivery option was set, userInfo has no deliveryOption key at all.
TEST_F(GLWProjectBaseTest, AFreshBaseProjectIsRefusedWithCode58) {
  auto project = std::make_shared<GLWProjectBase>();
  EXPECT_EQ(project->productType(), -1);
  EXPECT_EQ(project->getNumberOfItems(), 1);
  EXPECT_EQ(project->soldInSetsOf(), 1);
  EXPECT_TRUE(project->getProjectAttributes().empty());
  EXPECT_EQ(project->getMrchId(), -1);
  platform::OptionalError error;
  EXPECT_FALSE(project->validateProject(&error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "com.glimpera.PublisherAuth");
  EXPECT_EQ(error->code, 58);
  const std::string country = GLWUIUtils::getCountryCode();
  EXPECT_EQ(error->userInfo["message"],
            Value("SDK product id (-1) is not supported for the current country (" + country + ")"));
  EXPECT_EQ(error->userInfo["sdkProductId"], Value(-1));
  EXPECT_EQ(error->userInfo["countryCode"], Value(country));
  EXPECT_FALSE(error->userInfo.find("deliveryOption"));
}

// Each case validates twice, once with an error pointer and once without, and both results must
// agree. An error object is expected only when the case gives a message, so invalid projects such
// as prints without photos or a 19-page book must fail without producing one.
TEST_F(GLWProjectBaseTest, ValidationOfEachKindWithAndWithoutADeliveryOption) {
  const std::string country = GLWUIUtils::getCountryCode();
  struct Case {
    const char* what;
    std::shared_ptr<GLWProjectBase> project;
    std::optional<std::string> delivery;
    bool valid;
    std::string message;  // of code 58; "" for none
  };
  auto prints = [](int type, int photos) {
    auto p = GLWProjectBase::create<GLWProjectPrints>(type);
    p->setPhotoList(pictures(photos));
    return p;
  };
  auto book = [](int pages) {
    auto b = GLWProjectBase::create<GLWProjectBooks>(2000);
    b->setFrontCover(GLWImage::imageFromGlimperaId("F"));
    b->setInsidePageImagesArray(pictures(pages));
    return b;
  };
  auto card = [](std::optional<std::string> orientation) {
    auto c = GLWProjectBase::create<GLWProjectCard>(1000);
    c->setFront(GLWImage::imageFromGlimperaId("F"));
    c->setOrientation(std::move(orientation));
    return c;
  };
  auto single = [](int type, bool withPhoto) {
    auto s = GLWProjectBase::create<GLWProjectSingleImageItem>(type);
    if (withPhoto) s->setPhoto(GLWImage::imageFromGlimperaId("S"));
    return s;
  };
  // A book of 19 pages fails and one of 20 passes, so for product 2000 the check draws the line at
  // 20 pages. Card orientations are compared case by case: "Landscape" fails where "landscape"
  // passes. A single-image item of the unknown type 4099 still validates when it has a photo, so
  // that kind is not refused with code 58.
  const std::vector<Case> cases = {
      {"prints, 2 photos, no delivery option", prints(1, 2), std::nullopt, true, ""},
      {"prints, mail for me: the ALL row", prints(1, 2), "mailForMe", true, ""},
      {"prints of an unknown product", prints(9, 2), std::nullopt, false,
       "SDK product id (9) is not supported for the current country (" + country + ")"},
      {"prints of an unknown product with a delivery option", prints(9, 2), "mailOrder", false,
       "SDK product id (9) is not supported for the current country (" + country +
           ") and delivery method (mailOrder)"},
      {"a book sold by mail order only, asked mail for me", book(20), "mailForMe", false,
       "SDK product id (2000) is not supported for the current country (" + country +
           ") and delivery method (mailForMe)"},
      {"prints without photos: no error object", prints(1, 0), std::nullopt, false, ""},
      {"a book of 19 pages", book(19), std::nullopt, false, ""},
      {"a book of 20 pages", book(20), std::nullopt, true, ""},
      {"a card in landscape", card("landscape"), std::nullopt, true, ""},
      {"a card in portrait", card("portrait"), std::nullopt, true, ""},
      {"a card whose orientation differs by a capital", card("Landscape"), std::nullopt, false, ""},
      {"a card without an orientation", card(std::nullopt), std::nullopt, false, ""},
      {"a single-image item of an unknown product, with a photo", single(4099, true), std::nullopt, true, ""},
      {"a single-image item without a photo", single(4005, false), std::nullopt, false, ""},
      {"a server project of no product", std::make_shared<GLWProjectServerProject>(), std::nullopt, true, ""},
  };
  // SCOPED_TRACE labels each failure with the case text. The delivery option is set before
  // validating because the message gains " and delivery method (...)" only when an option is
  // present.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.project->setDeliveryOption(c.delivery);
    platform::OptionalError error;
    EXPECT_EQ(c.project->validateProject(&error), c.valid);
    EXPECT_EQ(c.project->validateProject(), c.valid);
    if (c.message.empty()) {
      EXPECT_FALSE(error);
      continue;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, kGLWErrorProductNotSupported);
    EXPECT_EQ(error->userInfo["message"], Value(c.message));
    // The expected value is the option's text, or an empty Value for the one message case that
    // sets no option.
    EXPECT_EQ(error->userInfo["deliveryOption"], c.delivery ? Value(*c.delivery) : Value());
  }
}

// Product type 1 maps to merchandise id 1001 for prints, and the unit word comes from the
// catalogue loaded for the zh_Hans_CN locale. Three photos give an image count, an item count and
// a sold-in-sets-of value of 3 each. The first photo becomes the product image unless a product
// image was set before the list.
TEST_F(GLWProjectBaseTest, PrintsCountPhotosAndRefuseAPictureSubclassKeepingTheOldList) {
  auto project = GLWProjectBase::create<GLWProjectPrints>(1);
  EXPECT_EQ(project->getMrchId(), 1001);
  EXPECT_EQ(project->productUnitsSingular(), "张") << "the unit words of the kit's table";
  EXPECT_EQ(attribute(*project, "paperType"), "glossy");
  auto photos = pictures(3);
  project->setPhotoList(photos);
  EXPECT_EQ(project->getImageCount(), 3);
  EXPECT_EQ(project->getNumberOfItems(), 3);
  EXPECT_EQ(project->getSoldInSetsOf(), 3);
  EXPECT_EQ(project->productImage(), photos[0]) << "the first photo represents the product";

  auto chosen = GLWImage::imageFromGlimperaId("chosen");
  auto other = std::make_shared<GLWProjectPrints>();
  other->setProductImage(chosen);
  other->setPhotoList(photos);
  EXPECT_EQ(other->productImage(), chosen) << "a product image set before stays";

  // Adding one SubclassedImage makes setPhotoList throw "Bad Array Element", and the earlier list
  // is still in place afterwards. The element check therefore has to run before the stored list is
  // replaced.
  auto mixed = photos;
  mixed.push_back(std::make_shared<SubclassedImage>());
  try {
    project->setPhotoList(mixed);
    FAIL() << "a subclass of GLWImage was taken";
  } catch (const GLWException& e) {
    EXPECT_EQ(e.name(), "Bad Array Element");
    EXPECT_EQ(e.reason(), "Array should only contain GLWImage object");
  }
  EXPECT_EQ(project->photoList(), photos) << "the old list stays";
  // checkContent fails on a list holding a null entry and passes on an empty list.
  EXPECT_FALSE(GLWProjectPrints::checkContent({nullptr}));
  EXPECT_TRUE(GLWProjectPrints::checkContent({}));
}

// Only pictures with a service id count as media items, and they are listed by id. For prints
// built with the prefix "P", the media items are P0, P1 and P2, so the media count equals the
// image count.
TEST_F(GLWProjectBaseTest, MediaItemsAreThePicturesAlreadyAtTheService) {
  auto prints = std::make_shared<GLWProjectPrints>();
  prints->setPhotoList(pictures(3, "P"));
  EXPECT_EQ(prints->getMediaItems(), (platform::List{Value("P0"), Value("P1"), Value("P2")}));
  EXPECT_EQ(prints->getMediaItemCount(), static_cast<std::uint64_t>(prints->getImageCount()))
      << "all at the service: nothing to upload";

  // The image count is 22: the front cover, the back cover and 20 pages. Only the front cover "F"
  // and page "I4" carry ids, and they are listed in that order.
  auto book = std::make_shared<GLWProjectBooks>();
  book->setFrontCover(GLWImage::imageFromGlimperaId("F"));
  book->setBackCover(GLWImage::imageFromData({0xFF}));
  auto pages = pictures(20);
  pages[4] = GLWImage::imageFromGlimperaId("I4");
  book->setInsidePageImagesArray(pages);
  EXPECT_EQ(book->getImageCount(), 22);
  EXPECT_EQ(book->getImageList().size(), 22u);
  EXPECT_EQ(book->getMediaItems(), (platform::List{Value("F"), Value("I4")}));

  // For a card, the media item list holds the image object itself rather than its id. The picture
  // built from data is counted as an image but not as a media item.
  auto card = std::make_shared<GLWProjectCard>();
  auto back = GLWImage::imageFromGlimperaId("B");
  card->setBack(back);
  card->setInside1(GLWImage::imageFromData({0xFF}));
  EXPECT_EQ(card->getImageCount(), 2);
  ASSERT_EQ(card->getMediaItemCount(), 1u);
  EXPECT_EQ(card->getMediaItems()[0].object<GLWImage>(), back) << "a card's media items are the pictures";

  auto single = std::make_shared<GLWProjectSingleImageItem>();
  single->setPhoto(GLWImage::imageFromGlimperaId("S"));
  EXPECT_EQ(single->getImageCount(), 1);
  EXPECT_EQ(single->getMediaItemCount(), 0u) << "a single-image item never has media items";
}

// Type 4005 gives picture_orientation and framecolor attributes. After framecolor is changed to
// white, calling setProductType(4005) again leaves it white. Switching to 4003 adds an orientation
// attribute, and type 4000 yields exactly one attribute.
TEST_F(GLWProjectBaseTest, AttributesByKindAndTheSingleImageItemsKeepTheirs) {
  auto item = GLWProjectBase::create<GLWProjectSingleImageItem>(4005);
  EXPECT_EQ(attribute(*item, "picture_orientation"), "landscape");
  EXPECT_EQ(attribute(*item, "framecolor"), "black");
  item->addProjectAttributeWithKey("framecolor", "white", "stringType");
  item->setProductType(4005);
  EXPECT_EQ(attribute(*item, "framecolor"), "white") << "a later setProductType replaces no attribute";
  item->setProductType(4003);
  EXPECT_EQ(attribute(*item, "orientation"), "landscape");
  EXPECT_FALSE(item->productUnitsSingular()) << "single-image items have no unit words";
  EXPECT_EQ(GLWProjectBase::create<GLWProjectSingleImageItem>(4000)->getProjectAttributes().size(), 1u);

  // An attribute added with "numericType" is dropped, because only string attributes are kept.
  // Adding the same name twice leaves the last value.
  item->addProjectAttributeWithKey("size", "10", "numericType");
  EXPECT_FALSE(attribute(*item, "size")) << "only string attributes";
  item->addProjectAttributeWithKey("size", "A", "stringType");
  item->addProjectAttributeWithKey("size", "B", "stringType");
  EXPECT_EQ(attribute(*item, "size"), "B") << "the same name twice keeps the last";

  // A book of type 2000 starts with cover CustomCover and printMode duplex. setPrintMode rewrites
  // the printMode attribute, and trying to set auto rotation on a book throws "Not allowed".
  auto book = GLWProjectBase::create<GLWProjectBooks>(2000);
  EXPECT_EQ(attribute(*book, "cover"), "CustomCover");
  EXPECT_EQ(attribute(*book, "printMode"), "duplex");
  book->setPrintMode("simplex");
  EXPECT_EQ(attribute(*book, "printMode"), "simplex");
  EXPECT_EQ(book->productUnitsPlural(), "本");
  try {
    book->setIsAutoRotationAllowed(false);
    FAIL() << "auto rotation was set on a book";
  } catch (const GLWException& e) {
    EXPECT_EQ(e.name(), "Not allowed");
    EXPECT_EQ(e.reason(), "auto rotation not allowed for books");
  }

  // For a card, isSlimLine follows the product type rather than the stored flag: 1000 reads true
  // after setting false, and 1003 reads false after setting true.
  auto card = GLWProjectBase::create<GLWProjectCard>(1000);
  EXPECT_EQ(card->orientation(), "landscape");
  EXPECT_EQ(attribute(*card, "orientation"), "landscape");
  EXPECT_EQ(attribute(*card, "paperType"), "glossy");
  card->setIsSlimLine(false);
  EXPECT_TRUE(card->isSlimLine()) << "product type 1000 is slim-line whatever was stored";
  card->setProductType(1003);
  card->setIsSlimLine(true);
  EXPECT_FALSE(card->isSlimLine());
}

// A server project has type 3000 and unit word "件". Its merchandise id comes from the server
// project held by the controller, but only when leadingMrchId is positive: 0 still gives -1, while
// 555 gives 555.
TEST_F(GLWProjectBaseTest, AServerProjectFallsBackToTheHeldProjectsLeadingId) {
  auto project = std::make_shared<GLWProjectServerProject>();
  EXPECT_EQ(project->productType(), 3000);
  EXPECT_EQ(project->productUnitsSingular(), "件");
  EXPECT_EQ(project->getMrchId(), -1);
  auto held = std::make_shared<GLWProject>();
  held->leadingMrchId = 0;
  controller().setServerProject(held);
  EXPECT_EQ(project->getMrchId(), -1) << "a leading id that is not positive";
  held->leadingMrchId = 555;
  EXPECT_EQ(project->getMrchId(), 555);

  // The project's own server project has one category with two surfaces, so the image count is 2.
  // The media count stays 0 until the project is the controller's current project and has a server
  // project id; then it becomes 2.
  auto own = std::make_shared<GLWProject>();
  auto category = std::make_shared<GLWSurfaceCategory>();
  category->surfaces = std::vector<std::shared_ptr<GLWSurface>>{std::make_shared<GLWSurface>(),
                                                                 std::make_shared<GLWSurface>()};
  own->surfaceCategories = std::vector<std::shared_ptr<GLWSurfaceCategory>>{category};
  project->setServerProject(own);
  EXPECT_EQ(project->getImageCount(), 2);
  EXPECT_EQ(project->getMediaItemCount(), 0u) << "the current project has no server project id";
  controller().setProject(project);
  project->setServerProjectId(std::string("SP-1"));
  EXPECT_EQ(project->getMediaItemCount(), 2u);
}

// Without a detail sheet on the controller the mapping is empty. With categories "Prints" and
// "Other", only "Prints" is mapped; it is not single and holds the whole photo list.
TEST_F(GLWProjectBaseTest, TheCategoryMappingFollowsTheDetailSheet) {
  auto prints = std::make_shared<GLWProjectPrints>();
  prints->setPhotoList(pictures(2));
  EXPECT_TRUE(prints->getCategoryImageMapping().empty()) << "no detail sheet, no mapping";
  controller().setProjectSpec(specWithCategories({"Prints", "Other"}));
  auto mapping = prints->getCategoryImageMapping();
  ASSERT_EQ(mapping.size(), 1u);
  EXPECT_FALSE(mapping["Prints"].single);
  EXPECT_EQ(mapping["Prints"].images, prints->photoList());

  // For the book, "cover" is single and holds only the front cover, and "inside page" holds all 20
  // pages. The sheet's "back" category gets no entry even though a back cover is set.
  controller().setProjectSpec(specWithCategories({"cover", "inside page", "back"}));
  auto book = std::make_shared<GLWProjectBooks>();
  auto front = GLWImage::imageFromGlimperaId("F");
  book->setFrontCover(front);
  book->setBackCover(GLWImage::imageFromGlimperaId("B"));
  book->setInsidePageImagesArray(pictures(20));
  mapping = book->getCategoryImageMapping();
  ASSERT_EQ(mapping.size(), 2u) << "the back cover is not mapped";
  EXPECT_TRUE(mapping["cover"].single);
  EXPECT_EQ(mapping["cover"].images, std::vector<std::shared_ptr<GLWImage>>{front});
  EXPECT_EQ(mapping["inside page"].images.size(), 20u);
}

// Rows map product type to merchandise id, project name and surface category name; the book has no
// category. Type 4 is not in the table, so it throws with the name "GLWException".
TEST_F(GLWProjectBaseTest, SinglePhotoProductsOfTheTableAndAnUnknownTypeRaises) {
  struct Case {
    std::int64_t type, mrchId;
    std::string name;
    std::optional<std::string> category;
  };
  const std::vector<Case> cases = {{1, 1000, "4x6 Print", "4x6 print"},
                                   {2, 1001, "5x7 Print", "5x7 print"},
                                   {3, 70583, "4x4 Print", "4x4 print"},
                                   {1000, 16356, "5x7 flat card", "5x7 flat card"},
                                   {2000, 70568, "5x7 book", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    GLWSinglePhotoProduct product(c.type);
    EXPECT_EQ(product.mrchId(), c.mrchId);
    EXPECT_EQ(product.projectName(), c.name);
    EXPECT_EQ(product.surfaceCategoryName(), c.category);
  }
  try {
    GLWSinglePhotoProduct product(4);
    FAIL();
  } catch (const GLWException& e) {
    EXPECT_EQ(e.name(), "GLWException");
    EXPECT_EQ(e.reason(), "Unknown productType: 4");
  }
}

// An assets-library URL counts as one device URL as soon as validation starts, and it counts as
// retrieved once either delegate callback has run. The main loop is spun with a limit of 10 while
// waiting.
TEST_F(GLWProjectBaseTest, CreatingAProjectResetsTheDeviceCounters) {
  auto project = std::make_shared<GLWProjectPrints>();
  project->setPhotoList({GLWImage::imageFromURL(*platform::URL::parse("assets-library://asset/asset.jpg?id=1"))});
  controller().setProjectSpec(specWithCategories({"Prints"}));
  // Heard counts either callback, because the test only needs to know that validation finished.
  struct Heard : GLWImageValidationDelegate {
    void imageValidationSucceeded() override { ++calls; }
    void imageValidationFailedWithInvalidImageList(const std::optional<std::vector<std::shared_ptr<GLWImage>>>&,
                                                   const platform::OptionalError&) override {
      ++calls;
    }
    int calls = 0;
  };
  auto heard = std::make_shared<Heard>();
  project->imageValidationWithProductType(1, heard);
  EXPECT_EQ(GLWProjectBase::numDeviceURLs(), 1);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return heard->calls > 0; }, 10));
  EXPECT_EQ(GLWProjectBase::numDeviceURLsRetrieved(), 1);
  // The card is built and thrown away; constructing it alone sets both static counters back to 0.
  std::make_shared<GLWProjectCard>();
  EXPECT_EQ(GLWProjectBase::numDeviceURLs(), 0);
  EXPECT_EQ(GLWProjectBase::numDeviceURLsRetrieved(), 0);
}
