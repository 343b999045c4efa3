/*
 * Both overloads share one template: the driver taps the web view, the page's hrefs are searched
 * for an exact match, and only then is the link followed and the loop settled.
 */
#include "platform/ui/web_view_driver.h"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

// Either driver: the tap as a finger's, then the link followed and the loop settled.
template <typename Driver>
void tapLink(Driver& driver, WebView& webView, const std::string& href) {
  // The tap comes first, so a view a person cannot reach fails with the driver's own error before
  // any href is checked.
  driver.tap(webView);
  const WebPage* page = webView.page();
  const std::vector<std::string> hrefs = page ? page->hrefs() : std::vector<std::string>{};
  if (std::find(hrefs.begin(), hrefs.end(), href) == hrefs.end()) {
    throw UiDriverError("tapWebLink: no link with href \"" + href + "\" on " +
                        (page ? "the page " + page->request.url : std::string("a web view without a page")));
  }
  webView.followLink(href);
  driver.settle();
}

}  // namespace

void tapWebLink(UiDriver& driver, WebView& webView, const std::string& href) { tapLink(driver, webView, href); }

void tapWebLink(AppDriver& driver, WebView& webView, const std::string& href) { tapLink(driver, webView, href); }

}  // namespace platform
