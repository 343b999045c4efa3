/*
 * Implements the payment client. pay appends the percent-escaped order and scheme to the
 * process-wide page address and presents a PaymentPageScreen over the key window's top-most
 * controller. That screen watches both navigations and load errors for an address of the
 * application's scheme. When it finds one, it dismisses itself and then hands the URL to
 * Application::deliverURL; its close button instead dismisses and answers "6001".
 * processOrderWithPaymentResult later decodes that URL, and each call and return is recorded in
 * Guarded vectors.
 */
#include "platform/outside/payment_client.h"

#include <memory>

#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/core/url_error.h"
#include "platform/core/weak_ptr.h"
#include "platform/text/percent_encoding.h"
#include "platform/ui/application.h"
#include "platform/ui/bars.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/web_view_screen.h"
#include "platform/ui/window.h"

namespace platform {
namespace {

constexpr LogCategory kLog{"payment"};

// Builds the three-key result used for answers given directly rather than through a URL; "result"
// is always empty here.
Value resultOf(const std::string& status, const std::string& memo) {
  return Value(Dict{{kPaymentResultStatusKey, Value(status)},
                    {kPaymentMemoKey, Value(memo)},
                    {kPaymentResultKey, Value(std::string())}});
}

// Compares ASCII case-insensitively, so "pxprintoapp" matches "PXPrintoApp". An empty scheme never
// matches.
bool sameScheme(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

Guarded<std::string>& pageAddressSlot() {
  static auto* slot = new Guarded<std::string>();  // read by any caller for the whole process
  return *slot;
}

// The payment application's page: a web view screen that hands a return
// address of the application's scheme back to it.
class PaymentPageScreen : public WebViewScreen {
 public:
  // The screen holds the completion until close or returnToApplication clears it.
  PaymentPageScreen(std::string address, std::string scheme, PaymentClient::Completion completion)
      : WebViewScreen(std::move(address)), scheme_(std::move(scheme)), completion_(std::move(completion)) {}

  void viewDidLoad() override {
    WebViewScreen::viewDidLoad();
    setTitle("付款");
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
        "关闭", BarButtonItemStyle::Plain,
        ControlAction{"closePaymentPage", bindWeak(weakFactory_.weakPtr(), &PaymentPageScreen::close)}));
    // The error label stays hidden until a load fails.
    errorLabel_ = std::make_shared<Label>(Rect{{20, 80}, {view()->bounds().size.width - 40, 88}});
    errorLabel_->setNumberOfLines(0);
    errorLabel_->setHidden(true);
    view()->addSubview(errorLabel_);
  }

  // A navigation to the application's scheme is stopped by returning false, and its URL is handed
  // back instead. Every other navigation goes to the base class.
  bool shouldStartLoadWithRequest(WebView& webView, const URLRequest& request,
                                  WebViewNavigationType type) override {
    if (auto url = URL::parse(request.url); url && sameScheme(url->scheme(), scheme_)) {
      returnToApplication(*url);
      return false;
    }
    return WebViewScreen::shouldStartLoadWithRequest(webView, request, type);
  }

  void webViewDidStartLoad(WebView& webView) override {
    WebViewScreen::webViewDidStartLoad(webView);
    // A new load hides the previous failure's message.
    if (errorLabel_) errorLabel_->setHidden(true);
  }

  void didFailLoadWithError(WebView& webView, const Error& error) override {
    WebViewScreen::didFailLoadWithError(webView, error);
    // A redirect to the application's scheme cannot be loaded by the web
    // view: the error names that address.
    if (error.is(kURLErrorDomain, kURLErrorUnsupportedURL)) {
      // Only a failing URL that is text and of the application's scheme counts as a return. Any
      // other error falls through to the warning and the visible label, and the screen stays up.
      if (const Value* failing = error.userInfo.find(kErrorFailingURLKey); failing && failing->isText()) {
        if (auto url = URL::parse(failing->text()); url && sameScheme(url->scheme(), scheme_)) {
          returnToApplication(*url);
          return;
        }
      }
    }
    logWarning(kLog, "the payment page did not load: " + error.localizedDescription());
    if (errorLabel_) {
      errorLabel_->setText("付款页面加载失败\n" + error.localizedDescription());
      errorLabel_->setHidden(false);
    }
  }

 private:
  // finished_ lets close and returnToApplication run at most once between them. The completion is
  // moved out before dismissing, then called with "6001".
  void close() {
    if (finished_) return;
    finished_ = true;
    auto completion = std::move(completion_);
    dismissViewControllerAnimated(false);
    if (completion) completion(resultOf("6001", "用户中途取消"));
  }

  // Drops the completion uncalled. The URL is delivered only in the dismissal's completion, so the
  // application receives it after the page is gone.
  void returnToApplication(const URL& url) {
    if (finished_) return;
    finished_ = true;
    completion_ = nullptr;
    dismissViewControllerAnimated(false, [url] {
      Application::shared().deliverURL(url, kPaymentSourceApplication);
    });
  }

  const std::string scheme_;
  PaymentClient::Completion completion_;
  std::shared_ptr<Label> errorLabel_;
  bool finished_ = false;
  WeakPtrFactory<PaymentPageScreen> weakFactory_{this};
};

// Follows presentedViewController from the key window's root down to the last presented
// controller. Returns nullptr without a key window or a root.
ViewController* topMostController() {
  Window* window = Window::keyWindow();
  if (!window || !window->rootViewController()) return nullptr;
  ViewController* top = window->rootViewController().get();
  while (ViewController* presented = top->presentedViewController()) top = presented;
  return top;
}

}  // namespace

PaymentClient& PaymentClient::defaultService() {
  static auto* client = new PaymentClient();  // lives for the whole process
  return *client;
}

void PaymentClient::setPageAddress(std::string address) { pageAddressSlot().set(std::move(address)); }

std::string PaymentClient::pageAddress() { return pageAddressSlot().get(); }

// Clearing the address as well means pay answers "6002" until a page address is set again.
void PaymentClient::reset() {
  calls_.lock()->clear();
  returns_.lock()->clear();
  setPageAddress("");
}

void PaymentClient::pay(const std::string& orderString, const std::string& scheme, Completion completion) {
  assertOnMain();
  // Recorded before any check, so even a call answered "6002" shows up in payCalls.
  calls_.lock()->push_back({orderString, scheme});
  const std::string page = pageAddress();
  ViewController* top = topMostController();
  if (page.empty() || !top) {
    logWarning(kLog, page.empty() ? "no payment page is set on this device: the payment cannot start"
                                  : "no window to show the payment page over: the payment cannot start");
    if (completion) completion(resultOf("6002", "网络连接出错"));
    return;
  }
  const auto& set = PercentEscapeSet::queryValue();
  const std::string address = page + (page.find('?') == std::string::npos ? "?" : "&") +
                              "order=" + percentEscape(orderString, set) + "&scheme=" + percentEscape(scheme, set);
  // The screen owns the completion from here on; pay returns before any answer.
  auto screen = std::make_shared<PaymentPageScreen>(address, scheme, std::move(completion));
  top->presentViewController(std::make_shared<NavigationController>(screen), false);
}

Value PaymentClient::decodeReturnURL(const URL& url) {
  const auto& host = url.host();
  // Any other host, or no host at all as in "pxprintoapp:safepay", gives a null Value.
  if (!host || (*host != "safepay" && *host != "platformapi")) return Value();
  // All three keys start as "", so an absent item reads as empty text.
  Dict result{{kPaymentResultStatusKey, Value(std::string())},
              {kPaymentMemoKey, Value(std::string())},
              {kPaymentResultKey, Value(std::string())}};
  const std::string query = url.query().value_or("");
  std::size_t start = 0;
  // Splits at "&", then each pair at its first "=". Unknown keys and items without "=" are
  // skipped. A value that fails to decode keeps the earlier value, and a repeated key keeps the
  // last value that decodes. For example, "resultStatus=9000&memo=&x=1" gives status "9000", memo
  // "" and result "".
  while (start < query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string_view pair(query.data() + start, end - start);
    const auto eq = pair.find('=');
    const std::string key(pair.substr(0, eq));
    if (eq != std::string_view::npos && result.count(key)) {
      if (auto value = percentDecode(pair.substr(eq + 1))) result[key] = Value(*value);
    }
    start = end + 1;
  }
  return Value(std::move(result));
}

bool PaymentClient::processOrderWithPaymentResult(const URL& url, const Completion& completion) {
  Value result = decodeReturnURL(url);
  const std::string host = url.host().value_or("");
  // Every call is recorded, including one that is not taken. A null decode is NotTheClients,
  // "safepay" is PaymentResult, and the remaining host, "platformapi", is AuthorisationResult.
  returns_.lock()->push_back({url.absoluteString(), result.isNull()      ? ReturnKind::NotTheClients
                                                    : host == "safepay" ? ReturnKind::PaymentResult
                                                                        : ReturnKind::AuthorisationResult});
  if (result.isNull()) return false;
  // Called before returning true; a null completion is allowed.
  if (completion) completion(result);
  return true;
}

}  // namespace platform
