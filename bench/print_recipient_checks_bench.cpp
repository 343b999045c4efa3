// The contact edit screen's Done (its eleven local checks) against a plain
// baseline in the same run.
//
// - Screen: 10,000 filled forms, each typed into the fields of one contact
//   edit screen (headless, in a window) and checked by its Done; nine forms
//   in ten pass the first ten checks and fail the last (the telephone
//   pattern), one in ten fails an earlier check, so Done ends in its alert
//   and starts no save; the alert is taken away after each form.
// - Plain: the same eleven checks over the same texts with no screen: the
//   two patterns matched with `matchesWhole` and the lengths counted with
//   `utf16Length`.
// BM_RecipientChecks runs both in turn (paired_passes.h) and reports each
// side's median pass in milliseconds and the median ratio.
//
//   cmake --preset release && cmake --build --preset release --target print_recipient_checks_bench
//   build/release/bench/print_recipient_checks_bench
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "bench/paired_passes.h"
#include "platform/core/main_loop.h"
#include "platform/text/regex.h"
#include "platform/text/resources.h"
#include "platform/text/string_ops.h"
#include "platform/text/utf16.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "print/GLWWidgetController.h"
#include "print/recipients/GLWKitContactEditController.h"
#include "print/recipients/GLWKitContactListController.h"

namespace {

constexpr int kForms = 10000;
using Form = GLWKitContactEditController::FormTexts;

std::vector<Form> makeForms() {
  const std::vector<std::string> streets{"科技园南路 1 号", "1 Road", "一二三四五六七八九十一二三四😀", "Unit 2, Block 5",
                                         "中山路 128 号 3 栋"};
  std::vector<Form> forms;
  for (int i = 0; i < kForms; ++i) {
    Form f{"广东省",
           i % 2 ? "深圳市" : "广州市",
           streets[i % streets.size()],
           i % 3 ? "" : streets[(i + 1) % streets.size()],
           i % 4 ? "" : streets[(i + 2) % streets.size()],
           std::to_string(510000 + i % 9000),
           "张三" + std::to_string(i),
           "1291234" + std::to_string(1000 + i % 9000)};
    if (i % 10 == 3) f.zipCode = "5180a7";
    if (i % 10 == 7) f.street2 = "一二三四五六七八九十一二三四五六七";
    forms.push_back(std::move(f));
  }
  return forms;
}

// The eleven checks written out plainly.
std::optional<std::string> plainChecks(const Form& f) {
  auto blank = [](const std::string& t) { return platform::replacingOccurrences(t, " ", "").empty(); };
  if (f.province.empty()) return "Please input province";
  if (f.city.empty()) return "Please input city";
  if (blank(f.street1)) return "Please input street";
  if (platform::utf16Length(f.street1) > 16 || platform::utf16Length(f.street2) > 16 ||
      platform::utf16Length(f.street3) > 16)
    return "Street is too long";
  if (blank(f.zipCode)) return "Please input zip code";
  if (!platform::matchesWhole(f.zipCode, "^[0-9]\\d{5}$", 32)) return "Zip code input incorrectly";
  if (blank(f.name)) return "Please input name";
  if (blank(f.telephone)) return "Please input tele number";
  if (!platform::matchesWhole(f.telephone, "^(((13)|(15)|(18))\\d{9})|([1-9]\\d{7})$", 32))
    return "Tele number input incorrectly";
  return std::nullopt;
}

void BM_RecipientChecks(benchmark::State& state) {
  platform::MainLoop::shared().bindToCurrentThread();
  platform::Resources::registerFolder("print");
  platform::UiDriver ui{platform::ScreenProfile::phone375x667};
  GLWRegisterRecipientNibs();
  auto screen = std::make_shared<GLWKitContactEditController>(std::string("GLWKitContactEditController"),
                                                              platform::Value());
  auto nav = std::make_shared<platform::NavigationController>(screen);
  ui.window().setRootViewController(nav);
  ui.settle();
  const std::vector<Form> forms = makeForms();
  int alerts = 0, failed = 0;
  auto screenSide = [&] {
    double timed = 0;
    alerts = 0;
    for (const Form& f : forms) {
      const double t0 = bench::threadCpuSeconds();
      screen->state->setText(f.province);
      screen->city->setText(f.city);
      screen->street1->setText(f.street1);
      screen->street2->setText(f.street2);
      screen->street3->setText(f.street3);
      screen->zipCode->setText(f.zipCode);
      screen->firstName->setText(f.name);
      screen->teleNumber->setText(f.telephone);
      screen->doneEditing();
      timed += bench::threadCpuSeconds() - t0;
      alerts += static_cast<int>(platform::AlertView::visibleAlerts().size());
      platform::AlertView::resetRegistry();
    }
    return timed;
  };
  auto plainSide = bench::timedWhole([&] {
    failed = 0;
    for (const Form& f : forms)
      if (plainChecks(f)) ++failed;
  });
  bench::pairedPasses(state, bench::passesFrom("RECIPIENT_BENCH_PASSES"), screenSide, plainSide, "screen_ms",
                      "plain_ms");
  state.counters["forms"] = kForms;
  state.counters["alerts"] = alerts;
  state.counters["failed"] = failed;
  nav.reset();
  screen.reset();
}

BENCHMARK(BM_RecipientChecks)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
