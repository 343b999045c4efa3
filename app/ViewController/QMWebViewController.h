// QMWebViewController: one web page inside the application (activity pages,
// the side menu's banner, the in-app events), on the ready-made web view
// screen (platform/ui/web_view_screen.h).
//
// `viewDidLoad`:
//   1. registers the application's user agent (`QMWebUserAgent`) as the
//      "UserAgent" value of the registration defaults (never stored), which
//      web views made afterwards send: done before the screen's own set-up
//      makes its web view, so the screen's first page sends it too;
//   then the screen's own set-up, and after it:
//   2. with fewer than 2 screens in its navigation controller (the first
//      screen of a presented one, or none) the left item is the cancel button
//      "icon_navbar_cancel", whose action `doneItemSelector` dismisses the
//      presentation, animated;
//   3. removes the right item.
// `actionButtonTapped` shares the address of the page shown now (the web
// view's current request, which may differ from the one given after links
// were followed) through the installed QMShareBox, source type 5, no
// preview; without a page or a box nothing happens.
//
// Threads: main thread only. Ownership: as the web view screen.
// Failure: none of its own.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/web_view_screen.h"

// "<executable>/<build> (<model>; iOS <system version>; Scale/<scale %.2f>)";
// the executable is the bundle's "CFBundleExecutable", else its identifier.
std::string QMWebUserAgent();

class QMWebViewController : public platform::WebViewScreen {
 public:
  // initWithURLString:
  explicit QMWebViewController(std::string urlString, std::shared_ptr<platform::WebPageLoader> loader = nullptr);

  void viewDidLoad() override;
  void doneItemSelector();
  void actionButtonTapped() override;
};
