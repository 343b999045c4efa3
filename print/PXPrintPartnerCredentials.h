// PXPrintPartnerCredentials: the partner credentials with which the
// application makes the print kit's entry object (GLWWidget): one website,
// "glimpera_cn", with the print service's open-API endpoint, the
// application's app key and secret and the cobrand "glimpera". They come
// from the deployment, the environment table's "print_kit" entry
// ("endpoint", "app_key", "app_secret"), never from the source; the
// built-in table holds placeholders and a local run writes its own.
//
// Threads: any (the environment table is read under its own lock).
// Ownership: a plain value. Failure: a value that is missing or empty, or an
// endpoint that is no absolute http(s) URL, gives nothing and a log line
// that names the key, never a value.
#pragma once

#include <optional>

#include "print/GLWWidget.h"

inline constexpr const char* kPXPrintWebsite = "glimpera_cn";
inline constexpr const char* kPXPrintCobrand = "glimpera";

std::optional<GLWCredentialsByWebsite> PXPrintPartnerCredentials();
