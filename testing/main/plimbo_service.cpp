// plimbo_service: the local stand-in of the remote services as a stand-alone
// process.
//
//   plimbo_service [--port N] [--host 127.0.0.1] [--https]
//                  [--client ID:SECRET [--gateway-host HOST] [--data DIR] [--account NAME:PASSWORD]...]
//                  [--storage APPKEY:SECRET... [--storage-ports A,U,D] [--storage-dir DIR]
//                   [--token-life MS]]
//                  [--track APPKEY[:SECRET]...] [--aid TOKEN_CONSTANT]
//                  [--usage APPKEY:SECRET --usage-rc4 KEY]
//                  [--payment KEYFILE]
//                  [--print APPKEY:SECRET [--print-account EMAIL:PASSWORD]...]
//                  [--request-log FILE] [--unusable-album-list] [--failing-relistings]
//
// With --client, the account service ("/oauth2/token", accepting that client),
// the gateway ("/apple1", expecting Host HOST) and the drive behind it (its
// trees kept in DIR, "plimbo-service-data" unless given; the search and
// share-link routes too) and the contact store behind it (in DIR too) are
// served, with the given accounts; each account's drive gets a few folders
// and files when it is empty (with --storage, the demo files' content is
// stored too, testing/demo_content.h). The tokens the account service issued and the
// gateway's sessions are kept in DIR, and the file storage's tokens in its
// folder, so a service started again on the same folders answers the
// clients signed in before as it did. With --client and --storage, the photo service
// is served behind the gateway too (its records in DIR), checking photo
// commits against the stored content, with its albums, shares and TV boxes. With --storage, the
// file-storage service is served on three more ports (API, upload, download:
// the given ones, else the three after --port, else ephemeral), accepting the
// given applications, keeping its content in DIR (else a temporary folder)
// and issuing tokens that live MS milliseconds. With --track, the
// data-collection service ("/track") is served, taking batches signed for
// the given app keys (a key alone: signed by the application's security box;
// with a secret: signed with that secret). With --aid, the device-id service
// ("/<app>/get_aid/") is served, checking tokens made with that constant.
// With --usage, the usage-tracking service ("/rest/gc", "/rest/tgc",
// "/rest/abtest", "/rest/sur", "/rest/ur", "/rest/er") is served for that
// app key and secret, deciphering uploads with the payload key KEY. With
// --payment, the payment service's page ("/pay", "/pay/confirm", "/auth")
// is served, signing its results with the RSA private key of the PEM file
// KEYFILE (with --print, the print service checks paid orders under it). With --print, the photo-printing service's open API (its token
// endpoint "/services/access_token/v2") accepts that partner key and
// secret, and knows the accounts of --print-account, each with one recipient
// in its address book (and serves their recipients, stores and orders,
// their promotions, and the promotions mapping document with a section for
// that partner key), prices saved orders at its default rates, and the
// gateway binds a print account to a drive user (each --account starts
// bound to the first --print-account); the public geocoding
// service's postal-code lookup
// ("/maps/api/geocode/json", testing/geocoding_service.h) is served beside it.
//
// A port that another process listens on ends it at once with status 1 and
// "plimbo_service: 127.0.0.1:<port> is in use by another process" on the
// standard error (ports are never shared). Otherwise it prints "listening
// on <base URL>" (and, with --https, the certificate file), and "storage
// api|upload|download <base URL>" for the file-storage hosts,
// and serves until SIGINT or SIGTERM; with --usage it then prints "usage
// lines accepted <count>", the usage-tracking lines it took, and with
// --storage "storage content bytes received <count>", the content bytes of
// uploads and chunks it received. With --print it then prints, per print
// account, its recipients, its orders (number, status, total, recipient)
// and the processing records left in its application data; with --payment,
// each payment the page took (order number, amount, the answer). With
// --request-log, every answered request adds its line to FILE (made anew at
// the start; testing/local_service.h gives the form). With
// --unusable-album-list, the photo service answers the album list with no
// list in it (testing/album_service.h), for the client's handling of it.
// With --failing-relistings, the drive fails every listing of a folder from
// its start once it has answered that folder's stamp as changed
// (testing/drive_service.h).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "testing/account_service.h"
#include "testing/aid_service.h"
#include "testing/album_service.h"
#include "testing/contacts_service.h"
#include "testing/demo_content.h"
#include "testing/push_token_service.h"
#include "testing/drive_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/payment_service.h"
#include "testing/photo_service.h"
#include "testing/geocoding_service.h"
#include "testing/print_service.h"
#include "testing/print_service_account.h"
#include "testing/digest.h"
#include "testing/storage_service.h"
#include "testing/track_service.h"
#include "testing/usage_service.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

int usage() {
  std::fprintf(stderr,
               "usage: plimbo_service [--port N] [--host ADDRESS] [--https]\n"
               "                      [--client ID:SECRET [--gateway-host HOST] [--data DIR]\n"
               "                       [--account NAME:PASSWORD]...]\n"
               "                      [--storage APPKEY:SECRET... [--storage-ports A,U,D] [--storage-dir DIR]\n"
               "                       [--token-life MS]]\n"
               "                      [--track APPKEY[:SECRET]...] [--aid TOKEN_CONSTANT]\n"
               "                      [--usage APPKEY:SECRET --usage-rc4 KEY]\n"
               "                      [--payment KEYFILE]\n"
               "                      [--print APPKEY:SECRET [--print-account EMAIL:PASSWORD]...]\n"
               "                      [--request-log FILE] [--unusable-album-list] [--failing-relistings]\n");
  return 2;
}

// "a:b" → {"a", "b"}; false without a colon.
bool splitPair(const std::string& text, std::pair<std::string, std::string>& out) {
  auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  out = {text.substr(0, colon), text.substr(colon + 1)};
  return true;
}

// "a,b,c" → three ports; false otherwise.
bool parsePorts(const std::string& text, std::array<int, 3>& out) {
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = text.find(',', start);
    if ((i < 2) != (comma != std::string::npos)) return false;
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    char* end = nullptr;
    const long p = std::strtol(part.c_str(), &end, 10);
    if (part.empty() || !end || *end || p < 0 || p > 65535) return false;
    out[static_cast<std::size_t>(i)] = static_cast<int>(p);
    start = comma + 1;
  }
  return true;
}
// A print account's recipients, orders and processing records, as the
// service holds them at its end.
void printAccountSummary(const localsvc::PrintService& print, const std::string& email) {
  const auto recipients = print.contactsOf(email);
  std::string names;
  for (const auto& c : recipients) {
    std::string name = c["firstName"].stringValue();
    if (!c["lastName"].stringValue().empty()) name += " " + c["lastName"].stringValue();
    names += (names.empty() ? "" : ", ") + name;
  }
  std::printf("print account %s: %zu recipients (%s)\n", email.c_str(), recipients.size(), names.c_str());
  for (const auto& o : print.ordersOf(email)) {
    std::printf("print order %s %s, total %.2f, to %s\n", o["orderId"].stringValue().c_str(),
                o["status"].stringValue().c_str(), o["total"].doubleValue(),
                o["shippingAddress"]["name"].stringValue().c_str());
  }
  std::size_t records = 0;
  for (const auto& [name, value] : print.appDataOf(email))
    if (name.ends_with("ProcessingOrderSegmentedNumber")) ++records;
  std::printf("print account %s: %zu processing records\n", email.c_str(), records);
}

}  // namespace

int main(int argc, char** argv) {
  localsvc::LocalService::Options options;
  std::pair<std::string, std::string> client;
  std::string gatewayHost;
  std::string dataFolder = "plimbo-service-data";
  std::vector<std::pair<std::string, std::string>> accounts;
  std::vector<std::pair<std::string, std::string>> storageApps;
  std::optional<std::array<int, 3>> storagePorts;
  localsvc::StorageBackend::Options storageOptions;
  std::shared_ptr<localsvc::TrackService> track;
  std::shared_ptr<localsvc::AidService> aid;
  std::pair<std::string, std::string> usageApp;
  std::string usageKey;
  std::shared_ptr<localsvc::PaymentService> payment;
  std::pair<std::string, std::string> printPartner;
  std::vector<std::pair<std::string, std::string>> printAccounts;
  std::string requestLog;
  bool unusableAlbumList = false;
  bool failingRelistings = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long p = std::strtol(argv[++i], &end, 10);
      if (!end || *end || p < 0 || p > 65535) return usage();
      options.port = static_cast<int>(p);
    } else if (a == "--host" && i + 1 < argc) {
      options.host = argv[++i];
    } else if (a == "--https") {
      options.https = true;
    } else if (a == "--client" && i + 1 < argc) {
      if (!splitPair(argv[++i], client)) return usage();
    } else if (a == "--gateway-host" && i + 1 < argc) {
      gatewayHost = argv[++i];
    } else if (a == "--data" && i + 1 < argc) {
      dataFolder = argv[++i];
    } else if (a == "--account" && i + 1 < argc) {
      std::pair<std::string, std::string> account;
      if (!splitPair(argv[++i], account)) return usage();
      accounts.push_back(account);
    } else if (a == "--storage" && i + 1 < argc) {
      std::pair<std::string, std::string> app;
      if (!splitPair(argv[++i], app)) return usage();
      storageApps.push_back(app);
    } else if (a == "--storage-ports" && i + 1 < argc) {
      storagePorts.emplace();
      if (!parsePorts(argv[++i], *storagePorts)) return usage();
    } else if (a == "--storage-dir" && i + 1 < argc) {
      storageOptions.folder = argv[++i];
    } else if (a == "--token-life" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long long ms = std::strtoull(argv[++i], &end, 10);
      if (!end || *end || ms == 0) return usage();
      storageOptions.tokenLifeMs = ms;
    } else if (a == "--track" && i + 1 < argc) {
      if (!track) track = std::make_shared<localsvc::TrackService>();
      std::string key = argv[++i];
      std::pair<std::string, std::string> keyAndSecret;
      if (key.find(':') == std::string::npos) {
        if (key.empty()) return usage();
        track->acceptBoxKey(key);
      } else if (splitPair(key, keyAndSecret)) {
        track->acceptSecret(keyAndSecret.first, keyAndSecret.second);
      } else {
        return usage();
      }
    } else if (a == "--aid" && i + 1 < argc && !aid && *argv[i + 1]) {
      aid = std::make_shared<localsvc::AidService>(argv[++i]);
    } else if (a == "--usage" && i + 1 < argc && usageApp.first.empty()) {
      if (!splitPair(argv[++i], usageApp)) return usage();
    } else if (a == "--usage-rc4" && i + 1 < argc && usageKey.empty() && *argv[i + 1]) {
      usageKey = argv[++i];
    } else if (a == "--print" && i + 1 < argc && printPartner.first.empty()) {
      if (!splitPair(argv[++i], printPartner)) return usage();
    } else if (a == "--print-account" && i + 1 < argc) {
      printAccounts.emplace_back();
      if (!splitPair(argv[++i], printAccounts.back())) return usage();
    } else if (a == "--request-log" && i + 1 < argc && requestLog.empty() && *argv[i + 1]) {
      requestLog = argv[++i];
    } else if (a == "--unusable-album-list") {
      unusableAlbumList = true;
    } else if (a == "--failing-relistings") {
      failingRelistings = true;
    } else if (a == "--payment" && i + 1 < argc && !payment) {
      std::ifstream file(argv[++i], std::ios::binary);
      const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      auto key = localsvc::RSATestKey::fromPrivateKeyPEM(pem);
      if (!key) {
        std::fprintf(stderr, "plimbo_service: no RSA private key in %s\n", argv[i]);
        return 2;
      }
      payment = std::make_shared<localsvc::PaymentService>(*key);
    } else {
      return usage();
    }
  }
  if (usageApp.first.empty() != usageKey.empty()) return usage();
  if (client.first.empty() && !accounts.empty()) return usage();
  std::unique_ptr<localsvc::StorageHosts> storage;
  if (!storageApps.empty()) {
    auto backend = std::make_shared<localsvc::StorageBackend>(storageOptions);
    for (const auto& [key, secret] : storageApps) backend->addApp(key, secret);
    if (!storagePorts) {
      storagePorts.emplace();
      for (int k = 0; k < 3; ++k) storagePorts->at(static_cast<std::size_t>(k)) = options.port > 0 ? options.port + 1 + k : 0;
    }
    storage = std::make_unique<localsvc::StorageHosts>(backend, options, *storagePorts);
  }
  localsvc::LocalService service(options);
  if (!requestLog.empty()) service.setRequestLog(requestLog);
  std::shared_ptr<localsvc::PrintService> print;
  std::shared_ptr<localsvc::PrintAccountService> printBinding;
  if (!client.first.empty()) {
    auto accountService = std::make_shared<localsvc::AccountService>(client.first, client.second);
    for (const auto& [name, password] : accounts) accountService->addAccount(name, password);
    service.addService(accountService);
    auto gateway = std::make_shared<localsvc::GatewayService>(accountService, gatewayHost);
    // A client signed in before a restart goes on with its tokens and session.
    if (!accountService->keepTokensIn(dataFolder) || !gateway->keepSessionsIn(dataFolder)) {
      std::fprintf(stderr, "plimbo_service: the tokens and sessions cannot be kept in %s\n", dataFolder.c_str());
      return 1;
    }
    auto drive = std::make_shared<localsvc::DriveService>(gateway, dataFolder);
    drive->setFailingRelistings(failingRelistings);
    // The gateway's user id of an account is "U-" and its name.
    for (const auto& account : accounts) drive->seedDemoTreeIfEmpty("U-" + account.first);
    service.addService(gateway);
    service.addService(drive);
    // After the drive: it takes over the drive's commits of photos.
    if (storage) {
      // The demo files get real content, stored as the first application's uploads.
      for (const auto& account : accounts) {
        if (!localsvc::seedDemoContent(*drive, *storage->backend(), "U-" + account.first, storageApps.front().first))
          std::fprintf(stderr, "plimbo_service: the demo files of %s were not all stored\n", account.first.c_str());
      }
      auto photos = std::make_shared<localsvc::PhotoService>(gateway, drive, storage->backend(), dataFolder);
      service.addService(photos);
      auto albums = std::make_shared<localsvc::AlbumService>(gateway, photos, dataFolder);
      albums->setUnusableAlbumList(unusableAlbumList);
      service.addService(albums);
    }
    service.addService(std::make_shared<localsvc::ContactsService>(gateway, dataFolder));
    service.addService(std::make_shared<localsvc::PushTokenService>(gateway));
    // With the print service, the drive's side of the print account: the
    // binding of a print account to a drive user.
    if (!printPartner.first.empty()) {
      printBinding = std::make_shared<localsvc::PrintAccountService>(gateway);
      service.addService(printBinding);
    }
  }
  if (track) service.addService(track);
  if (aid) service.addService(aid);
  if (payment) service.addService(payment);
  if (printPartner.first.empty() && !printAccounts.empty()) return usage();
  if (!printPartner.first.empty()) {
    print = std::make_shared<localsvc::PrintService>();
    print->addClient(printPartner.first, printPartner.second);
    // Orders paid on the payment page are confirmed only with its signed result.
    if (payment) print->setPaymentKey(payment->key());
    // The developer site's promotions mapping, with a section for this partner.
    print->setPromotionMapping(localsvc::PrintService::promotionMapping(printPartner.first));
    // Saved orders are priced as the service prices them (its default rates).
    print->setCheckoutPricing(localsvc::PrintService::CheckoutPricing{});
    for (const auto& [email, password] : printAccounts) {
      print->addAccount(email, password);
      // Each print account starts with one recipient in its address book.
      print->addRecipient(email, platform::Value(platform::Dict{
                                     {"firstName", platform::Value("张三")},
                                     {"phoneNumber", platform::Value("13800138000")},
                                     {"address", platform::Value(platform::Dict{
                                                     {"street1", platform::Value("科技园南路 1 号")},
                                                     {"city", platform::Value("深圳市")},
                                                     {"province", platform::Value("广东省")},
                                                     {"postalCode", platform::Value("518057")},
                                                     {"country", platform::Value("CN")}})}}));
    }
    // Each drive account starts bound to the first print account (the MD5
    // of its user id), as after an earlier sign-in: the kit's sign-in finds
    // the binding and asks for none.
    if (printBinding && !printAccounts.empty()) {
      const std::string bound = localsvc::md5Hex(print->userIdOf(printAccounts.front().first));
      for (const auto& account : accounts) printBinding->bind("U-" + account.first, bound);
    }
    service.addService(print);
    service.addService(std::make_shared<localsvc::GeocodingService>());
  }
  std::shared_ptr<localsvc::UsageService> usageService;
  if (!usageApp.first.empty()) {
    usageService = std::make_shared<localsvc::UsageService>(usageApp.first, usageApp.second, usageKey);
    service.addService(usageService);
  }
  // Every port is taken before anything is printed: a port another process
  // listens on ends the service with its reason.
  if (!service.start()) {
    std::fprintf(stderr, "plimbo_service: %s\n", service.startFailure().c_str());
    return 1;
  }
  if (storage && !storage->start()) {
    for (auto* host : {&storage->api(), &storage->upload(), &storage->download()})
      if (!host->isRunning() && !host->startFailure().empty())
        std::fprintf(stderr, "plimbo_service: %s\n", host->startFailure().c_str());
    storage->stop();
    service.stop();
    return 1;
  }
  std::printf("listening on %s\n", service.baseURL().c_str());
  if (service.isHTTPS()) std::printf("certificate %s\n", service.certificateFile().c_str());
  if (storage) {
    const std::pair<const char*, localsvc::LocalService*> hosts[] = {
        {"api", &storage->api()}, {"upload", &storage->upload()}, {"download", &storage->download()}};
    for (const auto& [name, host] : hosts) {
      std::printf("storage %s %s\n", name, host->baseURL().c_str());
      if (host->isHTTPS()) std::printf("certificate %s\n", host->certificateFile().c_str());
    }
  }
  std::fflush(stdout);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  while (!gStop) ::usleep(100 * 1000);
  if (storage) storage->stop();
  service.stop();
  if (usageService) {
    std::size_t lines = 0;
    for (const auto& upload : usageService->uploads())
      for (const auto& [name, stream] : upload.streams) lines += stream.size();
    std::printf("usage lines accepted %zu\n", lines);
  }
  if (storage) {
    std::printf("storage content bytes received %llu\n",
                static_cast<unsigned long long>(storage->backend()->contentBytesReceived()));
  }
  if (print) {
    for (const auto& [email, password] : printAccounts) printAccountSummary(*print, email);
  }
  if (payment) {
    const auto payments = payment->payments();
    std::printf("payments %zu\n", payments.size());
    for (const auto& p : payments) {
      const auto pair = [&](const char* key) {
        const auto it = p.order.find(key);
        return it == p.order.end() ? std::string("-") : it->second;
      };
      std::printf("payment order %s amount %s: %s\n", pair("out_trade_no").c_str(), pair("total_fee").c_str(),
                  p.action.empty() ? "not answered" : (p.action + ", status " + p.status).c_str());
    }
  }
  return 0;
}
