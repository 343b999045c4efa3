// The guest checkout of the local print service: which partners offer it,
// the refusal of a guest registration of a known address, and the mapping
// documents the guest registration screen reads.
#include "testing/print_service.h"
#include "testing/print_service_replies.h"

namespace localsvc {

// Only disabled ids are stored, so every client id counts as enabled until it is turned off;
// enabling an id never disabled does nothing.
void PrintService::setGuestCheckoutEnabled(const std::string& clientId, bool enabled) {
  std::lock_guard lock(mu_);
  if (enabled)
    guestCheckoutOff_.erase(clientId);
  else
    guestCheckoutOff_.insert(clientId);
}

bool PrintService::guestCheckoutEnabled(const std::string& clientId) const {
  std::lock_guard lock(mu_);
  return !guestCheckoutOff_.count(clientId);
}

// Applies only to bodies whose registrationContext is the text "guest"; for any other body it
// returns false and leaves the answer to the caller. The partner check runs before the address
// check.
bool PrintService::refusedGuestRegistration(const platform::Dict& body, const std::string& token,
                                            httplib::Response& res) const {
  auto context = body.find("registrationContext");
  if (context == body.end() || !context->second.isText() || context->second.text() != "guest") return false;
  auto client = tokenClients_.find(token);
  // A token with no known client skips the partner check and goes on to the address check.
  if (client != tokenClients_.end() && guestCheckoutOff_.count(client->second)) {
    print_reply::refuse(res, 400, "GUEST_CHECKOUT_DISABLED", "guest checkout is off for " + client->second);
    return true;
  }
  auto email = body.find("email");
  // An address counts as known when it is a key of accounts_.
  if (email != body.end() && email->second.isText() && accounts_.count(email->second.text())) {
    print_reply::refuse(res, 400, "EMAIL_ADDRESS_EXISTS", "Email address already exists");
    return true;
  }
  return false;
}

// The first app entry always names another key, so a reader must select its app by key.
// after_upgrade is one promotion for Offered, an event without promotion for Empty, and absent
// otherwise.
std::string PrintService::guestPromotionMapping(const std::string& appKey, AfterUpgrade afterUpgrade,
                                                bool guestFlow) {
  std::string upgrade;
  if (afterUpgrade == AfterUpgrade::Offered)
    upgrade =
        "<event><name>after_upgrade</name><promotion><id>P-102</id><description>Upgrade gift</description>"
        "</promotion></event>";
  else if (afterUpgrade == AfterUpgrade::Empty)
    upgrade = "<event><name>after_upgrade</name></event>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><promotionsMapping>"
         "<app><key>another-partner</key><is_guest_flow_enabled>true</is_guest_flow_enabled>"
         "<event><name>after_upgrade</name><promotion><id>P-999</id><description>Not ours</description></promotion>"
         "</event></app>"
         "<app><key>" +
         appKey + "</key><is_guest_flow_enabled>" + (guestFlow ? "true" : "false") +
         "</is_guest_flow_enabled><upgrade_user_flow_enabled>true</upgrade_user_flow_enabled>"
         "<event><name>after_signup</name><promotion><id>P-101</id><description>Welcome gift</description>"
         "</promotion></event>" +
         upgrade + "</app></promotionsMapping>";
}

}  // namespace localsvc
