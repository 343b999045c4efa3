// The application's own instances of the framework's clients, set up from
// the environment table and this device's identity (the framework itself
// reads neither).
//
// Threads: any; the instance is made once (thread-safe) on first use.
// Failure: none; an environment value that is missing is empty text.
#pragma once

#include <memory>

#include "service/XRFramework/SoranoClient/SoranoHTTPClient.h"

// The account-service HTTP client's settings: the environment's passport URL,
// app key and secret; CommonUtil's deviceId, deviceModel and deviceOSVersion;
// "iOS" followed by getAppVersion.
SoranoHTTPClient::Settings defaultSoranoHTTPClientSettings();
// The application's account-service HTTP client, one instance made on first
// use from defaultSoranoHTTPClientSettings() (the older action layer, the
// login screens and the sign-out use it).
std::shared_ptr<SoranoHTTPClient> defaultSoranoHTTPClient();
