// What the account screens share: the checks of their forms, the MD5 text,
// the hints and the binding after a sign-in the host started.
#include "platform/text/regex.h"
#include "platform/text/string_ops.h"
#include "platform/foundation/user_defaults.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWCommonUtilities.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWPromotionTasks.h"
#include "print/screens/GLWAccountScreens.h"

namespace {

// Compiled once, on first use. If the pattern fails to compile, the optional stays empty and
// validateEmail rejects every text.
const std::optional<platform::Regex>& emailRegex() {
  static const std::optional<platform::Regex> regex = platform::Regex::make(kGLWEmailPattern);
  return regex;
}

// Only the first "%@" is replaced: "Hi %@ and %@" with "a" gives "Hi a and %@". A text with no
// "%@" comes back unchanged.
std::string format(const std::string& text, const std::string& argument) {
  std::string out = text;
  if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, argument);
  return out;
}

// The title and button are kit text keys, while the message is shown as given, so callers look up
// its text themselves.
void alert(const std::string& titleKey, const std::string& message, const std::string& buttonKey) {
  GLWUIUtils::showModalAlertWithTitle(GLWUIUtils::text(titleKey), message, GLWUIUtils::text(buttonKey));
}

}  // namespace

bool GLWAccountForms::validateEmail(std::string_view email) {
  const auto& regex = emailRegex();
  // matchesWhole requires the whole text to match, not just a part of it.
  return regex && regex->matchesWhole(email);
}

std::optional<std::string> GLWAccountForms::md5(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return GLWCommonUtilities::generateMD5(text);
}

bool GLWAccountForms::isBlank(const std::string& text) {
  return platform::trimming(text, platform::CharacterSet::whitespaceAndNewline()).empty();
}

// Codes from other domains give nothing, so a foreign code 0 or 1 is never taken for a kit code.
std::optional<std::int64_t> GLWAccountForms::kitCode(const platform::Error& error) {
  if (error.domain != kGLWPublisherAuthDomain) return std::nullopt;
  return error.code;
}

void GLWAccountForms::showErrorHint(const std::string& messageKey) {
  alert("Error Hint", GLWUIUtils::text(messageKey), "OK");
}

void GLWAccountForms::setHints(bool value) {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setBool(kGLWAccountNotBindedHintKey, value);
  defaults.setBool(kGLWAccountBindAnotherHintKey, value);
  defaults.synchronize();
}

// The pending promotions and both user ids are read before the host is asked, so the
// grant-or-hand-off choice uses the state as it was at entry.
int GLWAccountForms::runBindingStep(const BindingScreen& screen) {
  auto& controller = GLWWidgetController::sharedController();
  const std::vector<std::string> promotions = controller.promotionIds();
  const platform::Value hostValue = platform::Value(controller.userData())["userId"];
  // A missing or non-text host "userId" counts as empty, which makes the host unbound.
  const std::string hostUserId = hostValue.isText() ? hostValue.text() : std::string();
  const bool hostUnbound = isBlank(hostUserId);
  std::string accountUserId;
  if (auto auth = controller.auth()) {
    if (auto settings = auth->oAuth2()->loginSettings()) {
      auto it = settings->find("userId");
      if (it != settings->end() && it->second.isText()) accountUserId = it->second.text();
    }
  }
  // An account without a userId gives an empty hash. The host's stored id is compared against this
  // hash, since a binding stores the MD5 (see below).
  const std::string accountMD5 = md5(accountUserId).value_or("");
  const int state = GLWAuthUtils::currentLoggedInState();

  int result = kGLWBindNotAttempted;
  // The host is asked only when it is unbound, the state is 1 and a delegate exists; otherwise the
  // result stays kGLWBindNotAttempted.
  if (hostUnbound && state == 1) {
    if (auto host = controller.delegate()) {
      screen.startSpinner();
      result = host->bindUserIdWithPlimbo(accountMD5);
    }
  }
  // Both hints are cleared for every outcome, before any alert is shown.
  setHints(false);

  if (result == kGLWBindBoundToAnother) {
    alert("Login Hint",
          GLWUIUtils::text("Current glimpera account has been binded with another Plimbo account when logining outside"),
          "OK");
    screen.handOff();
  } else if (result == kGLWBindBound) {
    // Host data and the keychain change only when the account had a userId, so an empty hash is
    // never stored.
    if (!accountUserId.empty()) {
      platform::Dict data = controller.userData();
      data["userId"] = platform::Value(accountMD5);
      controller.setUserData(std::move(data));
      controller.writeToKeychainWithBindedEmail(controller.getEmailAddress().value_or(""), accountMD5);
    }
    // The success alert follows either path, with the current e-mail put in place of "%@".
    if (!promotions.empty())
      screen.grant();
    else
      screen.handOff();
    alert("Account binding hint",
          format(GLWUIUtils::text("Binding successfully indicator"), controller.getCurrentEmail().value_or("")),
          "I know");
  } else if (result == kGLWBindNotAttempted) {
    const bool sameAccount = !hostUnbound && hostUserId == accountMD5;
    // Examples: state 1, promotions pending and same hash → grant. State 1, no promotions and same
    // hash → hand off. State 1 with the host bound to another hash → mismatch alert, then hand
    // off. Any other state → hand off. A host that is unbound with state 1 reaches here only when
    // there is no delegate.
    if (state == 1 && !promotions.empty() && sameAccount) {
      screen.grant();
    } else if (state != 1 || hostUnbound || sameAccount) {
      screen.handOff();
    } else {
      alert("Login Hint",
            GLWUIUtils::text(
                "Your current account is not align with the account binded with your Plimbo account when logining "
                "outside"),
            "OK");
      screen.handOff();
    }
  } else {
    // Any other code from the host is a failure: an alert, then a hand off; the sign-in stays.
    alert("Error Hint", GLWUIUtils::text("Binding failed"), "OK");
    screen.handOff();
  }
  return result;
}

void GLWAccountForms::startGrant(std::shared_ptr<GLWTaskDelegate> delegate) {
  auto& controller = GLWWidgetController::sharedController();
  platform::List ids;
  // The controller's promotion ids are sent as a list under "promotions".
  for (const auto& id : controller.promotionIds()) ids.push_back(platform::Value(id));
  std::make_shared<GLWGrantPromotionsTask>(controller.auth(), platform::Dict{{"promotions", platform::Value(ids)}},
                                           std::move(delegate))
      ->start();
}
