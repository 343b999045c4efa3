// The print kit's checkout against plain baselines in the same run.
//
// - BM_CheckoutLoad: a new GLWOrderSummaryViewController in a navigation
//   controller on the 375 x 667 phone, its `viewDidLoad` (navigation items,
//   metrics, rows, bottom bar, the start-up chain with the four start-up
//   results already held by the kit's controller, so nothing is asked of a
//   service, and the bundle's province and city list read) and its first
//   layout; plain: a platform::ViewController in a navigation controller
//   given the same views (the same number of labels, image views, buttons,
//   text fields and rows, with the same texts, fonts and images) at frames
//   placed by hand, then laid out once.
// - BM_CodRule: `judgeIsCodSupported` for a contact in every city of the
//   bundle's list (and one unknown city a province); plain: the same
//   answers read from a std::map keyed by province and city.
// - BM_FirstRecipient: the checkout's first recipient among 10,000 of the
//   user's contacts (sorted by last and display name, filtered, grouped
//   over A to Z and "#", the first of the first non-empty group); plain: a
//   std::sort of the same contacts by last and first name and a first pick.
// - BM_CoverImage: `sizeImageData` of a 12-megapixel JPEG for the cover;
//   plain: decode, resize and encode of the same picture with the
//   platform's codec calls alone.
// Each runs both sides in turn (paired_passes.h) and reports each side's
// median pass in milliseconds and the median ratio (kit over plain); the
// load's also the median time of reading the province and city list as
// often ("province_list_ms", part of "checkout_ms").
//
//   cmake --preset release && cmake --build --preset release --target checkout_bench
//   build/release/bench/checkout_bench
//
// CHECKOUT_BENCH_PASSES sets another number of timed passes (default 7).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/paired_passes.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/test_support.h"
#include "platform/image/bitmap_ops.h"
#include "platform/image/codec.h"
#include "platform/text/resources.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui_driver.h"
#include "print/GLWWidgetController.h"
#include "print/Utilities/GLWBillingPickerView.h"
#include "print/orders/GLWAppInfo.h"
#include "print/orders/GLWImage.h"
#include "print/orders/GLWMrchPrice.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/orders/GLWShippingOptions.h"
#include "print/recipients/GLWAddress.h"
#include "print/screens/GLWOrderSummaryViewController.h"

using namespace platform;

namespace {

constexpr int kScreensPerPass = 20;
constexpr int kCodRounds = 2000;
constexpr int kContacts = 10000;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "checkout_bench: %s\n", what);
  std::abort();
}

int passes() { return bench::passesFrom("CHECKOUT_BENCH_PASSES"); }

// One view of the loaded checkout, as the plain side builds it again.
struct Node {
  enum Kind { Plain, Scroll, Text, Image, Tap, Field } kind = Plain;
  Rect frame;
  std::string text;
  Font font;
  ImagePtr image;
  Size contentSize;
  std::vector<Node> children;
};

Node recipe(const View& v) {
  Node n;
  n.frame = v.frame();
  if (auto* l = dynamic_cast<const Label*>(&v)) {
    n.kind = Node::Text;
    n.text = l->text();
    n.font = l->font();
  } else if (auto* f = dynamic_cast<const TextField*>(&v)) {
    n.kind = Node::Field;
    n.text = f->placeholder();
  } else if (auto* b = dynamic_cast<const Button*>(&v)) {
    n.kind = Node::Tap;
    n.text = b->titleForState(kControlStateNormal).value_or("");
    n.image = b->imageForState(kControlStateNormal);
  } else if (auto* i = dynamic_cast<const ImageView*>(&v)) {
    n.kind = Node::Image;
    n.image = i->image();
  } else if (auto* s = dynamic_cast<const ScrollView*>(&v)) {
    n.kind = Node::Scroll;
    n.contentSize = s->contentSize();
  }
  for (const auto& c : v.subviews()) n.children.push_back(recipe(*c));
  return n;
}

std::size_t count(const Node& n) {
  std::size_t total = 1;
  for (const auto& c : n.children) total += count(c);
  return total;
}

std::shared_ptr<View> build(const Node& n) {
  std::shared_ptr<View> v;
  switch (n.kind) {
    case Node::Text: {
      auto l = std::make_shared<Label>(n.frame);
      l->setFont(n.font);
      l->setText(n.text);
      v = l;
      break;
    }
    case Node::Field: {
      auto f = std::make_shared<TextField>(n.frame);
      f->setPlaceholder(n.text);
      v = f;
      break;
    }
    case Node::Tap: {
      auto b = std::make_shared<Button>();
      b->setFrame(n.frame);
      if (!n.text.empty()) b->setTitle(n.text, kControlStateNormal);
      if (n.image) b->setImage(n.image, kControlStateNormal);
      v = b;
      break;
    }
    case Node::Image: {
      auto i = std::make_shared<ImageView>(n.frame);
      i->setImage(n.image);
      v = i;
      break;
    }
    case Node::Scroll: {
      auto s = std::make_shared<ScrollView>(n.frame);
      s->setContentSize(n.contentSize);
      v = s;
      break;
    }
    case Node::Plain:
      v = std::make_shared<View>(n.frame);
      break;
  }
  for (const auto& c : n.children) v->addSubview(build(c));
  return v;
}

// The plain screen: its view is the recipe's tree, placed by hand.
class PlainScreen : public ViewController {
 public:
  explicit PlainScreen(const Node* tree) : tree_(tree) {}
  void loadView() override { setView(build(*tree_)); }
  void viewDidLoad() override {
    ViewController::viewDidLoad();
    setTitle("ORDER SUMMARY");
  }

 private:
  const Node* tree_;
};

struct Stand {
  TemporaryRoot root;
  std::unique_ptr<UiDriver> ui;
  Node tree;
  std::size_t views = 0;

  Stand() {
    ui = std::make_unique<UiDriver>(ScreenProfile::phone375x667);
    Resources::registerFolder("print");
    NetworkMonitor::shared().setStatus(NetworkStatus::ReachableViaWiFi);
    auto& kit = GLWWidgetController::sharedController();
    kit.resetForTesting();
    kit.setGlobalWebsite("glimpera_cn");
    kit.setGlobalLocale("zh_CN");
    auto project = GLWProjectBase::create<GLWProjectPrints>(1);
    project->setPhotoList({GLWImage::imageFromGlimperaId("G-1"), GLWImage::imageFromGlimperaId("G-2")});
    kit.setProject(project);
    // The start-up results held: the chain asks the service nothing.
    kit.setProjectSpec(std::make_shared<GLWProjectSpec>());
    kit.setAppInfo(std::make_shared<GLWAppInfo>());
    kit.setPriceInfo(std::make_shared<GLWMrchPrice>());
    kit.setShippingOptions(std::make_shared<GLWShippingOptions>());

    auto screen = std::make_shared<GLWOrderSummaryViewController>();
    auto nav = std::make_shared<NavigationController>(screen);
    layOut(*nav);
    if (screen->handOvers().empty()) fail("the checkout's start-up chain did not complete");
    tree = recipe(*screen->view());
    views = count(tree);
  }

  // The first layout of a navigation controller's screen, as a window gives it.
  void layOut(NavigationController& nav) {
    nav.view()->setFrame(ui->window().bounds());
    nav.view()->layoutIfNeeded();
    nav.topViewController()->view()->layoutIfNeeded();
  }

  std::size_t checkoutPass() {
    std::size_t n = 0;
    for (int i = 0; i < kScreensPerPass; ++i) {
      auto screen = std::make_shared<GLWOrderSummaryViewController>();
      auto nav = std::make_shared<NavigationController>(screen);
      layOut(*nav);
      n += screen->view()->subviews().size();
    }
    MainLoop::shared().runUntilIdle();
    return n;
  }
  std::size_t plainPass() {
    std::size_t n = 0;
    for (int i = 0; i < kScreensPerPass; ++i) {
      auto screen = std::make_shared<PlainScreen>(&tree);
      auto nav = std::make_shared<NavigationController>(screen);
      layOut(*nav);
      n += screen->view()->subviews().size();
    }
    MainLoop::shared().runUntilIdle();
    return n;
  }
};

Stand& stand() {
  static Stand* s = new Stand();
  return *s;
}

void BM_CheckoutLoad(benchmark::State& state) {
  Stand& s = stand();
  bench::pairedPasses(state, passes(), bench::timedWhole([&] { benchmark::DoNotOptimize(s.checkoutPass()); }),
                      bench::timedWhole([&] { benchmark::DoNotOptimize(s.plainPass()); }), "checkout_ms", "plain_ms");
  state.counters["views"] = static_cast<double>(s.views);
  // The share of one pass the province and city list's read takes (the
  // load reads it each time).
  std::vector<double> listMs;
  for (int p = 0; p < passes(); ++p) {
    const double t0 = bench::threadCpuSeconds();
    for (int i = 0; i < kScreensPerPass; ++i) benchmark::DoNotOptimize(GLWProvinceCityList::read().size());
    listMs.push_back((bench::threadCpuSeconds() - t0) * 1e3);
  }
  state.counters["province_list_ms"] = bench::median(listMs);
  state.counters["screens_per_pass"] = kScreensPerPass;
}
BENCHMARK(BM_CheckoutLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

// Contacts in every city of the bundle's list, and one unknown city a province.
struct CodCases {
  std::shared_ptr<GLWOrderSummaryViewController> screen;
  std::vector<std::shared_ptr<GLWAddressBook>> contacts;
  std::map<std::pair<std::string, std::string>, bool> plain;

  CodCases() {
    stand();
    screen = std::make_shared<GLWOrderSummaryViewController>();
    screen->parserProvinceCityXML();
    for (const auto& state : screen->states()) {
      const std::string province = state["name"].stringValue();
      auto add = [&](const std::string& city) {
        auto c = std::make_shared<GLWAddressBook>();
        c->address = std::make_shared<GLWAddressBookAddress>();
        c->address->province = province;
        c->address->city = city;
        contacts.push_back(c);
      };
      for (const auto& entry : state["cities"].list()) {
        if (!entry["name"].isText()) continue;
        add(entry["name"].text());
        plain[{province, entry["name"].text()}] = GLWProvinceCityList::isCashOnDeliveryOffered(entry.dict());
      }
      add("不存在市");
    }
    if (contacts.size() < 10) fail("the bundle's province and city list");
  }

  std::size_t kitPass() {
    std::size_t offered = 0;
    for (int r = 0; r < kCodRounds; ++r)
      for (const auto& c : contacts) {
        screen->judgeIsCodSupported(c.get());
        offered += screen->isCodSupported();
      }
    return offered;
  }
  std::size_t plainPass() {
    std::size_t offered = 0;
    for (int r = 0; r < kCodRounds; ++r)
      for (const auto& c : contacts) {
        const auto& a = *c->address;
        auto it = plain.find({*a.province, *a.city});
        offered += it != plain.end() && it->second;
      }
    return offered;
  }
};

void BM_CodRule(benchmark::State& state) {
  static CodCases* cases = new CodCases();
  if (cases->kitPass() != cases->plainPass()) fail("the rule and the map disagree");
  bench::pairedPasses(state, passes(), bench::timedWhole([] { benchmark::DoNotOptimize(cases->kitPass()); }),
                      bench::timedWhole([] { benchmark::DoNotOptimize(cases->plainPass()); }), "kit_ms", "plain_ms");
  state.counters["contacts"] = static_cast<double>(cases->contacts.size());
  state.counters["rounds"] = kCodRounds;
}
BENCHMARK(BM_CodRule)->Unit(benchmark::kMillisecond)->Iterations(1);

// 10,000 contacts without phones, with names of a few letters (spread over
// the alphabet, some sharing a last name) and an address each.
struct RecipientCases {
  std::shared_ptr<GLWOrderSummaryViewController> screen;
  GLWPeopleList people;

  RecipientCases() {
    stand();
    screen = std::make_shared<GLWOrderSummaryViewController>();
    screen->populateCharIndex();
    std::uint32_t seed = 12345;
    auto next = [&] {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    auto word = [&](std::size_t length) {
      std::string w(1, static_cast<char>('A' + next() % 26));
      while (w.size() < length) w.push_back(static_cast<char>('a' + next() % 26));
      return w;
    };
    for (int i = 0; i < kContacts; ++i) {
      auto p = std::make_shared<GLWPeople>();
      p->lastName = word(3 + next() % 3);  // some share a last name
      p->displayName = word(4 + next() % 4);
      p->name = std::make_shared<GLWContactName>();
      p->name->givenName = p->displayName;
      auto a = std::make_shared<GLWContactAddress>();
      a->street1 = "文一路 " + std::to_string(i + 1) + " 号";
      a->city = "杭州市";
      a->province = "浙江省";
      a->postalCode = "310000";
      a->country = "CN";
      p->addressList = std::vector<std::shared_ptr<GLWContactAddress>>{a};
      people.push_back(p);
    }
  }

  std::shared_ptr<GLWPeople> kitPick() const {
    const auto groups = screen->populateDictionaryWithGroupedDataFromArray(
        GLWOrderSummaryViewController::filteredListFromSortedList(
            GLWOrderSummaryViewController::getSortedArrayFrom(people, "lastName", "displayName")));
    for (const auto& g : groups)
      if (!g.empty()) return g.front();
    return nullptr;
  }
  std::shared_ptr<GLWPeople> plainPick() const {
    GLWPeopleList sorted = people;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
      if (*a->lastName != *b->lastName) return *a->lastName < *b->lastName;
      return *a->displayName < *b->displayName;
    });
    return sorted.front();
  }
};

void BM_FirstRecipient(benchmark::State& state) {
  static RecipientCases* cases = new RecipientCases();
  if (!cases->kitPick() || !cases->plainPick()) fail("no first recipient among the contacts");
  bench::pairedPasses(state, passes(), bench::timedWhole([] { benchmark::DoNotOptimize(cases->kitPick()); }),
                      bench::timedWhole([] { benchmark::DoNotOptimize(cases->plainPick()); }), "kit_ms", "plain_ms");
  state.counters["contacts"] = kContacts;
}
BENCHMARK(BM_FirstRecipient)->Unit(benchmark::kMillisecond)->Iterations(1);

// The cover: `sizeImageData` of a 12-megapixel JPEG (4000 x 3000) on the
// 375-point phone (70 x 82); plain: the same picture decoded, resized and
// encoded at quality 1.0 with the platform's codec calls alone.
struct CoverCase {
  std::shared_ptr<GLWOrderSummaryViewController> screen;
  std::shared_ptr<NavigationController> nav;
  Bytes photo;
  int width = 0, height = 0;

  CoverCase() {
    Stand& s = stand();
    screen = std::make_shared<GLWOrderSummaryViewController>();
    nav = std::make_shared<NavigationController>(screen);
    s.layOut(*nav);
    width = static_cast<int>(screen->metrics().coverWidth);
    height = static_cast<int>(screen->metrics().coverHeight);
    Bitmap big;
    big.width = 4000;
    big.height = 3000;
    big.pixels.resize(static_cast<std::size_t>(4) * big.width * big.height);
    for (int y = 0; y < big.height; ++y)
      for (int x = 0; x < big.width; ++x) {
        auto* p = &big.pixels[static_cast<std::size_t>(4) * (static_cast<std::size_t>(y) * big.width + x)];
        p[0] = static_cast<std::uint8_t>(x * 255 / big.width);
        p[1] = static_cast<std::uint8_t>(y * 255 / big.height);
        p[2] = static_cast<std::uint8_t>((x ^ y) & 0xff);
        p[3] = 0xff;
      }
    JPEGOptions options;
    options.quality = 0.9;
    photo = encodeJPEG(big, options).value_or(Bytes{});
    if (photo.empty() || width <= 0 || height <= 0) fail("the 12-megapixel picture");
  }

  std::size_t kitPass() {
    auto jpeg = screen->sizeImageData(photo);
    if (!jpeg) fail("the cover did not size");
    return jpeg->size();
  }
  std::size_t plainPass() {
    auto bitmap = decodeJPEG(ByteSource(photo));
    if (!bitmap) fail("the picture did not decode");
    JPEGOptions options;
    options.quality = 1.0;
    auto jpeg = encodeJPEG(resizeBitmap(*bitmap, width, height), options);
    if (!jpeg) fail("the cover did not encode");
    return jpeg->size();
  }
};

void BM_CoverImage(benchmark::State& state) {
  static CoverCase* cover = new CoverCase();
  bench::pairedPasses(state, passes(), bench::timedWhole([] { benchmark::DoNotOptimize(cover->kitPass()); }),
                      bench::timedWhole([] { benchmark::DoNotOptimize(cover->plainPass()); }), "kit_ms", "plain_ms");
  state.counters["megapixels"] = 12;
  state.counters["cover_width"] = cover->width;
  state.counters["cover_height"] = cover->height;
}
BENCHMARK(BM_CoverImage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
