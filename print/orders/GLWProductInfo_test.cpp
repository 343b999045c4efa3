// The product catalogue: lookups over the shipped "ProductList.plist", its
// display texts through the kit's language bundle, a file with unusual rows,
// and the products hosts describe.
#include "platform/foundation/test_support.h"
#include "print/orders/GLWProductInfo.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/property_list.h"
#include "platform/text/resources.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWAppInfo.h"
#include "print/orders/GLWProjectBase.h"
#include "print/test_support.h"

using platform::Value;

namespace {

// The fixture points resource lookups at the source tree's "resources" folder with "print"
// registered, so the catalogue reads the shipped product list. TearDown restores the previous
// root.
class GLWProductInfoTest : public PrintKitTest {
 protected:
  void SetUp() override {
    PrintKitTest::SetUp();
    previousRoot_ = platform::Resources::root();
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(platform::sourceRoot() + "/resources");
    platform::Resources::registerFolder("print");
  }
  void TearDown() override {
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(previousRoot_);
    PrintKitTest::TearDown();
  }
  // The kit in the locale (its texts and the website's country).
  void useLocale(const std::string& website, const std::string& locale) {
    // The controller's language table, used by localizeLookup, follows the locale set here.
    controller().setGlobalWebsite(website);
    controller().setGlobalLocale(locale);
    controller().setLocaleAndWebsite();
  }
  // A resource folder "print" holding only `products` as the product list.
  void useProductFile(const platform::List& products) {
    // Writes the rows under "GLWProducts" into a temporary "print" folder and moves resource
    // lookups there, so later reads of ProductList.plist see only these rows.
    const std::string folder = files_.path() + "/print";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(platform::PropertyList::writeToFile(Value(platform::Dict{{"GLWProducts", Value(products)}}),
                                                    folder + "/ProductList.plist"));
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(files_.path());
    platform::Resources::registerFolder("print");
  }
  // Builds an application merchandise item with the id, short description and channels that
  // addProductInfoFromProject searches for and falls back to.
  static std::shared_ptr<GLWAppMrchInfo> item(std::int64_t id, const std::string& text,
                                              std::vector<std::string> channels) {
    auto m = std::make_shared<GLWAppMrchInfo>();
    m->mrchId = Value(id);
    m->shortDescription = text;
    m->fulfillmentChannels = std::move(channels);
    return m;
  }

  platform::TemporaryFolder files_;
  std::string previousRoot_;
};

}  // namespace

TEST_F(GLWProductInfoTest, LookupsByProductDeliveryAndCountryOverTheShippedCatalogue) {
  useLocale("glimpera_cn", "zh_Hans_CN");
  const auto& catalogue = *controller().productInfoUtil();
  // The count is checked first so that a change to the shipped file shows up here and not as
  // confusing case failures.
  ASSERT_EQ(catalogue.list().size(), 6u) << "the shipped rows, in file order";
  struct Case {
    const char* what;
    std::int64_t productId;
    std::optional<std::string> method;
    std::string country;
    std::int64_t mrchId;  // -1: none
  };
  // Each case gives a product id, a method and a country, and expects an mrchId, or -1 for no
  // product. Together they cover case-insensitive countries, the ALL row, methods that do not
  // filter, rows without a delivery option and an unknown product.
  const std::vector<Case> cases = {
      {"mail order in the row's country, written in lower case", 1, "mailOrder", "cn", 1001},
      {"mail for me anywhere: the ALL row", 1, "mailForMe", "DE", 1003},
      {"mail order in another country: nothing", 1, "mailOrder", "DE", -1},
      {"no delivery method: no filter, first row of the country", 1, std::nullopt, "CN", 1001},
      {"another method: no filter", 1, "pickup", "DE", 1003},
      {"a row without a delivery option passes mail order", 2, "mailOrder", "US", 1002},
      {"... and mail for me", 2, "mailForMe", "cn", 1002},
      {"but not another country", 2, "mailForMe", "DE", -1},
      {"the word ALL asked for in any case", 1000, "mailOrder", "all", 16356},
      {"an unknown product", 77, std::nullopt, "CN", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto info = catalogue.getProductInfo(c.productId, c.method, c.country);
    EXPECT_EQ(info ? info->mrchId : -1, c.mrchId);
  }
  // productHasM4M asks for country "ALL", so only rows that list ALL count.
  EXPECT_TRUE(catalogue.productHasM4M(1));
  EXPECT_FALSE(catalogue.productHasM4M(2)) << "a row without a delivery option, but not in every country";
  EXPECT_FALSE(catalogue.productHasM4M(1000));
  // Product 1 has two rows: one for mail order in its country and one for mail for me everywhere.
  EXPECT_EQ(catalogue.getProductInfoWithSDKProductId(1).size(), 2u);
  ASSERT_TRUE(catalogue.getProductInfoWithMrchId(1002)) << "\"mrchId\" written as text";
  EXPECT_EQ(catalogue.getProductInfoWithMrchId(1002)->sdkProductName, "PRINTS_5X7");
  EXPECT_FALSE(catalogue.getProductInfoWithMrchId(4));
  EXPECT_TRUE(GLWProductInfoUtil::arrayContainsCaseInsensativeString({"cn", "US"}, "CN"));
  EXPECT_FALSE(GLWProductInfoUtil::arrayContainsCaseInsensativeString({}, "CN"));
}

TEST_F(GLWProductInfoTest, DisplayTextsAreTranslatedWhereTheTableHasThemElseTheFilesValues) {
  struct Case {
    const char* website;
    const char* locale;
    std::string name, plural, size;
  };
  const std::vector<Case> cases = {
      {"glimpera_cn", "zh_Hans_CN", "4x6 英寸照片", "4x6 英寸照片（多张）", "4 x 6 in"},
      {"glimpera_us", "en_US", "4x6 Print", "4x6 Prints", "4 x 6 in"},
  };
  // The same mrchId is read under two locales. The name and plural come from each table, and the
  // size comes from the file both times.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    useLocale(c.website, c.locale);
    // A fresh catalogue is built per locale, because texts are localised while rows are parsed,
    // not when they are looked up.
    GLWProductInfoUtil catalogue{std::string(kGLWProductListFile)};
    auto info = catalogue.getProductInfoWithMrchId(1001);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->displayName, c.name);
    EXPECT_EQ(info->displayNamePlural, c.plural);
    EXPECT_EQ(info->displaySize, c.size) << "no translation of the size: the file's";
  }
}

TEST_F(GLWProductInfoTest, AFileWithUnusualRowsAndNamesThatReadNothing) {
  // Rows: the text id "77" is kept; the "12x" id and the list id are dropped; the plain string row
  // is dropped; the row with no mrchId is kept with 0.
  useProductFile(platform::List{
      Value(platform::Dict{{"mrchId", Value("77")}, {"sdkProductId", Value(5)}, {"countries", Value(platform::List{Value("all")})}}),
      Value(platform::Dict{{"mrchId", Value("12x")}, {"sdkProductId", Value(6)}, {"countries", Value(platform::List{Value("ALL")})}}),
      Value(platform::Dict{{"mrchId", Value(platform::List{})}, {"sdkProductId", Value(6)}}),
      Value("not a row"),
      Value(platform::Dict{{"sdkProductId", Value(7)}, {"displayName", Value("Plain")}}),
  });
  useLocale("glimpera_us", "en_US");
  GLWProductInfoUtil catalogue{std::string(kGLWProductListFile)};
  ASSERT_EQ(catalogue.list().size(), 2u) << "the malformed ids and the row that is no dictionary are left out";
  EXPECT_EQ(catalogue.list()[0]->mrchId, 77);
  EXPECT_EQ(catalogue.list()[1]->mrchId, 0) << "a missing number reads as 0";
  EXPECT_FALSE(catalogue.list()[1]->countries);
  EXPECT_EQ(catalogue.list()[1]->displayName, "Plain");
  // The row holds "all", so only a caller asking for some case of "all" gets it.
  EXPECT_FALSE(catalogue.getProductInfo(5, std::nullopt, "US")) << "\"all\" is not ALL";
  EXPECT_TRUE(catalogue.getProductInfo(5, std::nullopt, "All")) << "but matches the word asked for";
  EXPECT_FALSE(catalogue.getProductInfo(6, std::nullopt, "US")) << "the row with a malformed id is not there";

  // A project of the left-out product is refused with code 58.
  auto project = GLWProjectBase::create<GLWProjectBase>(6);
  platform::OptionalError error;
  // A false answer must come with a filled error slot, and its code is checked next.
  EXPECT_FALSE(project->validateProject(&error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kGLWErrorProductNotSupported);

  // These names read nothing: one part, three parts, and a resource that does not exist. Each
  // returns none and leaves the two rows in place.
  for (const char* name : {"ProductList", "Product.List.plist", "Missing.plist"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(catalogue.readProductListFile(std::string(name)));
    EXPECT_EQ(catalogue.list().size(), 2u) << "the list stays as it was";
  }
  // With no name, the reader falls back to kGLWProductListFile, which the temporary folder holds.
  EXPECT_TRUE(catalogue.readProductListFile(std::nullopt)) << "no name: ProductList.plist";
}

TEST_F(GLWProductInfoTest, HostDescribedProductsAreNumberedFrom10000) {
  useLocale("glimpera_cn", "zh_Hans_CN");
  auto& catalogue = *controller().productInfoUtil();
  // describe gives a host product with only an mrchId, so every other field comes from the
  // fallbacks in addProductInfoFromProject.
  auto describe = [](std::int64_t mrchId) {
    auto info = std::make_shared<GLWProductInfo>();
    info->mrchId = mrchId;
    return info;
  };
  std::vector<std::shared_ptr<GLWImage>> photos;
  // Four photos go on the prints project; the soldInSetsOf check below expects 4 from them.
  for (int i = 0; i < 4; ++i) photos.push_back(GLWImage::imageFromGlimperaId("P" + std::to_string(i)));

  // Without the application info: error 14, nothing changes.
  auto prints = std::make_shared<GLWProjectPrints>();
  prints->setPhotoList(photos);
  prints->setProductInfo(describe(501));
  platform::OptionalError error;
  // No application info is set yet, so no merchandise item can be found.
  EXPECT_FALSE(catalogue.addProductInfoFromProject(*prints, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kGLWErrorNoMerchandiseInfo);
  // The project's type stays -1 because nothing was set.
  EXPECT_EQ(prints->productType(), -1);

  auto appInfo = std::make_shared<GLWAppInfo>();
  appInfo->appMrchInfoArray = std::vector<std::shared_ptr<GLWAppMrchInfo>>{
      item(501, "Square Print", {"RETAIL_PICKUP", "MAIL_ORDER"}), item(502, "Poster", {"RETAIL_PICKUP"})};
  controller().setAppInfo(appInfo);
  // The list size is recorded so the new entries can be found after the shipped rows.
  const std::size_t before = catalogue.list().size();

  struct Case {
    const char* what;
    std::shared_ptr<GLWProjectBase> project;
    std::int64_t mrchId;
    std::int64_t productType;  // -1: refused with 14
  };
  auto base = std::make_shared<GLWProjectBase>();
  auto again = std::make_shared<GLWProjectPrints>();
  auto unknown = std::make_shared<GLWProjectCard>();
  // The cases run in order and share the controller's counter: 501 gets 10000, 502 gets 10001, 501
  // again reuses 10000, and 503 is unknown to the application and is refused.
  const std::vector<Case> cases = {
      {"a prints project: the first id", prints, 501, 10000},
      {"another merchandise id: the next", base, 502, 10001},
      {"the first merchandise id again: the same product", again, 501, 10000},
      {"a merchandise item the application does not sell", unknown, 503, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.project->setProductInfo(describe(c.mrchId));
    platform::OptionalError e;
    EXPECT_EQ(catalogue.addProductInfoFromProject(*c.project, &e), c.productType != -1);
    EXPECT_EQ(c.project->productType(), c.productType);
    if (c.productType == -1) {
      ASSERT_TRUE(e);
      EXPECT_EQ(e->code, kGLWErrorNoMerchandiseInfo);
    }
  }
  // Exactly two new entries and a counter of 10002 show that the repeated and refused cases added
  // nothing.
  ASSERT_EQ(catalogue.list().size(), before + 2);
  EXPECT_EQ(controller().nextProductId(), 10002);
  const auto& first = *catalogue.list()[before];
  EXPECT_EQ(first.sdkProductName, "GLW_PRODUCT_NUMBER_10000");
  EXPECT_EQ(first.sdkCategory, "prints");
  EXPECT_EQ(first.soldInSetsOf, 4) << "the prints project's 4 photos";
  EXPECT_EQ(first.deliveryOption, "MO") << "the item is sold by mail order";
  EXPECT_EQ(first.displayName, "Square Print");
  EXPECT_EQ(first.displaySize, "");
  // No countries were described, so the product is offered in the kit's current country only.
  EXPECT_EQ(first.countries, std::vector<std::string>{GLWUIUtils::getCountryCode()});
  const auto& second = *catalogue.list()[before + 1];
  EXPECT_EQ(second.soldInSetsOf, 1) << "a base project with no product of its own";
  EXPECT_FALSE(second.deliveryOption);
  EXPECT_FALSE(second.sdkCategory);
  EXPECT_EQ(prints->getMrchId(), 501) << "the host's product names its merchandise id";
}
