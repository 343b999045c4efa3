// QKTrackerDeployment: the usage tracker's settings that belong to the
// deployment, read from the environment table (service/Core/Env/QMEnvConfig.h)
// under its top-level dictionary "trackers", beside the other trackers'
// settings:
//
//   {'trackers': {'usage_app_key': '...', 'usage_app_secret': '...',
//                 'usage_collection_host': 'log.example.com',
//                 'usage_cookie_domains': ['.a.com', '.b.com', '.c.com', '.d.com'],
//                 'usage_cookie_placeholder_url': 'http://placeholder.invalid/'}}
//
// The app key and secret the application hands the tracker have no value of
// this build: without them in the table they read as empty, and the tracker
// refuses to start. The collection host (the tracker's endpoints use plain
// HTTP to it), the four leading-dot cookie domains and the placeholder URL
// of the tracker's cookies fall back to this build's values when the table
// gives none.
//
// Threads: any (each call reads the table in use).
// Failure: a value of the wrong kind, or empty, counts as absent.
#pragma once

#include <string>
#include <vector>

class QKTrackerDeployment {
 public:
  static std::string appKey();
  static std::string appSecret();
  static std::string collectionHost();
  // "http://" + collection host + path.
  static std::string collectionURL(const std::string& path);
  static std::vector<std::string> cookieDomains();
  static std::string cookiePlaceholderURL();
};
