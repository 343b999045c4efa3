// GLWPartnerCredentials: a partner's credentials for one website of the
// photo-printing service, as the host gives them to the print kit: the
// service endpoint, the app key and secret, the cobrand and campaign, and
// optionally a user's login (user name and login settings). The host hands
// them to the entry object (GLWWidget) by website id; this application makes
// them from its deployment (PXPrintPartnerCredentials.h); the controller
// reads them as they stand here.
//
// Threads: a plain value. Failure: none.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/text/url.h"

struct GLWPartnerCredentials {
  std::optional<platform::URL> initialEndpoint;
  std::optional<std::string> appKey;
  std::optional<std::string> secret;
  std::optional<std::string> cobrand;
  std::optional<std::string> campaignName;
  std::optional<std::string> userName;
  std::optional<platform::Dict> loginSettings;
};

// The credentials a host hands over, by website id.
using GLWCredentialsByWebsite = std::map<std::string, GLWPartnerCredentials>;
