// The drivers' web-page gesture (ui_driver.h, app_driver.h): a tap on a link
// of a web view's page (web_view.h).
//
// `tapWebLink(driver, webView, href)` taps the web view as a finger would
// (it fails, like the driver's `tap`, when a person could not reach it),
// then follows the link of the page whose `href` attribute reads `href`: a
// link-clicked navigation, resolved against the page's address; then it
// settles. It fails with UiDriverError when the page holds no such href (a
// plain scan of the page's href attributes; nothing is laid out, so the
// link's place is not known). The running application's driver (AppDriver)
// does the same on the real clock.
//
// Threads: the test's (main) thread.
#pragma once

#include <string>

#include "platform/ui/app_driver.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/web_view.h"

namespace platform {

void tapWebLink(UiDriver& driver, WebView& webView, const std::string& href);
void tapWebLink(AppDriver& driver, WebView& webView, const std::string& href);

}  // namespace platform
