// plimbo_run: the main job. It runs the application as a new user meets it
// on a phone, against a running local service: the application launches as
// its process entry launches it (shell/QMApplicationMain.h, the same call),
// and this program's hands, the application's driver (platform/ui/
// app_driver.h), walk its screens while the main loop runs between their
// steps: the welcome screen, the sign-in form, the after-login guide, the
// file browser, the preview of its "notes.txt" (tapped, shown once the
// document shows, left with the back button) and the side menu, each shown
// as a dump under a "screen: <name>" line; with --camera (pictures the
// phone's camera sees) the scan of a TV box's QR code from the menu's
// QR-code button ("screen: scan"): an unbound box bound on the device-code
// input ("screen: device-code input"), a bound one's sheet answered with its
// albums; then the invitation to share the
// root's first folder (its row's "更多", "共享"; a number with a country code
// refused first, then two recipients sent). Then the steps no screen offers yet: a folder of
// files uploaded through the transfer facade and the upload engine and a
// folder-backed camera roll backed up as the phone does (automatic backup
// switched on, the moment sync with its camera-roll scan, the backup manager
// steering the engine, the sync again with the service's moments once the
// backup has ended), with live progress; the first file handed over once
// more as another application opens it in this one (the upload screen,
// "screen: upload of an opened file", "上传" into "/"); with a camera roll
// the browser's "more", "上传", "上传照片" and the photo picker ("screen:
// photo picker", the albums, then the grid) ticking the newest photo into
// the upload folder (else the backup folder), the overlay's answer said;
// one file downloaded back and
// compared byte for byte, the upload folder opened from the file browser
// (that file's row marked downloaded, its preview shown from the local copy),
// the photo timeline opened from the side menu ("screen: moments timeline",
// once the sync has shown the backed-up camera roll as day moments), its
// first stored moment given a place; the first photo long-pressed and its
// moment checked ("screen: selection"), shared as a link (the template
// sheet, the preview, "下一步", the share box, "复制分享链接": the copied link
// said) and added to the album "旅行" through the album picker (made with
// its alert when missing; the service's count said, and that nothing was
// added again when it held them); the album tab's list ("screen: album
// list"), the album "旅行" and its menu; a TV box bound through the settings
// ("screen: bound TVs"; one bound already brings its alert) and "旅行" shown
// on it from its share box; a summary. Then the sign-out through the account
// screen back to the welcome screen, and the application goes to the
// background, which makes the mini tracker upload what it holds (the launch
// started the usage tracker). It calls only the application's entry, the
// driver and the system's own services; scripts/run.sh starts the service
// and runs it. With --reinstall it first does what deleting the application
// and installing it again does to the data folder
// (platform/foundation/reinstall.h), so the same user signs in on a fresh
// installation.
//
// docs/MAIN_JOB.md describes the road step by step, with every screen's
// name.
//
// Every wait is bounded by --time-limit (the print kit's steps by at least
// the kit's own wait for the signing of a request and a margin); a screen
// that does not come (no login button, an alert in place of the file
// browser, no menu, no account screen, a preview whose download failed, no
// code read by the scan) ends the run with the step's name, the dump of
// what shows and exit status 1. A refused sign-in prints the sign-in screen
// with its alert and ends so too. The flags are checked before the application launches
// (the folder and the camera roll exist and can be read, the account and
// the client have their forms): a bad one ends the run at once with its
// reason and status 2.
//
// Whether the application starts signed in is the application's own answer
// (the root container shows the main screens or the welcome screen), so a
// run recovers from however an earlier one ended: signed in, it signs out
// through the account screen first; when the application signs itself out
// meanwhile (a new service knows no session of an earlier one), the run goes
// on from the welcome screen.
//
// The data folder is held by one process at a time (a second run on it
// refuses at once) and everything in it is private to the user. A local file
// that cannot be uploaded (empty, unreadable, not a file, a name that is not
// UTF-8, no room to take it in) is skipped with a line saying why, and the
// summary counts it; so is a task the upload engine ends as failed for good
// (it is never waited for). The file browser's step waits for the listing's
// answer, so an empty drive shows the browser's empty view and goes on.
// Every name shown is shown with its control characters escaped.
// A download that the download queue pauses (its host unreachable) is
// reported at once and tried again a few times. At the end, whether the run
// worked or not, the queues and the trackers are brought to rest, and the
// process ends without destroying its static objects under a worker.
//
// Exit status 0 when every step worked, 1 when one failed (or the data
// folder is in use), 2 for bad flags.
#include <openssl/crypto.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "album/model/Backup/QMBackupManager.h"
#include "album/model/Cache/PXAssetCacheManager.h"
#include "album/model/Cache/PXMomentsCache.h"
#include "album/model/Sync/QMMomentSyncManager.h"
#include "album/screens/PXMomentHeaderView.h"
#include "album/screens/PXMomentsViewController.h"
#include "album/screens/PXPhotoSquareCell.h"
#include "album/screens/PXSelectAlbumViewController.h"
#include "album/screens/PXAlbumListViewController.h"
#include "album/screens/PXPictureListViewController.h"
#include "album/model/Client/QMAlbumManager.h"
#include "album/model/Models/QMAlbum.h"
#include "album/screens/PXVenueViewController.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Navigation/QMBaseNav.h"
#include "app/View/QMAfterLoginGuideView.h"
#include "browser/LumoAssetTablePicker.h"
#include "browser/LumoImagePickerController.h"
#include "browser/PXFileTransferViewController.h"
#include "browser/PXPhotoViewController.h"
#include "browser/QMFolderCell.h"
#include "browser/QMFileUploadViewController.h"
#include "browser/QMFolderViewController.h"
#include "app/View/QMProgressController.h"
#include "browser/QMInputViewController.h"
#include "browser/preview/QMLoadingViewController.h"
#include "login/QMGuideViewController.h"
#include "platform/text/resources.h"
#include "share/QMShareFolderViewController.h"
#include "share/PXShareBox.h"
#include "share/PXSharePreviewViewController.h"
#include "share/TVViewController/QMTVBindedListViewController.h"
#include "share/TVViewController/QMTVNumberInputViewController.h"
#include "shell/QMSetViewController.h"
#include "shell/QMSetPhotoUploadViewController.h"
#include "print/PXMyPrintViewController.h"
#include "print/PXPrintPhotoService.h"
#include "print/PXPrintPhotoViewController.h"
#include "print/orders/GLWCouponViewControllers.h"
#include "print/orders/GLWImageUploadWrapper.h"
#include "print/orders/GLWOrder.h"
#include "print/screens/GLWOrderErrorController.h"
#include "print/screens/GLWOrderHistoryController.h"
#include "print/screens/GLWOrderSuccessViewController.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/screens/GLWAccountScreens.h"
#include "print/recipients/GLWKitContactEditController.h"
#include "print/recipients/GLWKitContactListController.h"
#include "platform/ui/string_picker_sheet.h"
#include "print/screens/GLWOrderSummaryViewController.h"
#include "browser/PXToolbar.h"
#include "platform/ui/switch.h"
#include "scan/QMScanViewController.h"
#include "scan/kit/AVCamCaptureManager_FK.h"
#include "platform/camera/capture_device.h"
#include "platform/camera/frame_source.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/status_bar_message.h"
#include "platform/ui/web_view_driver.h"
#include "platform/ui/web_view_screen.h"
#include "album/model/Models/QMTV.h"
#include "share/PXShareSelectionView.h"
#include "platform/outside/general_pasteboard.h"
#include "login/View/QMGuideViews.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/db/sqlite_database.h"
#include "platform/foundation/data_folder.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reinstall.h"
#include "platform/outside/payment_client.h"
#include "platform/foundation/user_defaults.h"
#include "platform/photos/asset_library.h"
#include "platform/ui/app_driver.h"
#include "platform/ui/application.h"
#include "platform/ui/keyboard.h"
#include "platform/foundation/location_manager.h"
#include "platform/ui/modal_registry.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/bars.h"
#include "platform/text/string_ops.h"
#include "platform/text/url.h"
#include "platform/text/utf16.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Common/PhotoProcess.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Utils/FileTypeDetector.h"
#include "service/Models/QMConfig.h"
#include "service/Models/QMUserInfo.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/RPC/QMRPCClient.h"
#include "shell/AppDelegate.h"
#include "shell/PXAccountViewController.h"
#include "shell/PXMenuAccountView.h"
#include "shell/QMApplicationMain.h"
#include "platform/ui/tab_bar_controller.h"
#include "shell/QMMenuViewController.h"
#include "shell/QMOpenURLHandler.h"
#include "shell/QMRootViewController.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "transfer/Services/QMFileService/QMFileService.h"
#include "transfer/Services/QMTransferService/QMTransferService.h"
#include "tracking/MiniTracker/QKMCLogCacheManager.h"
#include "tracking/Tracker/QK.h"
#include "transfer/Services/QMUploadManager/JNQueue.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

namespace {

struct Options {
  std::string service = "http://127.0.0.1:8080";
  std::string client = "local-client:local-secret";
  std::string account = "demo:demo";
  std::string storageHosts = "127.0.0.1:8081,127.0.0.1:8082,127.0.0.1:8083";
  std::string storageSecret = "local-storage-secret";
  std::string folder;
  std::string cameraRoll;
  // A folder of pictures the phone's camera sees (the scan step's scene).
  std::string camera;
  // Skip the scan step.
  bool noScan = false;
  std::string data = ".cache/client-data";
  double timeLimit = 600;
  // The usage tracker's deployment settings (see tracking/Common/QKTrackerSettings.h).
  std::string usageApp;
  std::string usageRC4;
  std::string aidToken;
  std::string qkdid;
  std::string packageDictionaries;
  // The print service's partner key and secret (APPKEY:SECRET; empty: none).
  std::string printPartner;
  // The print account typed into the kit's sign-in (EMAIL:PASSWORD; the kit takes
  // no password shorter than six characters).
  std::string printAccount = "demo@print.local:demo-print";
  // A file holding the payment service's public key (Base64 of its DER form).
  std::string paymentKey;
  // How the payment page is answered: "pay" or "cancel".
  std::string paymentAnswer = "pay";
  // A photo the phone's camera takes during the run (a JPEG file), which the
  // print road orders beside a backed-up one.
  std::string newPhoto;
  // Skip the print road.
  bool noPrint = false;
  // The local service's request log (testing/local_service.h), read for the
  // time the service spent answering the print road's requests.
  std::string serviceLog;
  // The crash tests' moment to end the process as a crash would (empty: none).
  std::string crashAt;
  // Delete the application and install it again before signing in.
  bool reinstall = false;
};

// Seconds a step of the print kit waits beyond the kit's own wait for the
// signing of a request (see PrintStepLimit).
constexpr double kPrintSigningMargin = 15;

// The moments of --crash-at.
const std::vector<std::string> kCrashMoments = {"hash", "upload", "commit", "download", "sign-out"};

int usage(FILE* out) {
  std::fprintf(out,
               "usage: plimbo_run [--service URL] [--client ID:SECRET] [--account NAME:PASSWORD]\n"
               "                  [--storage HOST:PORT,HOST:PORT,HOST:PORT] [--storage-secret SECRET]\n"
               "                  [--folder DIR] [--camera-roll DIR] [--data DIR] [--time-limit SECONDS]\n"
               "                  [--usage APPKEY:SECRET --usage-rc4 KEY --aid TOKEN_CONSTANT --qkdid PACK:CHECK\n"
               "                   --usage-dictionaries A:B] [--print APPKEY:SECRET] [--crash-at MOMENT]\n"
               "                  [--reinstall] [--camera DIR] [--no-scan] [--new-photo FILE]\n"
               "                  [--print-account EMAIL:PASSWORD] [--payment-key FILE] [--payment-answer pay|cancel]\n"
               "                  [--no-print] [--service-log FILE]\n"
               "\n"
               "Runs the application against the service and walks its screens, printing each as a\n"
               "\"screen: <name>\" dump: the welcome screen, the sign-in form (signing in with --account),\n"
               "the after-login guide, the file browser, the side menu, with --camera the scan of a TV box's\n"
               "code, the invitation to share the\n"
               "root's first folder (a refused number, then two recipients sent). Then it uploads the files of\n"
               "--folder into \"/<folder name>\", backs up the new photos of the camera roll --camera-roll\n"
               "(a folder with manifest.json) as automatic backup does, into the photo service's backup\n"
               "folder, uploads the first file again as another application opens it in this one (the\n"
               "upload screen's \"上传\", into \"/\"), picks the newest photo in the browser's photo picker,\n"
               "downloads one uploaded file back and compares it, shows the photo timeline, the album list\n"
               "and the album \"旅行\", binds the TV box \"TV0000001\" in the settings and shows the album on\n"
               "it; with --new-photo the print road: backup switched off in the settings, the photo taken\n"
               "into the camera roll, it and a backed-up photo selected in the timeline and printed (the\n"
               "print list, the upload, the checkout, the print account's sign-in, a recipient chosen on\n"
               "the contact screens, the quantity set to 2, online payment, the order placed and paid on the\n"
               "payment page, the success screen closed); prints a summary; shows the account screen's\n"
               "\"我的冲印\" with its coupons and order history after an order; signs out\n"
               "through the account screen and goes to the background. A screen that does not come ends\n"
               "the run with the step's name, the dump and status 1. The client's own state (user\n"
               "defaults, keychain, per-user database) is kept in --data, so a second run finds what the\n"
               "first stored. The flags are checked before the launch: a folder or camera roll that does\n"
               "not exist or cannot be read, or an account or client not of its form, ends the run at once\n"
               "with the reason and status 2. An empty file of --folder is skipped with a line.\n"
               "\n"
               "  --service URL         account service, gateway and drive (default http://127.0.0.1:8080)\n"
               "  --client ID:SECRET    the application's account-service client (default local-client:local-secret)\n"
               "  --account NAME:PASS   the account typed into the sign-in form (default demo:demo)\n"
               "  --storage A,U,D       file-storage API, upload and download hosts (default 127.0.0.1:8081-8083)\n"
               "  --storage-secret S    the file-storage application secret (default local-storage-secret)\n"
               "  --folder DIR          a folder of files to upload\n"
               "  --camera-roll DIR     a folder-backed camera roll, or a folder of photos and videos, to back up\n"
               "  --data DIR            the client's data folder (default .cache/client-data)\n"
               "  --camera DIR          pictures the phone's camera sees; the run scans a TV box's QR code from the\n"
               "                        side menu's QR-code button and binds the box (or shows its albums)\n"
               "  --no-scan             skip the scan, even with --camera\n"
               "  --time-limit SECONDS  the longest any step or wait for a screen may take (default 600); a step of\n"
               "                        the print kit may take %.0f s at least, as its signing of a request may\n"
               "                        wait %.0f s\n"
               "  --usage APPKEY:SECRET the usage tracker's app key and secret, as the service knows them\n"
               "  --usage-rc4 KEY       the mini tracker's payload key (256 letters and digits)\n"
               "  --aid TOKEN_CONSTANT  the device-id service's token constant (32 hex digits)\n"
               "  --qkdid PACK:CHECK    the device id's pack constant and check key\n"
               "  --usage-dictionaries A:B  the two 2,048-hex-digit tables of the usage tracker's packages\n"
               "  --print APPKEY:SECRET the print service's partner key and secret, as the service knows them\n"
               "  --print-account EMAIL:PASSWORD  the print account the kit signs in with\n"
               "                        (default demo@print.local:demo-print)\n"
               "  --payment-key FILE    the payment service's public key (Base64 of its DER form)\n"
               "  --payment-answer pay|cancel  how the payment page is answered (default pay)\n"
               "  --new-photo FILE      a JPEG the phone's camera takes during the run; the print road orders it\n"
               "  --no-print            skip the print road, even with --new-photo\n"
               "  --service-log FILE    the local service's request log, for the time it spent on the order\n"
               "  --crash-at MOMENT     for crash tests: end the process at once (SIGKILL), as a crash would,\n"
               "                        at the moment: hash (hashing a file), upload (a chunked upload),\n"
               "                        commit (a file stored but not yet committed), download or sign-out\n"
               "  --reinstall           before signing in, do what deleting the application and installing it\n"
               "                        again does: its folders in --data go, the device's keychain and camera\n"
               "                        roll stay\n",
               kGLWSynchronousSigningLimit + kPrintSigningMargin, kGLWSynchronousSigningLimit);
  return out == stderr ? 2 : 0;
}

// A flag or value as it may go to the terminal, control characters escaped.
std::string shownFlag(const std::string& text) { return platform::escapingControlCharacters(text); }

bool split(const std::string& text, char separator, std::string& first, std::string& second) {
  const auto at = text.find(separator);
  if (at == std::string::npos || at == 0) return false;
  first = text.substr(0, at);
  second = text.substr(at + 1);
  return true;
}

// The flags, or nothing with `error` saying what is wrong with them.
std::optional<Options> parse(int argc, char** argv, bool& help, std::string& error) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      help = true;
      return o;
    }
    if (a == "--reinstall") {
      o.reinstall = true;
      continue;
    }
    if (a == "--no-scan") {
      o.noScan = true;
      continue;
    }
    if (a == "--no-print") {
      o.noPrint = true;
      continue;
    }
    std::string* text = a == "--service"              ? &o.service
                        : a == "--client"             ? &o.client
                        : a == "--account"            ? &o.account
                        : a == "--storage"            ? &o.storageHosts
                        : a == "--storage-secret"     ? &o.storageSecret
                        : a == "--folder"             ? &o.folder
                        : a == "--camera-roll"        ? &o.cameraRoll
                        : a == "--camera"             ? &o.camera
                        : a == "--data"               ? &o.data
                        : a == "--usage"              ? &o.usageApp
                        : a == "--usage-rc4"          ? &o.usageRC4
                        : a == "--aid"                ? &o.aidToken
                        : a == "--qkdid"              ? &o.qkdid
                        : a == "--usage-dictionaries" ? &o.packageDictionaries
                        : a == "--print"              ? &o.printPartner
                        : a == "--print-account"      ? &o.printAccount
                        : a == "--payment-key"        ? &o.paymentKey
                        : a == "--payment-answer"     ? &o.paymentAnswer
                        : a == "--new-photo"          ? &o.newPhoto
                        : a == "--service-log"        ? &o.serviceLog
                        : a == "--crash-at"           ? &o.crashAt
                                                      : nullptr;
    if (!text && a != "--time-limit") {
      error = "unknown flag " + shownFlag(a);
      return std::nullopt;
    }
    if (i + 1 >= argc) {
      error = a + " needs a value";
      return std::nullopt;
    }
    const std::string value = argv[++i];
    if (text) {
      *text = value;
      continue;
    }
    char* end = nullptr;
    o.timeLimit = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !(o.timeLimit > 0) || o.timeLimit > 1e9) {
      error = "--time-limit must be a number of seconds above 0, not " + shownFlag(value);
      return std::nullopt;
    }
  }
  if (!o.crashAt.empty() && std::find(kCrashMoments.begin(), kCrashMoments.end(), o.crashAt) == kCrashMoments.end()) {
    error = "--crash-at names no moment of hash, upload, commit, download, sign-out: " + shownFlag(o.crashAt);
    return std::nullopt;
  }
  while (!o.service.empty() && o.service.back() == '/') o.service.pop_back();
  return o;
}

// Why a folder given by a flag cannot be used, or nothing: it must exist,
// be a folder (links followed) and be listed.
std::optional<std::string> unusableFolder(const std::string& flag, const std::string& folder) {
  namespace fs = std::filesystem;
  const std::string named = flag + " " + shownFlag(folder);
  if (folder.empty()) return flag + " names no folder";
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return named + ": the folder cannot be read: " + ec.message();
  if (!fs::exists(status)) return named + ": the folder does not exist";
  if (!fs::is_directory(status)) return named + ": not a folder";
  fs::directory_iterator it(folder, ec);
  if (ec) return named + ": the folder cannot be read: " + ec.message();
  return std::nullopt;
}

// The payment service's public key of --payment-key: the file's Base64 text
// (white space around it dropped); nothing when the file holds anything
// else, or none was given ("" then).
std::optional<std::string> paymentPublicKey(const Options& o) {
  if (o.paymentKey.empty()) return std::string();
  std::ifstream in(o.paymentKey, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return std::nullopt;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
  const bool base64 = !text.empty() && text.size() <= 8192 && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
  });
  if (!base64) return std::nullopt;
  return text;
}

// Why the flags cannot be used, or nothing; checked before the application
// launches, so that a run with a mistyped flag ends at once.
std::optional<std::string> unusableFlags(const Options& o) {
  std::string first, second;
  if (!split(o.account, ':', first, second)) return "--account must be NAME:PASSWORD, not " + shownFlag(o.account);
  if (!split(o.client, ':', first, second)) return "--client must be ID:SECRET, not " + shownFlag(o.client);
  if (!o.printPartner.empty() && !split(o.printPartner, ':', first, second)) return "--print must be APPKEY:SECRET";
  if (!split(o.printAccount, ':', first, second) || first.find('@') == std::string::npos)
    return "--print-account must be EMAIL:PASSWORD, not " + shownFlag(o.printAccount);
  if (o.paymentAnswer != "pay" && o.paymentAnswer != "cancel")
    return "--payment-answer must be pay or cancel, not " + shownFlag(o.paymentAnswer);
  if (!o.paymentKey.empty() && ::access(o.paymentKey.c_str(), R_OK) != 0)
    return "--payment-key " + shownFlag(o.paymentKey) + ": the file cannot be read";
  if (!paymentPublicKey(o)) return "--payment-key " + shownFlag(o.paymentKey) + ": the file holds no Base64 key";
  if (!o.newPhoto.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(o.newPhoto, ec) || ::access(o.newPhoto.c_str(), R_OK) != 0)
      return "--new-photo " + shownFlag(o.newPhoto) + ": not a file that can be read";
  }
  if (!o.folder.empty()) {
    if (auto why = unusableFolder("--folder", o.folder)) return why;
  }
  if (!o.camera.empty()) {
    if (auto why = unusableFolder("--camera", o.camera)) return why;
  }
  if (!o.cameraRoll.empty()) {
    if (auto why = unusableFolder("--camera-roll", o.cameraRoll)) return why;
    const std::string manifest = (std::filesystem::path(o.cameraRoll) / "manifest.json").string();
    std::error_code ec;
    if (std::filesystem::exists(manifest, ec) && ::access(manifest.c_str(), R_OK) != 0)
      return "--camera-roll " + shownFlag(o.cameraRoll) + ": its manifest.json cannot be read";
  }
  return std::nullopt;
}

// The mail domain of the print kit's guest accounts in a local run.
constexpr const char* kRunGuestMailDomain = "guest.print.local";

// The environment table that points every endpoint at the local service.
std::string environmentTable(const Options& o, const std::string& clientId, const std::string& clientSecret) {
  std::string hosts;
  std::string rest = o.storageHosts;
  for (std::size_t at; !rest.empty(); rest = at == std::string::npos ? "" : rest.substr(at + 1)) {
    at = rest.find(',');
    hosts += (hosts.empty() ? "'" : ", '") + rest.substr(0, at) + "'";
  }
  const std::string s = o.service;
  std::string usageKey, usageSecret, pack, check, dictionaryA, dictionaryB;
  split(o.usageApp, ':', usageKey, usageSecret);
  split(o.qkdid, ':', pack, check);
  split(o.packageDictionaries, ':', dictionaryA, dictionaryB);
  // The print kit: its partner at the service's open API when given; the
  // address lookup; photos fetched from the plain-HTTP local download host.
  std::string printKey, printSecret, printPartner;
  if (split(o.printPartner, ':', printKey, printSecret))
    printPartner = "'endpoint': {'default': '" + s + "/'}, 'app_key': {'default': '" + printKey +
                   "'}, 'app_secret': {'default': '" + printSecret + "'}, ";
  // The payment page's public key, and the mail domain of the kit's guests.
  if (const auto key = paymentPublicKey(o); key && !key->empty())
    printPartner += "'payment_public_key': {'default': '" + *key + "'}, ";
  printPartner += std::string("'guest_mail_domain': {'default': '") + kRunGuestMailDomain + "'}, ";
  const std::string printKit = "'print_kit': {" + printPartner + "'developer_site': {'default': '" + s +
                               "'}, 'geocoding_endpoint': {'default': '" + s +
                               "'}, 'image_scheme': {'default': 'http'}}, ";
  const std::string trackers = "'trackers': {'usage_app_key': '" + usageKey + "', 'usage_app_secret': '" + usageSecret +
                               "', 'usage_collection_host': '" + s.substr(s.find("//") + 2) +
                               "', 'collection_server': '" + s + "', 'rc4_payload_key': '" + o.usageRC4 +
                               "', 'aid_server': '" + s + "', 'aid_token_constant': '" + o.aidToken +
                               "', 'qkdid_pack_constant': '" + pack + "', 'qkdid_check_key': '" + check +
                               "', 'package_dictionary_a': '" + dictionaryA + "', 'package_dictionary_b': '" +
                               dictionaryB + "'}, ";
  return "{" + trackers + printKit + "'apple1': {'default': '" + s + "/apple1'}, 'web_api': {'default': '" + s + "/api'}, " +
         "'share_link': {'default': '" + s + "'}, 'share_page': {'default': '" + s + "'}, 'tundro': {'default': '" + s +
         "'}, " + "'fdanalytics': {'default': '" + s + "'}, " + "'sorano': {'passportURL': {'default': '" + s +
         "'}, 'key_secret': {'default': ['" + clientId + "', '" + clientSecret + "']}}, " +
         "'tessel_api_up_down': {'default': [" + hosts + "]}, 'tessel_app_secret': '" + o.storageSecret + "'}";
}

// Runs the main loop until `done`, at most the step's time limit.
bool waitFor(const std::function<bool()>& done, double limit) {
  return platform::MainLoop::shared().runUntil(done, limit);
}

// Failure of a step: its message, printed by main.
struct Failure {
  std::string message;
};

// "1 file", "2 files": a count with its noun.
std::string counted(std::size_t n, const std::string& one, const std::string& many = "") {
  return std::to_string(n) + " " + (n == 1 ? one : many.empty() ? one + "s" : many);
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// A name or path as it may go to the terminal: control characters (escape
// sequences, new lines that would forge lines) escaped.
std::string shown(const std::string& text) { return platform::escapingControlCharacters(text); }

// --crash-at: the moment this run ends as a crash would, and the file
// system that ends it at a file operation of that moment.
std::string gCrashAt;
platform::FaultInjectingFileSystem* gCrashFiles = nullptr;

bool crashesAt(const char* moment) { return gCrashAt == moment; }

// The transfer facade, once this run has used it.
std::shared_ptr<QMTransferService> gTransfers;

std::shared_ptr<QMTransferService> transfers() {
  if (!gTransfers) gTransfers = QMTransferService::sharedService();
  return gTransfers;
}

[[noreturn]] void crashNow() {
  std::fflush(stdout);
  ::raise(SIGKILL);
  std::abort();
}

// The account screen's sign-out button and the answer of its question.
constexpr const char* kSignOutButtonTitle = "退出当前账号";
constexpr const char* kSignOutConfirmTitle = "退出";
// The demo tree's text in the root folder, which the run previews.
constexpr const char* kDemoNotesName = "notes.txt";

// The upload folder when the folder's own name cannot be one.
constexpr const char* kQMUploadsFolderName = "Uploads";

// The step that runs, named in a failure.
std::string gStep = "launch";

// A failed step that has a screen to show: what failed and the dump.
struct ScreenFailure {
  std::string message;
  std::string screen;
};

// A screen's name as the run prints it ("screen: <name>"). It is made only
// from a literal written "..."_screen, so that the names docs/MAIN_JOB.md
// gives can be checked against those of the code; a part in angle brackets
// ("folder /<name>") is filled in by `with`.
class ScreenName {
 public:
  const std::string& text() const { return text_; }
  // The name with its part in angle brackets replaced by `part`.
  ScreenName with(const std::string& part) const {
    const auto open = text_.find('<'), close = text_.find('>', open);
    if (open == std::string::npos || close == std::string::npos) return *this;
    return ScreenName(text_.substr(0, open) + part + text_.substr(close + 1));
  }

 private:
  explicit ScreenName(std::string text) : text_(std::move(text)) {}
  friend ScreenName operator""_screen(const char* text, std::size_t length);
  std::string text_;
};

ScreenName operator""_screen(const char* text, std::size_t length) { return ScreenName(std::string(text, length)); }

// A screen as a user would look at it: its dump under "screen: <name>",
// each line with its control characters escaped (a name from the drive may
// hold any).
void show(const ScreenName& name, const std::string& dump) {
  std::string out = "screen: " + shown(name.text()) + "\n";
  for (std::size_t at = 0; at < dump.size();) {
    const std::size_t end = std::min(dump.find('\n', at), dump.size());
    out += shown(dump.substr(at, end - at)) + "\n";
    at = end + 1;
  }
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

// The application's screens, as the driver meets them. The application's
// own objects say which screen the root container shows; every touch and
// key goes through the driver, as a person's would.
class Screens {
 public:
  Screens(std::shared_ptr<AppDelegate> app, double limit) : app_(std::move(app)), limit_(limit) {}

  platform::AppDriver& ui() { return ui_; }

  QMRootViewController& root() const {
    const auto& root = app_->drawerController();
    if (!root) throw Failure{"the launch made no root container"};
    return *root;
  }
  // Until the launch has made the container, no screen shows.
  bool launched() const { return app_->drawerController() != nullptr; }
  std::shared_ptr<QMGuideViewController> welcome() const {
    return launched() ? std::dynamic_pointer_cast<QMGuideViewController>(root().contentViewController()) : nullptr;
  }
  std::shared_ptr<QMMenuViewController> menu() const {
    return launched() ? std::dynamic_pointer_cast<QMMenuViewController>(root().menuViewController()) : nullptr;
  }
  bool mainScreensShow() const { return menu() != nullptr && !welcome(); }
  bool welcomeShows() {
    auto guide = welcome();
    return guide && guide->loginButton() && ui_.reachable(*guide->loginButton()) && !moving(*guide->view());
  }
  QMFolderViewController* fileBrowser() const {
    auto nav = std::dynamic_pointer_cast<platform::NavigationController>(root().contentViewController());
    return nav ? dynamic_cast<QMFolderViewController*>(nav->topViewController()) : nullptr;
  }
  bool alertShows() const { return platform::ModalRegistry::front() != nullptr; }

  // Whether an animation still runs on the view's layer or a sublayer's.
  static bool moving(const platform::View& view) {
    const double now = platform::Clock::monotonic();
    for (const auto& a : view.layer().attachedAnimations())
      if (!a.finished && a.endsAt > now) return true;
    for (const auto& sub : view.subviews())
      if (moving(*sub)) return true;
    return false;
  }

  // Runs the main loop until `predicate` holds, at most the step's limit;
  // else the step fails with `what` and the dump.
  // The message reads "no <what> within N s" ("no album picker closed", not
  // "no the album picker closed").
  void waitFor(const std::string& what, const std::function<bool()>& predicate) {
    try {
      ui_.waitFor(what, predicate, limit_);
    } catch (const platform::AppDriverTimeout& timeout) {
      std::string message = timeout.what();
      if (message.starts_with("no the ")) message.erase(3, 4);
      throw ScreenFailure{message, timeout.screen()};
    }
  }

  // Waits until `predicate` holds and still holds once the main loop has run
  // what was ready by then: an answer on its way to the main loop may start
  // the next request (a listing that found its folder changed announces the
  // fresh listing, and the browser reloads).
  void waitForSettled(const std::string& what, const std::function<bool()>& predicate) {
    constexpr int kRounds = 5;
    for (int round = 1;; ++round) {
      waitFor(what, predicate);
      if (predicate()) return;
      if (round == kRounds)
        throw ScreenFailure{"no " + what + " at rest after " + std::to_string(kRounds) + " rounds", ui_.dump()};
    }
  }

  // The limit of each wait, --time-limit unless a step asks for more.
  double limit() const { return limit_; }
  void setLimit(double limit) { limit_ = limit; }

  // Opens the side menu as a person does, with a pan from the left edge of
  // the main screens (over the navigation bar, where no list takes it).
  // With `orElse`, the wait also ends when it holds.
  void openMenu(const std::function<bool()>& orElse = {}) {
    auto content = root().contentViewController();
    if (!content || !content->view()) throw ScreenFailure{"the main screens show no content", ui_.dump()};
    // The navigation switches its drawer pan back on once a pop has shown
    // its root screen; a pan before that would open nothing.
    // (Of the photo tabs, the navigation of the selected tab.)
    platform::ViewController* shown = content.get();
    if (auto* tabs = dynamic_cast<platform::TabBarController*>(shown)) shown = tabs->selectedViewController();
    if (auto* nav = dynamic_cast<QMBaseNav*>(shown); nav && nav->drawerPanGesture())
      waitFor("the side menu's pan", [&] { return nav->drawerPanGesture()->isEnabled() || (orElse && orElse()); });
    // The application may have left the main screens meanwhile (it signs
    // itself out when the service refuses its sign-in): then the pan has
    // nothing to open, and the wait is for what `orElse` names.
    if (orElse) {
      waitFor("the main screens", [&] { return content->view()->window() != nullptr || orElse(); });
      if (orElse() || !content->view()->window()) {
        waitFor("side menu", orElse);
        return;
      }
    }
    ui_.pan(*content->view(), {{{15, 0}}, {{80, 0}}, {{160, 0}}, {{240, 0}}}, platform::Point{5, 42});
    waitFor("side menu", [&] {
      return (root().visible() && menu() && !moving(*root().containerViewController().view())) ||
             (orElse && orElse());
    });
  }

  // Closes the open side menu with a tap on the backdrop beside it.
  void closeMenu() {
    auto& overlay = root().containerViewController();
    const auto& backdrop = overlay.backgroundView();
    if (!backdrop) throw ScreenFailure{"the side menu has no backdrop", ui_.dump()};
    const platform::Rect b = backdrop->bounds();
    ui_.tap(*backdrop, {b.maxX() - 20, b.midY()});
    waitFor("the side menu closed", [&] { return !root().visible(); });
  }

 private:
  std::shared_ptr<AppDelegate> app_;
  double limit_;
  platform::AppDriver ui_;
};

// Steps 2 and 3 of the sign-in: the welcome screen, its login button, the
// form filled from --account. The password shows as the field shows it.
void fillSignInForm(Screens& screens, const std::string& name, const std::string& password) {
  auto& ui = screens.ui();
  gStep = "welcome screen";
  screens.waitFor("welcome screen with its login button", [&] { return screens.welcomeShows(); });
  show("welcome"_screen, ui.dump());

  gStep = "sign-in form";
  auto guide = screens.welcome();
  ui.tap(*guide->loginButton());
  screens.waitFor("sign-in form", [&] {
    auto form = guide->currentLoginView();
    return form && form->window() && platform::Keyboard::shared().isVisible() && !Screens::moving(*form);
  });
  auto form = guide->currentLoginView();
  // A field that holds text (the last account, prefilled) is emptied as a person would.
  auto fill = [&](platform::TextField& field, const std::string& text) {
    if (!field.isFirstResponder()) ui.tap(field);
    if (const auto n = platform::utf16Length(field.text()); n > 0) {
      ui.select({0, n});
      ui.backspace();
    }
    ui.type(text);
  };
  fill(*form->accountField(), name);
  ui.pressReturn();
  fill(*form->passwordField(), password);
  show("sign-in form"_screen, ui.dump());
}

// Step 4: the form's login button, then the main screens, or the sign-in
// screen with its alert (or the form back), which ends the run.
void submitSignIn(Screens& screens) {
  auto& ui = screens.ui();
  gStep = "sign-in";
  auto guide = screens.welcome();
  auto form = guide->currentLoginView();
  ui.tap(*form->loginButton());
  screens.waitFor("answer to the sign-in (the main screens, an alert or the form)", [&] {
    return screens.mainScreensShow() || screens.alertShows() ||
           (ui.find<QMGuideProgressView>().empty() && form->window() && ui.reachable(*form->loginButton()));
  });
  if (screens.mainScreensShow()) return;
  show("sign-in refused"_screen, ui.dump());
  std::string why = "the sign-in did not lead to the main screens";
  if (auto alert = platform::ModalRegistry::front()) {
    why = "the sign-in was refused: " + shown(alert->modalTitle()) + ": " + shown(alert->modalMessage());
    say("alert: " + shown(alert->modalTitle()) + ": " + shown(alert->modalMessage()));
    // Answered as a person answers it: the form comes back, and the run stops on it.
    if (const auto buttons = alert->modalButtons(); !buttons.empty()) {
      ui.tapAlertButton(buttons.front());
      screens.waitFor("the sign-in form again after the alert", [&] {
        auto again = guide->currentLoginView();
        return !screens.alertShows() && again && again->window() && ui.reachable(*again->loginButton()) &&
               !Screens::moving(*again);
      });
      show("sign-in form after the refusal"_screen, ui.dump());
    }
  }
  throw Failure{why};
}

// Taps the back button of `screen` (the top of the main screens) and waits
// until the browser below it shows alone.
void goBack(Screens& screens, platform::ViewController& screen, const std::string& what) {
  auto& ui = screens.ui();
  platform::View* back = nullptr;
  for (auto* item : ui.find<platform::BarButtonItemView>())
    if (ui.reachable(*item) && item->item() && screen.navigationItem().leftBarButtonItem() == item->item()) back = item;
  if (!back) throw ScreenFailure{"the screen \"" + screen.title() + "\" shows no back button", ui.dump()};
  // The pop's transition ends when the screen's view has left the window.
  const auto shown = std::weak_ptr<platform::ViewController>(
      std::static_pointer_cast<platform::ViewController>(screen.shared_from_this()));
  ui.tap(*back);
  screens.waitFor(what, [&] {
    auto* top = screens.fileBrowser();
    auto gone = shown.lock();
    return top && top->view()->window() && !Screens::moving(*top->view()) && (!gone || !gone->view()->window());
  });
}

// After the browser: "notes.txt" tapped, its preview shown once the document
// shows (its text in the dump), then the back button. A download that fails
// ends the step with the preview's text. A drive without it (a new account,
// an emptied drive) has nothing to preview: the step says so and is done.
void previewNotes(Screens& screens) {
  auto& ui = screens.ui();
  gStep = "file preview";
  auto* browser = screens.fileBrowser();
  if (!browser) throw ScreenFailure{"the file preview finds no file browser", ui.dump()};
  std::optional<std::int64_t> row;
  for (std::size_t i = 0; i < browser->files().size() && !row; ++i)
    if (browser->files()[i] && browser->files()[i]->fileName == kDemoNotesName) row = static_cast<std::int64_t>(i);
  if (!row) {
    say("the root folder holds no " + std::string(kDemoNotesName) + ": nothing to preview");
    return;
  }
  auto* navigation = browser->navigationController();
  // Scrolled into view as a person would, when it lies below the others.
  ui.tapRow(*browser->tableView(), {0, *row});
  const auto preview = [&]() { return dynamic_cast<QMLoadingViewController*>(navigation->topViewController()); };
  screens.waitFor("file preview of " + std::string(kDemoNotesName), [&] {
    auto* p = preview();
    if (!p || !p->view()->window() || Screens::moving(*p->view())) return false;
    return p->status() == QMLoadingStatusFailed ||
           (p->status() == QMLoadingStatusDocument && p->previewVC() && !p->previewVC()->shownItems().empty());
  });
  if (preview()->status() == QMLoadingStatusFailed) throw ScreenFailure{kQMLoadingFailedText, ui.dump()};
  show("file preview"_screen, ui.dump());
  goBack(screens, *preview(), "file browser after the preview");
}

// Steps 5 to 7: the after-login guide (when it shows) answered with its
// cancel button, the file browser's listing, the side menu opened and closed.
void walkMainScreens(Screens& screens) {
  auto& ui = screens.ui();
  gStep = "after-login guide";
  ui.settle();
  if (auto guides = ui.find<QMAfterLoginGuideView>(); !guides.empty()) {
    QMAfterLoginGuideView& guide = *guides.front();
    show("after-login guide"_screen, ui.dump());
    ui.tap(*guide.cancelButton());
    screens.waitFor("main screens without the after-login guide",
                    [&] { return ui.find<QMAfterLoginGuideView>().empty(); });
    say("after-login guide: automatic backup left off");
  }

  gStep = "file browser";
  // The listing's answer, whatever it holds: an empty drive shows the
  // browser's empty view.
  screens.waitForSettled("file browser listing the root folder", [&] {
    auto* browser = screens.fileBrowser();
    return browser && browser->tableView() && browser->hasLoaded() && !browser->isFetching() &&
           QMFileService::sharedService()->listingsInFlight() == 0 && !screens.alertShows();
  });
  ui.settle();
  show("file browser"_screen, ui.dump());

  previewNotes(screens);

  gStep = "side menu";
  screens.openMenu();
  show("side menu"_screen, ui.dump());
  screens.closeMenu();
}

// The shared-folder invitation as a person sends it: the first folder of
// the root by its row's "更多" button and the sheet's share ("共享"), the invitation screen ("screen: share
// folder"), a recipient that is no address and no mobile number typed first
// (its message shows, nothing is sent, and the token is removed), then
// "friend@example.com" and "138 0013 8000" as tokens and "发送"; the run says
// how many invitations the service took for the folder.
void shareFolderByRowAction(Screens& screens) {
  auto& ui = screens.ui();
  gStep = "share folder";
  auto* browser = screens.fileBrowser();
  if (!browser) throw ScreenFailure{"the invitation finds no file browser", ui.dump()};
  std::optional<std::int64_t> row;
  for (std::size_t i = 0; i < browser->files().size() && !row; ++i)
    if (browser->files()[i] && browser->files()[i]->isDir()) row = static_cast<std::int64_t>(i);
  if (!row) {
    say("the root folder holds no folder: nothing to share");
    return;
  }
  const std::string folder = browser->files()[static_cast<std::size_t>(*row)]->path();
  const platform::IndexPath path{0, *row};
  browser->tableView()->scrollToRowAtIndexPath(path, platform::TableViewScrollPosition::Middle, false);
  ui.settle();
  auto* cell = dynamic_cast<QMFolderCell*>(browser->tableView()->cellForRowAtIndexPath(path));
  if (!cell) throw ScreenFailure{"the row of " + shown(folder) + " does not show", ui.dump()};
  cell->showRightUtilityButtonsAnimated(false);
  ui.settle();
  // The row's "更多" button, then the folder's share in its sheet.
  platform::Button* more = nullptr;
  for (const auto& button : cell->rightUtilityButtons())
    if (button->titleForState(platform::kControlStateNormal) == std::optional<std::string>("更多")) more = button.get();
  if (!more) throw ScreenFailure{"the row of " + shown(folder) + " offers no \"更多\"", ui.dump()};
  ui.tap(*more);
  screens.waitFor("the folder's action sheet", [&] { return screens.alertShows(); });
  ui.tapAlertButton(platform::localizedString("communize"));
  const auto invitation = [&]() -> QMShareFolderViewController* {
    for (platform::ViewController* at = &screens.root(); at; at = at->presentedViewController())
      if (auto* nav = dynamic_cast<platform::NavigationController*>(at->presentedViewController()))
        if (auto* screen = dynamic_cast<QMShareFolderViewController*>(nav->topViewController())) return screen;
    return nullptr;
  };
  screens.waitFor("the invitation screen", [&] {
    auto* screen = invitation();
    return screen && screen->view()->window() && !Screens::moving(*screen->navigationController()->view()) &&
           screen->tokenField() && screen->tokenField()->textField().isFirstResponder();
  });
  auto* screen = invitation();
  show("share folder"_screen, ui.dump());
  const auto hudGone = [&] { return !QMProgressController::hasProgressShowing(); };
  const auto tapSend = [&] {
    for (auto* view : ui.withText(platform::localizedString("send", "发送")))
      if (ui.reachable(*view)) return ui.tap(*view);
    throw ScreenFailure{"the invitation shows no send button", ui.dump()};
  };

  const std::string refused = "+8613800138000";
  ui.type(refused);
  ui.pressReturn();
  tapSend();
  const std::string message = QMShareFolderInvalidRecipientMessage(refused);
  screens.waitFor("the refusal of " + refused, [&] { return ui.dump().find(message) != std::string::npos; });
  show("share folder refused"_screen, ui.dump());
  say("the recipient " + refused + " is neither an address nor a mobile number: " + message + "; nothing was sent");
  screens.waitFor("the refusal's message to go", hudGone);
  // The refused token goes: selected by a tap, removed with backspace.
  ui.tap(*screen->tokenField()->tokenViews().front());
  ui.backspace();
  ui.tap(screen->tokenField()->textField());

  const std::vector<std::string> recipients{"friend@example.com", "138 0013 8000"};
  for (const auto& recipient : recipients) {
    ui.type(recipient);
    ui.pressReturn();
  }
  tapSend();
  std::string failure;
  screens.waitFor("the invitation's answer", [&] {
    for (const char* text : {"共享文件夹冲突, 操作失败", "发送失败，文件夹已不存在", "发送失败，您尚未激活邮箱", "发送失败"})
      if (ui.dump().find(std::string("text=\"") + text + "\"") != std::string::npos) failure = text;
    return !failure.empty() || invitation() == nullptr;
  });
  if (!failure.empty()) {
    // The screen stays with its tokens; the run says why and goes on without it.
    say("the invitation to " + shown(folder) + " failed: " + failure + "; the screen is cancelled");
    screens.waitFor("the failure's message to go", hudGone);
    for (auto* view : ui.withText(platform::localizedString("cancel", "取消")))
      if (ui.reachable(*view)) {
        ui.tap(*view);
        break;
      }
    screens.waitFor("the invitation screen to go", [&] { return invitation() == nullptr; });
    return;
  }
  screens.waitFor("the success message to go", hudGone);
  say("invited friend@example.com and 13800138000 to " + shown(folder) + ": the service recorded " +
      std::to_string(recipients.size()) + " invitations for the folder");
}

// The application signed itself out before the run could (a renewal of its
// sign-in that the service refused ends in the welcome screen): there is
// nothing left to sign out of.
bool signedOutMeanwhile(Screens& screens) {
  if (!screens.welcomeShows()) return false;
  say("the application signed itself out: the service no longer knows its sign-in");
  return true;
}

// Step 9 (and step 1 after a run that ended signed in): the side menu, the
// avatar, the account screen with the service's figures, its sign-out
// confirmed, then the welcome screen again. At the launch (`atLaunch`) the
// application may sign itself out meanwhile; then the run goes on from the
// welcome screen.
void signOutThroughAccountScreen(Screens& screens, bool atLaunch = false,
                                 const std::function<void(PXAccountViewController&)>& onAccountScreen = {}) {
  auto& ui = screens.ui();
  gStep = "account screen";
  const auto welcomeAtLaunch = [&] { return atLaunch && screens.welcomeShows(); };
  screens.openMenu(welcomeAtLaunch);
  if (atLaunch && signedOutMeanwhile(screens)) return;
  auto menu = screens.menu();
  auto avatar = menu && menu->menuAccountView() ? menu->menuAccountView()->avatarButton() : nullptr;
  if (!avatar) throw ScreenFailure{"the side menu shows no avatar", ui.dump()};
  // The account screen asks the service for the user's figures as it
  // appears; its header shows them when the answer comes.
  int answers = 0;
  auto figures = platform::NotificationCenter::defaultCenter().addObserver(
      kNotifiGetUserInfoFinish, nullptr, nullptr, [&](const platform::Notification&) { ++answers; });
  ui.tap(*avatar);
  const auto logoutButton = [&]() -> platform::View* {
    for (auto* view : ui.withText(kSignOutButtonTitle))
      if (ui.reachable(*view)) return view;
    return nullptr;
  };
  auto account = menu->accountNav();
  // Presented and done with its transition (the container refuses a
  // dismissal while one runs, and the sign-out dismisses it).
  screens.waitFor("account screen", [&] {
    return (screens.root().presentedViewController() == account.get() && !account->isBeingPresented() &&
            account->view()->window() && !Screens::moving(*account->view())) ||
           welcomeAtLaunch();
  });
  if (atLaunch && signedOutMeanwhile(screens)) return;
  screens.waitFor("account screen's figures from the service", [&] { return answers > 0 || welcomeAtLaunch(); });
  if (atLaunch && signedOutMeanwhile(screens)) return;
  show("account"_screen, ui.dump());
  if (onAccountScreen) {
    auto* screen = dynamic_cast<PXAccountViewController*>(account->topViewController());
    if (!screen) throw ScreenFailure{"the account's stack shows no account screen", ui.dump()};
    onAccountScreen(*screen);
  }

  gStep = "sign-out";
  // Ended in the middle of the sign-out's removal of the caches.
  if (crashesAt("sign-out")) gCrashFiles->inject(platform::FileOperation::Remove, platform::FileFault::Kill, 2);
  platform::View* button = logoutButton();
  if (!button) throw ScreenFailure{"the account screen shows no sign-out button", ui.dump()};
  ui.tap(*button);
  screens.waitFor("sign-out question", [&] { return screens.alertShows(); });
  ui.tapAlertButton(kSignOutConfirmTitle);
  screens.waitFor("welcome screen after the sign-out", [&] { return screens.welcomeShows(); });
  say("signed out");
  show("welcome"_screen, ui.dump());
}

// One page of a folder's listing, as the file service answers it; nothing
// when the folder changed on the server since its first page was read
// (`changed` then set). A first page may be answered from the cache: once
// no listing is in flight, the server's page has replaced the cached rows,
// so the first page is read again from them. When the server said that the
// folder changed and its new listing then failed, the rows are gone and
// none replaced them (the folder has no stamp): the page is asked of the
// server once more, so that a listing that still fails ends the run with
// its error rather than as an empty folder.
std::shared_ptr<QMFetchResult> listPage(const std::string& path, QMFetchRange range, double limit, bool& changed,
                                        bool askedAgain = false) {
  auto service = QMFileService::sharedService();
  bool done = false;
  XRAPIResponsePtr response;
  platform::Value data;
  service->fetchFilesWithPath(path, range, [&](const XRAPIResponsePtr& r, bool, const platform::Value& d) {
    response = r;
    data = d;
    done = true;
  });
  if (!waitFor([&] { return done; }, limit)) throw Failure{"the listing of " + shown(path) + " got no answer"};
  if (!waitFor([&] { return service->listingsInFlight() == 0; }, limit))
    throw Failure{"the listing of " + shown(path) + " did not settle"};
  auto page = data.object<QMFetchResult>();
  if (page && range.offset == 0) {
    page = QMFile::fetchFilesFromDBWithParentPath(path, range);
    const bool relistingFailed = !response && page && !page->resultHasEntries() &&
                                 QMFileCacheInfo::cacheInfoWithPath(path, CommonUtil::getKeyWithPath(path))->cacheStamp == "0";
    if (relistingFailed && !askedAgain) return listPage(path, range, limit, changed, true);
  }
  if (page) return page;
  const platform::OptionalError error = response ? response->error : platform::OptionalError();
  if (error && error->is(QMFileListErrorDomain, QMFileListLocalCacheIsDirtyError)) {
    changed = true;
    return nullptr;
  }
  throw Failure{"the listing of " + shown(path) + " failed: " +
                (error ? shown(error->localizedDescription()) : std::string("no result"))};
}

// Every entry of a folder, paged as the file browser pages it: from the
// empty first result, the next range ({0, 50} first) asked for and
// appended until the last page has come. A folder that changes on the
// server while its pages are read is listed again from its first page.
constexpr int kListingAttempts = 3;

std::vector<std::shared_ptr<QMFile>> listFolder(const std::string& path, double limit) {
  for (int attempt = 1;; ++attempt) {
    auto result = QMFetchResult::beginResult();
    bool changed = false;
    while (!result->hasAllPages() && !changed) {
      auto page = listPage(path, result->nextResultRange(), limit, changed);
      if (page && !result->appendResult(*page))
        throw Failure{"the listing of " + shown(path) + " answered a page out of order"};
    }
    if (!changed) return result->items();
    if (attempt == kListingAttempts)
      throw Failure{"the listing of " + shown(path) + " changed on the server " + std::to_string(attempt) +
                    " times while its pages were read"};
    QMFileService::sharedService()->cleanFilesWithPath(path);
  }
}

// The upload folder as a person makes it: the file browser's "more" button,
// "新建文件夹" in the overlay, the name typed into the name input ("screen:
// name input") and "确定"; the browser lists the new folder once the input
// has gone. A folder the root lists is used as it is. A name the input
// refuses (too long, a "/") shows its message ("screen: name refused"); the
// input is cancelled and the files go into "Uploads" instead, made the same
// way. Answers the folder's name.
std::string makeUploadFolder(Screens& screens, const std::vector<std::shared_ptr<QMFile>>& root,
                             const std::string& name) {
  for (const auto& entry : root)
    if (entry->fileName == name && entry->fileType == 1) return name;
  auto& ui = screens.ui();
  gStep = "new folder";
  auto* browser = screens.fileBrowser();
  if (!browser) throw ScreenFailure{"the new folder finds no file browser", ui.dump()};
  const auto barItem = [&](const std::function<bool(platform::BarButtonItem&)>& is) -> platform::View* {
    for (auto* view : ui.find<platform::BarButtonItemView>())
      if (ui.reachable(*view) && view->item() && is(*view->item())) return view;
    return nullptr;
  };
  auto* more = barItem([](platform::BarButtonItem& item) { return item.imageName() == "icon_navbar_more"; });
  if (!more) throw ScreenFailure{"the file browser shows no more button", ui.dump()};
  ui.tap(*more);
  screens.waitFor("the operation overlay",
                  [&] { return browser->operationView() && browser->operationView()->superview(); });
  ui.tap(browser->operationView()->createButton());
  QMInputViewController* input = nullptr;
  screens.waitFor("the name input", [&] {
    auto* nav = dynamic_cast<platform::NavigationController*>(browser->presentedViewController());
    input = nav ? dynamic_cast<QMInputViewController*>(nav->topViewController()) : nullptr;
    return input && input->view()->window() && !Screens::moving(*nav->view()) && input->inputField() &&
           input->inputField()->isFirstResponder();
  });
  ui.type(name);
  show("name input"_screen, ui.dump());
  auto* confirm = barItem([](platform::BarButtonItem& item) { return item.title() == "确定"; });
  if (!confirm) throw ScreenFailure{"the name input shows no confirm button", ui.dump()};
  ui.tap(*confirm);
  const auto refused = [] {
    if (!QMProgressController::hasProgressShowing()) return false;
    auto* panel = QMProgressController::sharedController().progressView();
    return panel && panel->progressType() == QMProgressTypeFail;
  };
  const auto listed = [&] {
    if (browser->isFetching() || QMFileService::sharedService()->listingsInFlight() != 0) return false;
    for (const auto& entry : browser->files())
      if (entry && entry->fileName == name && entry->isDir()) return true;
    return false;
  };
  screens.waitFor("the new folder /" + shown(name), [&] {
    return refused() || (!browser->presentedViewController() && listed());
  });
  if (!refused()) {
    say("made the folder /" + shown(name) + " through the name input");
    return name;
  }
  auto* panel = QMProgressController::sharedController().progressView();
  const std::string why = panel && panel->messageLabel() ? panel->messageLabel()->text() : std::string();
  show("name refused"_screen, ui.dump());
  if (!browser->presentedViewController() || name == kQMUploadsFolderName)
    throw ScreenFailure{"the folder /" + shown(name) + " could not be made: " + why, ui.dump()};
  screens.waitFor("the refusal shown", [&] { return !QMProgressController::hasProgressShowing(); });
  auto* cancel = barItem([](platform::BarButtonItem& item) { return item.title() == "取消"; });
  if (!cancel) throw ScreenFailure{"the name input shows no cancel button", ui.dump()};
  ui.tap(*cancel);
  screens.waitFor("the name input gone", [&] { return !browser->presentedViewController(); });
  say("the name input refused \"" + shown(name) + "\" (" + why + "): the files go into /" + kQMUploadsFolderName +
      " instead");
  return makeUploadFolder(screens, root, kQMUploadsFolderName);
}

// A local file that goes up.
struct LocalFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
};

// A local file or folder left out, and why.
struct Skipped {
  std::string name;
  std::string why;
  bool folder = false;
};

void skip(std::vector<Skipped>& skipped, const std::string& name, const std::string& why, bool folder = false) {
  skipped.push_back({name, why, folder});
  say("skipped " + shown(name) + (folder ? "/" : "") + ": " + shown(why));
}

// The summary's count of what was skipped: "2 local files", "1 local file
// and 1 folder".
std::string skippedCount(const std::vector<Skipped>& skipped) {
  const auto folders = static_cast<std::size_t>(
      std::count_if(skipped.begin(), skipped.end(), [](const Skipped& s) { return s.folder; }));
  std::string text = counted(skipped.size() - folders, "local file");
  if (folders > 0) text += " and " + counted(folders, "folder");
  return text;
}

// The regular files of a folder (links followed), by name. A file that
// cannot be uploaded (a link loop or a dangling link, no regular file, a
// name that is not UTF-8, unreadable) is skipped with a line; so is a
// subfolder, whose files are not uploaded. Only a folder that cannot be
// listed fails the run.
std::vector<LocalFile> filesIn(const std::string& folder, std::vector<Skipped>& skipped) {
  namespace fs = std::filesystem;
  std::vector<LocalFile> files;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) throw Failure{"the folder " + shown(folder) + " cannot be read: " + ec.message()};
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!platform::isValidUTF8(name)) {
      skip(skipped, name, "its name is not valid UTF-8");
      continue;
    }
    std::error_code statusError;
    const fs::file_status status = it->status(statusError);  // of what a link points at
    if (statusError) {
      skip(skipped, name, statusError.message());
      continue;
    }
    if (fs::is_directory(status)) {
      skip(skipped, name, "folders are not uploaded", true);
      continue;
    }
    if (!fs::is_regular_file(status)) {
      skip(skipped, name, "not a regular file");
      continue;
    }
    const fs::path path = fs::absolute(it->path(), statusError);
    platform::OptionalError error;
    const auto info = platform::fileSystem().info(path.string(), &error);
    if (!info || !platform::fileSystem().openForReading(path.string(), &error)) {
      skip(skipped, name, error ? error->localizedDescription() : "cannot be read");
      continue;
    }
    // Neither the file storage nor the drive takes empty content.
    if (info->size == 0) {
      skip(skipped, name, "an empty file is not uploaded");
      continue;
    }
    files.push_back({path, static_cast<std::uint64_t>(info->size)});
  }
  if (ec) throw Failure{"the folder " + shown(folder) + " cannot be read: " + ec.message()};
  std::sort(files.begin(), files.end(), [](const LocalFile& a, const LocalFile& b) { return a.path < b.path; });
  return files;
}

// What the platform does when another application hands a file over: a copy
// in the application's "Documents/Inbox", whose URL the application gets. The
// application then moves it into its own inbox; after the upload the engine
// moves it on into the file cache, so the user's original is never touched.
// Nothing, and `why`, when the file cannot be taken in.
std::optional<std::string> handOver(const LocalFile& original, std::string& why) {
  platform::FileSystem& files = platform::fileSystem();
  const std::string inbox = platform::Paths::join(platform::Paths::documents(), "Inbox");
  platform::OptionalError error;
  if (!files.makeFolder(inbox, &error)) {
    why = error->localizedDescription();
    return std::nullopt;
  }
  // A copy that an ended run left here is the platform's own, made again.
  const std::string copy = platform::Paths::join(inbox, original.path.filename().string());
  files.remove(copy);
  if (!platform::copyFile(original.path.string(), copy, &error)) {
    why = error->localizedDescription();
    return std::nullopt;
  }
  auto moved = QMFileService::moveFileToInboxCache(platform::URL::fileURL(copy)->absoluteString(), &error);
  if (!moved) {
    files.remove(copy);
    why = error ? error->localizedDescription() : "it cannot be taken in";
  }
  return moved;
}

// The photos of the camera roll of the phone's photo library.
std::vector<std::shared_ptr<platform::ALAsset>> cameraRollAssets(double limit) {
  struct Found {
    std::vector<std::shared_ptr<platform::ALAsset>> assets;
    std::optional<std::string> error;
    bool done = false;
  };
  auto found = std::make_shared<platform::Guarded<Found>>();
  PhotoProcess::sharedInstance().getAllAlbum(
      [found](std::shared_ptr<platform::ALAssetsGroup> group, bool*) {
        if (!group) {
          found->lock()->done = true;
          return;
        }
        if (!(group->type() & platform::ALAssetsGroupSavedPhotos)) return;
        // Group answers and asset answers come on the library's one queue, in order.
        group->enumerateAssetsUsingBlock([found](std::shared_ptr<platform::FolderAsset> asset, std::int64_t, bool*) {
          if (asset) found->lock()->assets.push_back(asset);
        });
      },
      [found](const platform::Error& error) {
        auto f = found->lock();
        f->error = error.localizedDescription();
        f->done = true;
      });
  if (!waitFor([&] { return found->lock()->done; }, limit)) throw Failure{"the photo library did not answer"};
  // The enumeration of the last group is queued behind the final group answer.
  PhotoProcess::sharedInstance().library()->queue()->sync([] {});
  auto f = found->lock();
  if (f->error) throw Failure{"the camera roll cannot be read: " + *f->error};
  return f->assets;
}

// One upload task as its row says.
struct TaskRow {
  std::int64_t id = 0;
  std::int32_t state = 0;
  std::int32_t phase = 0;
  std::uint64_t size = 0;
  std::string fileName;
  std::string localPath;
  std::string folder;
};

std::vector<TaskRow> taskRows(std::int64_t afterTaskId) {
  std::vector<TaskRow> rows;
  platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase* db) {
    if (!db) return;
    auto found = db->query(
        "SELECT taskId, taskState, uploadPhase, fileSize, fileName, localPath, serverDirectoryPath "
        "FROM QMUploadTask WHERE taskId > ? ORDER BY taskId",
        {afterTaskId});
    if (!found) return;
    for (const auto& r : *found)
      rows.push_back({r["taskId"].intValue(), static_cast<std::int32_t>(r["taskState"].intValue()),
                      static_cast<std::int32_t>(r["uploadPhase"].intValue()),
                      static_cast<std::uint64_t>(r["fileSize"].intValue()), r["fileName"].stringValue(),
                      r["localPath"].stringValue(), r["serverDirectoryPath"].stringValue()});
  });
  return rows;
}

std::int64_t lastTaskId() {
  std::int64_t id = 0;
  platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase* db) {
    if (db) id = db->scalar("SELECT IFNULL(MAX(taskId), 0) FROM QMUploadTask").intValue();
  });
  return id;
}

// Makes the phone's camera roll (the default photo library, which the
// camera-roll scan reads) the given one: a folder-backed library is copied
// in (its manifest and its files, a file of the same size left as it is), a
// plain folder of photos and videos becomes one.
void placeCameraRoll(const std::string& given) {
  namespace fs = std::filesystem;
  const std::string library = platform::ALAssetsLibrary::defaultFolder();
  platform::OptionalError error;
  if (!fs::exists(fs::path(given) / "manifest.json")) {
    if (!platform::makeLibraryFromFolder(given, library, &error))
      throw Failure{"cannot make a camera roll of " + shown(given) + ": " + error->localizedDescription()};
    return;
  }
  std::error_code ec;
  if (fs::equivalent(given, library, ec)) return;
  ec.clear();
  fs::create_directories(library, ec);
  for (fs::directory_iterator it(given, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const fs::path to = fs::path(library) / it->path().filename();
    const bool manifest = it->path().filename() == "manifest.json";
    std::error_code sizeError;
    if (!manifest && fs::file_size(to, sizeError) == it->file_size() && !sizeError) continue;
    fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec);
  }
  if (ec) throw Failure{"cannot copy the camera roll " + shown(given) + ": " + ec.message()};
}

// Backs the camera roll up as the phone does: automatic backup switched on
// as the settings screen switches it (backup also without a charger), then
// the moment sync started as the application starts it: while the user never
// synced, the moments screen's first sync (forced, with retries), else the
// life cycle's on becoming active (the service asked only when its last
// answer is 600 s old). The sync fetches the service's moments, scans the
// camera roll (the new photos recorded, their backup tasks handed to the
// signed-in user's backup manager) and reloads the timeline. Answers the
// number of backup tasks the sync's scan made.
std::size_t backUpCameraRoll(std::int64_t afterTaskId, double limit) {
  QMConfig& config = QMConfig::sharedInstance();
  config.setEnableBackupWithoutCharging(true);
  config.setAutoBackupEnable(true);
  auto manager = QMBackupManager::current();
  if (!manager) throw Failure{"the sign-in made no backup manager"};
  auto sync = QMMomentSyncManager::sharedInstance();
  if (!sync) throw Failure{"the sign-in made no moment sync manager"};
  const bool firstSync = !sync->haveEverSynced();
  // Shared with the completion, which a sync past the time limit still calls.
  struct Outcome {
    bool ended = false;
    bool succeeded = false;
    platform::OptionalError error;
  };
  auto outcome = std::make_shared<Outcome>();
  sync->syncWithForceFetchRemote(firstSync, firstSync, true, nullptr,
                                 [outcome](bool succeeded, bool, const platform::OptionalError& error) {
                                   outcome->ended = true;
                                   outcome->succeeded = succeeded;
                                   outcome->error = error;
                                 });
  if (!waitFor([&] { return outcome->ended; }, limit)) throw Failure{"the moment sync did not end in time"};
  if (!outcome->succeeded)
    throw Failure{"the moment sync failed: " +
                  (outcome->error ? shown(outcome->error->localizedDescription()) : std::string("no result"))};
  const std::size_t made = taskRows(afterTaskId).size();
  auto timeline = PXMomentsCache::sharedMomentCache();
  say(std::string(firstSync ? "first moment sync" : "moment sync") + ": " + std::to_string(made) +
      " new photos to back up into " + shown(manager->safeGetBackupServerPath()) + "; the timeline shows " +
      std::to_string(timeline->moments().size()) + " moments, " + std::to_string(timeline->allPhotos().size()) +
      " photos");
  return made;
}

// After the backup has ended: the moment sync run again with a fetch of the
// service's moments, as a pull on the timeline runs it (forced, no retries,
// the timeline reloaded when it changed). The sync before the backup asked
// the service while it held none of the new photos, and the life cycle asks
// again only when that answer is 600 s old; the service's day moments of
// the photos just stored take the place of the camera roll's local ones
// now. A failure is said; the timeline then shows what it held.
void syncMomentsAfterBackup(double limit) {
  auto sync = QMMomentSyncManager::sharedInstance();
  if (!sync) throw Failure{"the sign-in made no moment sync manager"};
  struct Outcome {
    bool ended = false;
    bool succeeded = false;
    bool changed = false;
    platform::OptionalError error;
  };
  auto outcome = std::make_shared<Outcome>();
  sync->syncWithForceFetchRemote(true, false, true, nullptr,
                                 [outcome](bool succeeded, bool changed, const platform::OptionalError& error) {
                                   outcome->ended = true;
                                   outcome->succeeded = succeeded;
                                   outcome->changed = changed;
                                   outcome->error = error;
                                 });
  if (!waitFor([&] { return outcome->ended; }, limit))
    throw Failure{"the moment sync after the backup did not end in time"};
  if (!outcome->succeeded) {
    say("moment sync after the backup failed: " +
        (outcome->error ? shown(outcome->error->localizedDescription()) : std::string("no result")));
    return;
  }
  auto timeline = PXMomentsCache::sharedMomentCache();
  const auto stored = timeline->filterRemoteMoments();
  say(std::string("moment sync after the backup: the service's moments fetched") +
      (outcome->changed ? "" : ", nothing changed") + "; the timeline shows " +
      std::to_string(timeline->moments().size()) + " moments (" +
      std::to_string(stored ? stored->moments().size() : 0) + " stored), " +
      std::to_string(timeline->allPhotos().size()) + " photos");
}

std::string bar(double fraction) {
  constexpr int kWidth = 24;
  const int filled = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * kWidth + 0.5);
  return "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "]";
}

// A size in the job's own lines: binary units, labelled as such (the
// service's summary counts bytes and MiB).
std::string size(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) bytes /= 1024, ++unit;
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
  return text;
}

// Larger files go to the file storage in chunks.
constexpr std::uint64_t kSingleRequestUploadLimit = 10'485'760;

// What the uploads did, for the summary.
struct UploadOutcome {
  std::size_t tasks = 0;
  double bytes = 0;      // content of the tasks
  double sentBytes = 0;  // content the storage service was sent
  std::size_t alreadyStored = 0;
  double seconds = 0;
  std::vector<TaskRow> rows;
};

// What the engine says of the uploads while they run: the storage upload that
// runs (one at a time) and how far it got, the highest percentage reported
// for each local path, the tasks that succeeded and the first failure. It
// listens from before the first upload is handed over, so the first task's
// start is heard too (the engine may start it while the camera roll is still
// being scanned).
class UploadWatch {
 public:
  explicit UploadWatch(std::int64_t afterTaskId) : afterTaskId_(afterTaskId) {
    auto& center = platform::NotificationCenter::defaultCenter();
    begin_ = center.addObserver(QMUploadTaskBeginNotification, nullptr, nullptr, [this](const platform::Notification& n) {
      running = {n.userInfo[QMUploadTaskLocalPathKey].stringValue(), 0};
    });
    // The engine reports a running transfer below 100 and each finished task
    // with 100; content the storage service already held is never reported.
    progress_ = center.addObserver(QMUploadTaskUpdatedNotification, nullptr, nullptr,
                                   [this](const platform::Notification& n) {
                                     const double percentage = n.userInfo[QMUploadTaskUpdatedProgressKey].doubleValue();
                                     if (percentage >= 100) return;
                                     running.percentage = percentage;
                                     if (crashesAt("upload") && percentage > 0 && chunked(running.localPath)) crashNow();
                                     double& best = reported[running.localPath];
                                     best = std::max(best, percentage);
                                   });
    success_ = center.addObserver(QMUploadTaskSuccessNotification, nullptr, nullptr,
                                  [this](const platform::Notification& n) {
                                    succeeded[n.userInfo[QMUploadTaskLocalPathKey].stringValue()] =
                                        static_cast<std::uint64_t>(n.userInfo[QMUploadTaskFileSizeKey].intValue());
                                  });
    // A task that can never be uploaded ends failed with its reason at once:
    // it is skipped, never waited for. Without a reason its attempts were
    // used up (the engine paused).
    failed_ = center.addObserver(QMUploadTaskFailedNotification, nullptr, nullptr, [this](const platform::Notification& n) {
      const std::string name = n.userInfo["fileName"].stringValue();
      if (const platform::Value* why = n.userInfo.find(QMUploadTaskFailedErrorKey); why && why->isText()) {
        const std::string path = n.userInfo[QMUploadTaskLocalPathKey].stringValue();
        if (handed.contains(path) || std::any_of(rows.begin(), rows.end(), [&](const TaskRow& t) { return t.localPath == path; }))
          ended[path] = {name, why->text()};
        return;
      }
      failure = "the upload of " + shown(name) + " failed after its attempts";
    });
    // A task left by an earlier run whose file the sign-out at the start
    // removed is dropped: this run uploads the file again. Its file's name may
    // be one of this run's by now (the drop freed it before the hand-over), so
    // a drop is this run's only when its task's row is gone.
    dropped_ = center.addObserver(
        QMUploadTaskDeletedNotification, nullptr, nullptr, [this](const platform::Notification& n) {
          const std::string path = n.userInfo[QMUploadTaskDeletedAssetUrlKey].stringValue();
          const auto named = [&](const TaskRow& t) { return t.localPath == path; };
          const auto now = taskRows(afterTaskId_);
          // This run's own: a file it handed over, or a task it drew whose row is gone.
          const bool ours = handed.contains(path) ||
                            (std::any_of(rows.begin(), rows.end(), named) && std::none_of(now.begin(), now.end(), named));
          if (ours)
            failure = "the upload of " + shown(path) + " was dropped: " +
                      shown(n.userInfo[QMUploadTaskDeletedErrorKey].stringValue());
          else
            say("an upload left by an earlier run was dropped, its file gone: " + shown(path));
        });
  }

  struct Running {
    std::string localPath;
    double percentage = 0;
  };
  Running running;
  std::map<std::string, double> reported;           // local path -> highest percentage seen
  std::map<std::string, std::uint64_t> succeeded;  // local path -> size
  std::optional<std::string> failure;
  std::vector<TaskRow> rows;  // the tasks as last drawn
  std::set<std::string> handed;  // local paths of the tasks this run handed over
  struct Ended {
    std::string name;
    std::string why;
  };
  std::map<std::string, Ended> ended;  // local path -> this run's tasks ended failed for good

  // The tasks watched are those after this one.
  std::int64_t afterTaskId() const { return afterTaskId_; }

 private:
  // Whether the file storage takes the task of this local path in chunks.
  bool chunked(const std::string& localPath) const {
    for (const auto& t : rows)
      if (t.localPath == localPath) return t.size > kSingleRequestUploadLimit;
    return false;
  }

  const std::int64_t afterTaskId_;
  platform::Observation begin_, progress_, success_, failed_, dropped_;
};

// Why the upload engine paused itself (a write of its database failed), as
// the run says it: a full disk in so many words.
std::string whyPaused(const platform::Error& reason) {
  const bool full = reason.is(platform::kSQLiteErrorDomain, SQLITE_FULL) ||
                    reason.is(platform::kCocoaErrorDomain, platform::kFileWriteOutOfSpaceError);
  return (full ? "the disk is full (" + shown(reason.localizedDescription()) + ")"
               : shown(reason.localizedDescription()));
}

// Follows the tasks the watch watches until `expected` of
// them have completed, drawing a bar per phase and the overall speed. The
// engine deletes finished backup tasks when its queues drain: a row once seen
// stays counted, as completed once the engine reported its success.
UploadOutcome followUploads(UploadWatch& watch, std::size_t expected, double expectedBytes, double limit) {
  const bool tty = ::isatty(STDOUT_FILENO);
  const double start = platform::Clock::now();
  UploadOutcome outcome;
  const auto& running = watch.running;
  const auto& reported = watch.reported;
  const auto& succeeded = watch.succeeded;
  const auto& failure = watch.failure;

  bool drawn = false;
  std::string lastCounts;
  std::map<std::int64_t, TaskRow> seen;  // by task id
  auto draw = [&] {
    std::set<std::int64_t> present;
    for (auto& row : taskRows(watch.afterTaskId())) {
      present.insert(row.id);
      seen[row.id] = std::move(row);
    }
    outcome.rows.clear();
    for (auto& [id, row] : seen) {
      if (watch.ended.contains(row.localPath)) continue;  // not an upload: skipped
      if (auto done = succeeded.find(row.localPath); !present.contains(id) && done != succeeded.end()) {
        row.state = QMUploadTaskStateCompleted;
        row.size = done->second;
      }
      outcome.rows.push_back(row);
    }
    watch.rows = outcome.rows;
    std::size_t hashed = 0, stored = 0, committed = 0;
    const double total = expectedBytes;
    double storedBytes = 0, sentBytes = 0;
    for (const auto& t : outcome.rows) {
      const bool done = t.state == QMUploadTaskStateCompleted;
      const bool sent = reported.count(t.localPath) != 0;
      if (done || t.phase > QMUploadPhaseHash) ++hashed;
      if (done || t.phase > QMUploadPhaseTesselUpload) {
        ++stored;
        storedBytes += static_cast<double>(t.size);
        if (sent) sentBytes += static_cast<double>(t.size);
      } else if (t.localPath == running.localPath) {
        storedBytes += static_cast<double>(t.size) * running.percentage / 100.0;
        sentBytes += static_cast<double>(t.size) * running.percentage / 100.0;
      }
      if (done) ++committed;
    }
    const double elapsed = std::max(platform::Clock::now() - start, 1e-3);
    const double n = static_cast<double>(std::max<std::size_t>(expected, 1));
    const std::string speed = size(sentBytes / elapsed) + "/s sent";
    const std::string of = "/" + std::to_string(expected);
    if (tty) {
      // Four lines drawn over in place.
      const std::string block = "  hash    " + bar(hashed / n) + " " + std::to_string(hashed) + of + " files\n" +
                                "  upload  " + bar(total > 0 ? storedBytes / total : stored / n) + " " +
                                size(storedBytes) + " of " + size(total) + "\n" + "  commit  " + bar(committed / n) + " " +
                                std::to_string(committed) + of + " files\n" + "  overall " + speed + ", " +
                                std::to_string(static_cast<int>(elapsed)) + " s\n";
      std::printf("%s%s", drawn ? "\x1b[4F" : "", block.c_str());
    } else {
      // A log: one line whenever a phase moved on.
      const std::string counts = "hash " + std::to_string(hashed) + of + ", upload " + std::to_string(stored) + of +
                                 ", commit " + std::to_string(committed) + of;
      if (counts != lastCounts)
        std::printf("  %s (%s of %s), %s\n", counts.c_str(), size(storedBytes).c_str(), size(total).c_str(),
                    speed.c_str());
      lastCounts = counts;
    }
    std::fflush(stdout);
    drawn = true;
    outcome.bytes = total;
    outcome.tasks = outcome.rows.size();
    return committed;
  };
  const double deadline = platform::Clock::now() + limit;
  std::optional<platform::Error> paused;  // the engine's own pause, said once
  // A task ended for good is no longer waited for.
  while (draw() + watch.ended.size() < expected) {
    if (failure) throw Failure{*failure};
    // With the commit queue held, a task that reached the commit is stored and not yet committed.
    if (crashesAt("commit")) {
      for (const auto& t : outcome.rows)
        if (t.phase == QMUploadPhaseCommit && t.state != QMUploadTaskStateCompleted) crashNow();
    }
    const auto reason = QMUploadManager::defaultManager()->pauseReason();
    if (reason && reason != paused)
      std::printf("  uploads paused: %s; they resume once it can be written\n", whyPaused(*reason).c_str());
    paused = reason;
    if (platform::Clock::now() > deadline)
      throw Failure{paused ? "the uploads did not finish in time: they are paused: " + whyPaused(*paused)
                           : std::string("the uploads did not finish in time")};
    waitFor([] { return false; }, 0.25);
  }
  outcome.seconds = platform::Clock::now() - start;
  for (const auto& t : outcome.rows) {
    if (reported.count(t.localPath))
      outcome.sentBytes += static_cast<double>(t.size);
    else
      ++outcome.alreadyStored;
  }
  return outcome;
}

// Downloads the remote file through the transfer facade and compares it
// with the local file it was uploaded from, block by block. A download that
// the network interrupts (the task pauses with its error) is reported at
// once and resumed, at most `kDownloadAttempts` times in all, a little later
// each time; any other failure ends it.
constexpr int kDownloadAttempts = 5;

void downloadAndCompare(const std::shared_ptr<QMFile>& remote, const std::string& original, double limit) {
  const std::string name = shown(remote->fileName);
  auto task = transfers()->downloadFile(*remote);
  if (!task) throw Failure{"the download of " + name + " could not be started"};
  // A download an earlier run finished is not made again: its file is checked.
  const bool earlier = task->state == QMDownloadTaskStateCompleted;
  if (earlier) say("the download queue holds " + name + " from an earlier run; checking that download");
  const double start = platform::Clock::now();
  const bool tty = ::isatty(STDOUT_FILENO);
  std::int64_t drawnPercentage = -1;
  const auto settled = [&] {
    const bool over = task->state == QMDownloadTaskStateCompleted || task->state == QMDownloadTaskStateFailed ||
                      task->state == QMDownloadTaskStatePaused;
    const std::int64_t percentage = task->state == QMDownloadTaskStateCompleted ? 100 : task->percentage;
    // The download's bar: drawn over in place on a terminal, a line per tenth in a log.
    if (percentage != drawnPercentage && (tty || percentage / 10 != drawnPercentage / 10 || over)) {
      char line[160];
      std::snprintf(line, sizeof line, "  download %s %3lld%% of %s", bar(percentage / 100.0).c_str(),
                    static_cast<long long>(percentage), size(static_cast<double>(remote->fileSize)).c_str());
      std::printf(tty ? "\r%s" : "%s\n", line);
      std::fflush(stdout);
      drawnPercentage = percentage;
    }
    return over;
  };
  for (int attempt = 1;; ++attempt) {
    const bool ended = waitFor(settled, limit);
    if (tty) std::printf("\n");
    if (!ended) throw Failure{"the download of " + name + " did not finish in time"};
    if (task->state == QMDownloadTaskStateCompleted) break;
    const std::string why = task->error ? shown(task->error->localizedDescription()) : std::string("no reason given");
    if (task->state == QMDownloadTaskStateFailed) throw Failure{"the download of " + name + " failed: " + why};
    if (attempt == kDownloadAttempts)
      throw Failure{"the download of " + name + " failed after " + std::to_string(attempt) + " attempts: " + why};
    const double pause = 1 << (attempt - 1);
    char line[160];
    std::snprintf(line, sizeof line, " (attempt %d of %d); trying again in %.0f s", attempt, kDownloadAttempts, pause);
    say("the download of " + name + " was interrupted: " + why + line);
    waitFor([] { return false; }, pause);
    transfers()->downloadManager()->resumeTask(task);
  }
  const auto local = task->localURL();
  platform::OptionalError error;
  const auto same = local ? platform::sameFileContents(*local, original, &error) : std::nullopt;
  if (!same)
    throw Failure{"the downloaded or the original file cannot be read" +
                  (error ? ": " + shown(error->localizedDescription()) : std::string())};
  if (!*same) throw Failure{"the downloaded " + name + " differs from " + shown(original)};
  char line[512];
  if (earlier)
    std::snprintf(line, sizeof line, "checked the earlier download of %s (%s): byte for byte the same as %s",
                  name.c_str(), size(static_cast<double>(remote->fileSize)).c_str(), shown(original).c_str());
  else
    std::snprintf(line, sizeof line, "downloaded %s (%s) in %.2f s: byte for byte the same as %s", name.c_str(),
                  size(static_cast<double>(remote->fileSize)).c_str(), platform::Clock::now() - start,
                  shown(original).c_str());
  say(line);
}

// After the download check: the root browser pulled down to refresh (the
// upload folder is new), the upload folder's row tapped, its browser shown
// with the downloaded file marked as downloaded, that file's row tapped: the
// preview shows the local copy without a new download (a photo opens the
// viewer). Then back twice. A listing that fails ends the step with the
// screen's message.
// After the backup and the download check: the side menu opened, its photo
// row tapped, and the timeline waited for until it shows what the sync made
// of the camera roll (no first-sync cover, no loading view, no sync running,
// the squares on screen or the empty view). A sync that fails shows its
// alert, which is shown and answered; the run goes on with what the
// timeline shows.
PXMomentsViewController* showMomentsTimeline(Screens& screens) {
  auto& ui = screens.ui();
  gStep = "moments timeline";
  screens.openMenu();
  auto menu = screens.menu();
  if (!menu || !menu->tableView()) throw ScreenFailure{"the side menu has no rows", ui.dump()};
  ui.tapRow(*menu->tableView(), {0, kQMMenuPhotoTab});
  // The photo tabs keep the tab chosen last; the timeline is the first.
  screens.waitFor("the photo tabs", [&] {
    auto tabs = std::dynamic_pointer_cast<platform::TabBarController>(screens.root().contentViewController());
    return tabs && !tabs->viewControllers().empty() && !screens.root().visible() && !Screens::moving(*tabs->view());
  });
  if (auto tabs = std::dynamic_pointer_cast<platform::TabBarController>(screens.root().contentViewController());
      tabs->selectedIndex() != 0) {
    platform::View* first = nullptr;
    double left = 0;
    for (auto* button : ui.find<platform::TabBarButton>()) {
      if (!ui.reachable(*button)) continue;
      const double x = button->convertRectToView(button->bounds(), nullptr).origin.x;
      if (!first || x < left) first = button, left = x;
    }
    if (!first) throw ScreenFailure{"the photo tabs show no tab of the timeline", ui.dump()};
    ui.tap(*first);
  }
  PXMomentsViewController* timeline = nullptr;
  const auto ready = [&] {
    auto tabs = std::dynamic_pointer_cast<platform::TabBarController>(screens.root().contentViewController());
    if (!tabs || tabs->viewControllers().empty() || screens.root().visible()) return false;
    auto* nav = dynamic_cast<platform::NavigationController*>(tabs->viewControllers()[0].get());
    timeline = nav && !nav->viewControllers().empty()
                   ? dynamic_cast<PXMomentsViewController*>(nav->viewControllers().front().get())
                   : nullptr;
    if (!timeline || !timeline->view()->window() || Screens::moving(*tabs->view())) return false;
    if (tabs->view()->viewWithTag(kPXFirstSyncCoverTag) || qm_loadingView(*timeline)) return false;
    auto sync = QMMomentSyncManager::sharedInstance();
    if (sync && sync->currentSyncOperation()) return false;
    auto list = timeline->momentCollectionView();
    return list && timeline->dataProvider()->momentCache() &&
           (!list->visibleCells().empty() || qm_emptyView(*timeline) != nullptr);
  };
  screens.waitFor("the moments timeline", [&] { return ready() || screens.alertShows(); });
  if (auto alert = platform::ModalRegistry::front()) {
    show("moments timeline with an alert"_screen, ui.dump());
    say("alert: " + shown(alert->modalTitle()) + ": " + shown(alert->modalMessage()));
    if (const auto buttons = alert->modalButtons(); !buttons.empty()) ui.tapAlertButton(buttons.front());
    screens.waitFor("the moments timeline after the alert", [&] { return ready() && !screens.alertShows(); });
  }
  show("moments timeline"_screen, ui.dump());
  const auto cache = timeline->dataProvider()->momentCache();
  say("the timeline shows " + std::to_string(cache->moments().size()) + " moments of " +
      std::to_string(cache->allPhotos().size()) + " photos");
  return timeline;
}

// The place the run gives the first stored moment, and where the phone is.
constexpr const char* kRunPlaceName = "家";
constexpr platform::CLLocationCoordinate2D kRunLocation{30.2741, 120.1551};

// The place picker shown over the timeline, when one is.
PXVenueViewController* placePicker(Screens& screens) {
  for (auto* vc = static_cast<platform::ViewController*>(&screens.root()); vc; vc = vc->presentedViewController()) {
    auto* nav = dynamic_cast<platform::NavigationController*>(vc);
    if (nav && !nav->viewControllers().empty())
      if (auto* picker = dynamic_cast<PXVenueViewController*>(nav->viewControllers().front().get())) return picker;
  }
  return nullptr;
}

// After the timeline: the place line of the first stored moment tapped with
// the location device granted at the run's place, the place picker shown
// once it has loaded; the search for "家": taken from the own places when it
// is one (confirmed, unless it is the moment's place already: then the
// picker is left with "取消"), else created with the bar. Once the picker has
// closed the timeline is shown again with the moment's place. A creation the
// service refuses shows its alert; the run answers it and goes on.
void choosePlaceOfFirstMoment(Screens& screens, PXMomentsViewController& timeline) {
  auto& ui = screens.ui();
  gStep = "place picker";
  PXMomentHeaderView* header = nullptr;
  double top = 0;
  for (auto* h : ui.find<PXMomentHeaderView>()) {
    if (!h->moment() || !h->moment()->remoteID() || !ui.reachable(h->detailTextLabel())) continue;
    const double y = h->convertRectToView(h->bounds(), nullptr).origin.y;
    if (!header || y < top) header = h, top = y;
  }
  if (!header) {
    say("the timeline shows no stored moment: no place to choose");
    return;
  }
  const std::int32_t momentId = header->moment()->ID();
  platform::LocationSimulator::setAuthorizationStatus(platform::CLAuthorizationStatus::AuthorizedWhenInUse);
  platform::LocationSimulator::placeDevice(kRunLocation);
  ui.tap(header->detailTextLabel());
  PXVenueViewController* picker = nullptr;
  screens.waitFor("the place picker", [&] {
    picker = placePicker(screens);
    return picker && picker->view()->window() && !Screens::moving(*picker->view()) && picker->userLocated() &&
           !picker->isSearching();
  });
  show("place picker"_screen, ui.dump());

  ui.tap(picker->searchBar()->searchField());
  ui.type(kRunPlaceName);
  screens.waitFor("the place search", [&] { return !picker->isSearching(); });
  std::optional<std::int64_t> found;
  for (std::size_t i = 0; i < picker->searchedAnnos().size(); ++i)
    if (picker->searchedAnnos()[i]->name == std::string(kRunPlaceName)) found = static_cast<std::int64_t>(i);
  if (found) {
    ui.tapRow(*picker->searchTableView(), {0, *found});
    screens.waitFor("the place picker around the place", [&] { return !picker->isSearching(); });
    const bool confirm = picker->confirmItem()->isEnabled();
    say(confirm ? "found " + std::string(kRunPlaceName) + " among the own places and took it"
                : std::string(kRunPlaceName) + " is the moment's place already: the picker is left with 取消");
    for (auto* item : ui.withText(confirm ? "确定" : "取消"))
      if (ui.reachable(*item)) {
        ui.tap(*item);
        break;
      }
  } else {
    if (!picker->createPlaceView()) throw ScreenFailure{"the place search offers no place to create", ui.dump()};
    show("place search"_screen, ui.dump());
    ui.tap(*picker->createPlaceView());
    screens.waitFor("the created place", [&] { return !placePicker(screens) || screens.alertShows(); });
    if (auto alert = platform::ModalRegistry::front()) {
      show("place creation refused"_screen, ui.dump());
      say("alert: " + shown(alert->modalTitle()) + ": " + shown(alert->modalMessage()));
      if (const auto buttons = alert->modalButtons(); !buttons.empty()) ui.tapAlertButton(buttons.front());
      ui.tap(picker->searchBar()->cancelButton());
      screens.waitFor("the place picker after the refusal", [&] { return !screens.alertShows(); });
      for (auto* item : ui.withText("取消"))
        if (ui.reachable(*item)) {
          ui.tap(*item);
          break;
        }
    } else {
      say("created the own place " + std::string(kRunPlaceName));
    }
  }
  screens.waitFor("the timeline after the place picker", [&] {
    return !placePicker(screens) && timeline.view()->window() && !Screens::moving(*timeline.view());
  });
  gStep = "moments timeline";
  show("moments timeline"_screen, ui.dump());
  auto moment = PXMoment::findByPrimaryKey(platform::Value(momentId));
  auto venue = moment ? moment->venue() : nullptr;
  say("the moment's place: " + (venue && venue->name ? shown(*venue->name) : std::string("none")));
}

platform::View& barButton(Screens& screens, const std::string& text);

// The album the run adds the selected photos to.
constexpr const char* kRunAlbumName = "旅行";
// The photo tabs' second tab, the album list.
constexpr const char* kQMAlbumTabTitle = "相册";
// The settings' row of the bound TV boxes, the list's row that adds one, and
// the binding's failure.
constexpr const char* kQMBoundTVsTitle = "绑定的电视";
constexpr const char* kQMAddTVTitle = "添加新电视";
constexpr const char* kQMBindTVFailed = "绑定电视失败";
// The share box's target "分享到电视".
constexpr std::int64_t kPXShareBoxTVTag = 0;

// The first screen of type T that a navigation controller presented over
// the main screens shows at its root, once it has appeared.
template <typename T>
T* presentedScreen(Screens& screens) {
  for (auto* vc = screens.root().presentedViewController(); vc; vc = vc->presentedViewController()) {
    auto* nav = dynamic_cast<platform::NavigationController*>(vc);
    if (nav && !nav->viewControllers().empty())
      if (auto* screen = dynamic_cast<T*>(nav->viewControllers().front().get())) return screen;
  }
  return nullptr;
}

// Whether the controller's view shows and rests: in a window, neither it
// nor its navigation controller still being presented, no animation running
// on the navigation's view.
bool rests(platform::ViewController& screen) {
  platform::ViewController* outer = screen.navigationController();
  if (!outer) outer = &screen;
  return !screen.isBeingPresented() && !outer->isBeingPresented() && screen.view()->window() &&
         !Screens::moving(*outer->view());
}

// Waits until the progress overlay (a message over the whole window) has gone.
void overlayGone(Screens& screens, const std::string& what) {
  screens.waitFor(what, [] { return !QMProgressController::hasProgressShowing(); });
}

// The view of a bar button item, when one shows it (a tap on it fails,
// naming why, when a person could not reach it).
platform::View* barItemView(Screens& screens, const std::shared_ptr<platform::BarButtonItem>& item) {
  if (!item) return nullptr;
  for (auto* view : screens.ui().find<platform::BarButtonItemView>())
    if (view->item() == item && view->window()) return view;
  return nullptr;
}

// The front alert shown under `name`, said and answered with its first
// button (the cancel button of the alerts met here). Answers whether one showed.
bool answerAlert(Screens& screens, const ScreenName& name) {
  auto alert = platform::ModalRegistry::front();
  if (!alert) return false;
  auto& ui = screens.ui();
  show(name, ui.dump());
  say("alert: " + shown(alert->modalTitle()) + (alert->modalTitle().empty() ? "" : ": ") + shown(alert->modalMessage()));
  if (const auto buttons = alert->modalButtons(); !buttons.empty()) ui.tapAlertButton(buttons.front());
  screens.waitFor("the alert answered", [&] { return !screens.alertShows(); });
  return true;
}

// The timeline's selection: a long press on the first photo on screen starts
// it with that photo; then its moment header's check takes the whole moment
// (unless the press checked it already, a moment of one photo). Answers how
// many photos are selected; 0 when the timeline shows no photo.
std::size_t selectFirstMoment(Screens& screens, PXMomentsViewController& timeline) {
  auto& ui = screens.ui();
  PXPhotoSquareCell* first = nullptr;
  platform::Point at{};
  for (auto* cell : ui.find<PXPhotoSquareCell>()) {
    if (!cell->moment() || !ui.reachable(*cell)) continue;
    const platform::Point p = cell->convertRectToView(cell->bounds(), nullptr).origin;
    if (!first || p.y < at.y || (p.y == at.y && p.x < at.x)) first = cell, at = p;
  }
  if (!first) return 0;
  // The cells are reused while the list reloads: the moment is kept, not the cell.
  const auto moment = first->moment();
  const auto momentId = moment->ID();
  const std::size_t count = moment->photoCollection.size();
  // A person holds a long press a little past the recogniser's minimum; on
  // the real clock a hold of exactly the minimum may end as a tap.
  ui.longPress(*first, 2 * platform::kLongPressMinimumDuration);
  screens.waitFor("the selection mode", [&] {
    auto bar = timeline.editNavigationBar();
    auto tools = timeline.toolbar();
    return timeline.isSelectingMode() && bar && tools && tools->enabled() && !Screens::moving(*bar) &&
           !Screens::moving(*tools);
  });
  PXMomentHeaderView* header = nullptr;
  for (auto* h : ui.find<PXMomentHeaderView>())
    if (h->moment() && h->moment()->ID() == momentId && ui.reachable(h->selectButton())) header = h;
  if (!header) throw ScreenFailure{"the first photo's moment shows no header to check", ui.dump()};
  if (!header->selectButton().isSelected()) ui.tap(header->selectButton());
  const std::string title = "已选中" + std::to_string(count) + "张图片";
  screens.waitFor("the moment checked", [&] {
    return timeline.editNavigationItem()->title() == title && timeline.dataProvider()->selectedPhotosCount() == count;
  });
  return count;
}

// Share of the selection: the toolbar's share button, the template sheet's
// normal template, the preview of the share page, "下一步", the share box and
// its "复制分享链接"; the copied link is said, the preview left with its cancel
// button. Photos not all stored bring the share's hint instead, which the run
// answers and reports.
void shareSelection(Screens& screens, PXMomentsViewController& timeline) {
  auto& ui = screens.ui();
  gStep = "share";
  auto* nav = timeline.navigationController();
  ui.tap(*timeline.toolbar()->btnForOperation(PXToolbarOperationShare));
  PXShareSelectionView* sheet = nullptr;
  screens.waitFor("the share sheet", [&] {
    auto all = ui.find<PXShareSelectionView>();
    sheet = all.empty() ? nullptr : all.front();
    return (sheet && sheet->normalButton() && ui.reachable(*sheet->normalButton()) && !Screens::moving(*sheet)) ||
           screens.alertShows();
  });
  if (answerAlert(screens, "share refused"_screen)) {
    say("the selection was not shared");
    return;
  }
  show("share sheet"_screen, ui.dump());
  ui.tap(*sheet->normalButton());
  std::shared_ptr<PXSharePreviewViewController> preview;
  screens.waitFor("the share preview", [&] {
    auto* top = nav ? dynamic_cast<PXSharePreviewViewController*>(nav->topViewController()) : nullptr;
    preview = top ? std::static_pointer_cast<PXSharePreviewViewController>(top->shared_from_this()) : nullptr;
    return (preview && rests(*preview) && preview->webView().page() && !preview->webView().isLoading()) ||
           screens.alertShows() || (!preview && !QMProgressController::hasProgressShowing());
  });
  if (answerAlert(screens, "share failed"_screen)) {
    say("the selection was not shared");
    return;
  }
  if (!preview) {
    // The share ends without a word when its cover photo cannot be loaded
    // (a camera-roll file that is no picture): its loading tip just goes.
    say("the selection was not shared: its cover photo could not be loaded");
    return;
  }
  show("share preview"_screen, ui.dump());
  const auto* page = preview->webView().page();
  say("the share preview shows \"" + shown(page->title) + "\" (status " + std::to_string(page->statusCode) + ")");
  ui.tap(barButton(screens, "下一步"));
  platform::View* copy = nullptr;
  screens.waitFor("the share box", [&] {
    copy = nullptr;
    for (auto* box : ui.find<PXShareBox>())
      for (const auto& button : box->buttons())
        if (button->tag() == 10 && ui.reachable(*button) && !Screens::moving(*box)) copy = button.get();
    return copy != nullptr;
  });
  show("share box"_screen, ui.dump());
  const auto link = preview->shareModel() ? preview->shareModel()->shareUrl() : std::nullopt;
  if (!link) throw ScreenFailure{"the share has no link to copy", ui.dump()};
  ui.tap(*copy);
  screens.waitFor("the copied share link", [&] {
    return platform::GeneralPasteboard::string() == link && ui.find<PXShareBox>().empty();
  });
  show("share link copied"_screen, ui.dump());
  say("copied the share link: " + shown(*link));
  overlayGone(screens, "the copy's message gone");
  // The preview's cancel button goes back to the timeline.
  auto* cancel = barItemView(screens, preview->navigationItem().leftBarButtonItem());
  if (!cancel) throw ScreenFailure{"the share preview shows no cancel button", ui.dump()};
  ui.tap(*cancel);
  screens.waitFor("the timeline after the share", [&] {
    return nav->topViewController() == &timeline && rests(timeline);
  });
}

// The service's count of the album's photos, read as the album list reads it.
std::optional<std::uint64_t> serviceAlbumCount(Screens& screens, const std::string& name) {
  bool answered = false, listed = false;
  QMAlbumManager::sharedInstance().getAlbumListCompletion([&](bool success, const platform::OptionalError&) {
    answered = true;
    listed = success;
  });
  screens.waitFor("the album list", [&] { return answered; });
  auto album = listed ? QMAlbum::instanceWithName(name) : nullptr;
  if (!album) return std::nullopt;
  return album->pictureCount;
}

// Add to album: the toolbar's button, the album picker; "旅行" created with
// its alert when the picker lists none, then tapped; the picker closes and
// the run says how many photos the service's album holds (and that nothing
// was added again when it held them already). A photo not yet stored brings
// the "部分照片未上传…" alert instead: answered, reported, the mode left.
void addSelectionToAlbum(Screens& screens, PXMomentsViewController& timeline) {
  auto& ui = screens.ui();
  gStep = "add to album";
  ui.tap(*timeline.toolbar()->btnForOperation(PXToolbarOperationAddToAlbum));
  PXSelectAlbumViewController* picker = nullptr;
  screens.waitFor("the album picker", [&] {
    picker = presentedScreen<PXSelectAlbumViewController>(screens);
    // The list shows once the service answered: its albums, else the placeholder.
    const bool listed = picker && (!picker->albums().empty() ||
                                   (picker->placeholderView() && !picker->placeholderView()->isHidden()));
    return (picker && rests(*picker) && listed) || screens.alertShows();
  });
  // Nothing added: the selection is left with its cancel button, as a person
  // leaves it, and the run goes on.
  // Once a screen was pushed over the timeline, the blank item of its own
  // bar lies over the right part of the button: the left part is tapped.
  const auto leaveSelection = [&] {
    auto* cancel = barItemView(screens, timeline.editNavigationItem()->rightBarButtonItem());
    if (!cancel) throw ScreenFailure{"the selection shows no cancel button", ui.dump()};
    ui.tap(*cancel, {8, cancel->bounds().height() / 2});
    screens.waitFor("selection left", [&] { return !timeline.isSelectingMode() && rests(timeline); });
  };
  if (!picker) {
    answerAlert(screens, "selection with an alert"_screen);
    say("no photo was added to an album");
    leaveSelection();
    return;
  }
  if (answerAlert(screens, "album picker with an alert"_screen)) {
    say("the album picker has no list: no photo was added");
    // Cancelled once it shows (a dismissal asked while its presentation
    // runs is ignored, as on the phone).
    screens.waitFor("album picker shown after its alert", [&] { return rests(*picker); });
    auto* cancel = barItemView(screens, picker->navigationItem().leftBarButtonItem());
    if (!cancel) throw ScreenFailure{"the album picker shows no cancel button", ui.dump()};
    ui.tap(*cancel);
    screens.waitFor("album picker closed", [&] { return !presentedScreen<PXSelectAlbumViewController>(screens); });
    say("the album picker cancelled");
    if (timeline.isSelectingMode()) leaveSelection();
    return;
  }
  show("album picker"_screen, ui.dump());
  const auto indexOf = [&]() -> std::optional<std::int64_t> {
    for (std::size_t i = 0; i < picker->albums().size(); ++i)
      if (picker->albums()[i]->name == kRunAlbumName) return static_cast<std::int64_t>(i);
    return std::nullopt;
  };
  auto row = indexOf();
  const bool existed = row.has_value();
  std::uint64_t before = 0;
  if (existed) {
    before = picker->albums()[*row]->pictureCount;
    say("the album picker lists " + std::string(kRunAlbumName) + " (" + counted(before, "photo") + ")");
  } else {
    const auto& items = picker->navigationItem().rightBarButtonItems();
    auto* add = items.empty() ? nullptr : barItemView(screens, items.front());
    if (!add) throw ScreenFailure{"the album picker shows no button to make an album", ui.dump()};
    ui.tap(*add);
    screens.waitFor("the new album's alert", [&] { return screens.alertShows(); });
    auto alert = platform::ModalRegistry::front();
    auto* field = alert ? alert->modalField(0) : nullptr;
    if (!field) throw ScreenFailure{"the new album's alert has no name field", ui.dump()};
    if (!field->isFirstResponder() && !field->becomeFirstResponder())
      throw ScreenFailure{"the new album's name field takes no focus", ui.dump()};
    ui.type(kRunAlbumName);
    show("new album"_screen, ui.dump());
    ui.tapAlertButton("确定");
    screens.waitFor("the new album in the picker", [&] { return (row = indexOf()).has_value() && !screens.alertShows(); });
    say("made the album " + std::string(kRunAlbumName) + " through its alert");
    overlayGone(screens, "the creation's message gone");
  }
  ui.tapRow(*picker->talbleView(), {0, *row});
  screens.waitFor("the album picker closed after the add", [&] {
    return !presentedScreen<PXSelectAlbumViewController>(screens) && rests(timeline) && !timeline.isSelectingMode();
  });
  overlayGone(screens, "the add's message gone");
  const auto count = serviceAlbumCount(screens, kRunAlbumName);
  if (!count) throw Failure{"the service lists no album " + std::string(kRunAlbumName) + " after the add"};
  say("the service's album " + std::string(kRunAlbumName) + " holds " + counted(*count, "photo"));
  if (existed && *count == before)
    say("nothing was added again: " + std::string(kRunAlbumName) + " held the selected photos already");
}

// After the place: the selection of the first moment, shared as a link and
// added to the album "旅行".
void selectShareAndAdd(Screens& screens, PXMomentsViewController& timeline) {
  auto& ui = screens.ui();
  gStep = "selection";
  const std::size_t count = selectFirstMoment(screens, timeline);
  if (count == 0) {
    say("the timeline shows no photo: nothing to select");
    return;
  }
  show("selection"_screen, ui.dump());
  say("selected the first moment's " + counted(count, "photo"));
  shareSelection(screens, timeline);
  gStep = "selection";
  // Back from the share the selection stays; when it went, it is made again.
  if (!timeline.isSelectingMode() || timeline.dataProvider()->selectedPhotosCount() == 0)
    selectFirstMoment(screens, timeline);
  addSelectionToAlbum(screens, timeline);
  gStep = "moments timeline";
}

// The album module's tab bar, once the photo tabs are the main screens.
platform::TabBarController* photoTabs(Screens& screens) {
  return dynamic_cast<platform::TabBarController*>(screens.root().contentViewController().get());
}

// The screen of type T at the top of the album tab's navigation.
template <typename T>
T* albumTabTop(Screens& screens) {
  auto* tabs = photoTabs(screens);
  if (!tabs || tabs->viewControllers().size() < 2) return nullptr;
  auto* nav = dynamic_cast<platform::NavigationController*>(tabs->viewControllers()[1].get());
  return nav ? dynamic_cast<T*>(nav->topViewController()) : nullptr;
}

// The section of the album named `name` in the album list.
std::optional<std::int64_t> sectionOf(const PXAlbumListViewController& list, const std::string& name) {
  for (std::size_t i = 0; i < list.albums().size(); ++i)
    if (list.albums()[i] && list.albums()[i]->name == name) return static_cast<std::int64_t>(i);
  return std::nullopt;
}

// Whether a gateway action the screens started is still out.
bool gatewayCallOut(const std::string& action) { return QMRPCClient::sharedClient()->hasAction(action); }

// The album list: the tab "相册" tapped, the list shown once its fetch of the
// service's albums has answered (the stored albums show at once; the run
// says whether "旅行" was among them before the answer). A fetch that fails
// leaves the stored albums under its alert, which is shown, answered and
// reported. Answers the list.
PXAlbumListViewController& showAlbumList(Screens& screens) {
  auto& ui = screens.ui();
  gStep = "album list";
  platform::View* tab = nullptr;
  for (auto* button : ui.find<platform::TabBarButton>())
    if (button->displayedText() == kQMAlbumTabTitle && ui.reachable(*button)) tab = button;
  if (!tab) throw ScreenFailure{"the photo tabs show no tab \"" + std::string(kQMAlbumTabTitle) + "\"", ui.dump()};
  const bool stored = QMAlbum::instanceWithName(kRunAlbumName) != nullptr;
  ui.tap(*tab);
  auto* list = albumTabTop<PXAlbumListViewController>(screens);
  // The list shows the stored albums as it appears, while its fetch is out.
  if (stored && list && sectionOf(*list, kRunAlbumName))
    say("the album list shows " + std::string(kRunAlbumName) + " at once, from the stored albums");
  screens.waitFor("the album list", [&] {
    list = albumTabTop<PXAlbumListViewController>(screens);
    return list && list->tableView() && rests(*list);
  });
  screens.waitFor("the album list's answer from the service", [&] {
    return (!gatewayCallOut("getAlbumListToDevc") && !qm_loadingView(*list) && rests(*list)) || screens.alertShows();
  });
  if (answerAlert(screens, "album list with an alert"_screen))
    say("the album list could not be fetched: it shows the " + std::to_string(list->albums().size()) +
        " stored albums");
  ui.settle();
  show("album list"_screen, ui.dump());
  say("the album list shows " + counted(list->albums().size(), "album"));
  return *list;
}

// Taps the back button of `top` and waits until `below` shows at the top of
// its navigation.
void backTo(Screens& screens, platform::ViewController& top, platform::ViewController& below,
                    const std::string& what) {
  auto& ui = screens.ui();
  // Its own left item, else the navigation bar's back button.
  auto* back = barItemView(screens, top.navigationItem().leftBarButtonItem());
  if (!back && top.navigationController())
    back = barItemView(screens, top.navigationController()->navigationBar().backButtonItem());
  if (!back) throw ScreenFailure{"the screen \"" + top.title() + "\" shows no back button", ui.dump()};
  ui.tap(*back);
  screens.waitFor(what, [&] { return below.navigationController() && below.navigationController()->topViewController() == &below && rests(below); });
}

// The album's grid, opened from its row of the list once its photo list has
// answered ("screen: album"). Answers it, or nothing when the list does not
// show the album.
PXPictureListViewController* openAlbum(Screens& screens, PXAlbumListViewController& list, const std::string& name,
                                       const ScreenName& screenName = "album"_screen) {
  auto& ui = screens.ui();
  gStep = "album";
  const auto section = sectionOf(list, name);
  if (!section) return nullptr;
  ui.tapRow(*list.tableView(), {*section, 0});
  PXPictureListViewController* grid = nullptr;
  screens.waitFor("the album " + name, [&] {
    grid = albumTabTop<PXPictureListViewController>(screens);
    return (grid && rests(*grid) && !gatewayCallOut("getPhotoList") &&
            !QMProgressController::hasProgressShowing()) ||
           screens.alertShows();
  });
  if (answerAlert(screens, "album with an alert"_screen) && !grid) return nullptr;
  ui.settle();
  show(screenName, ui.dump());
  std::size_t photos = 0;
  for (const auto& photo : grid->photos()) photos += photo != nullptr;
  say("the album " + shown(name) + " shows " + counted(photos, "photo"));
  return grid;
}

// The album step: the list, the album "旅行" opened, its menu shown and
// closed, back to the list. Answers the list.
PXAlbumListViewController& walkAlbums(Screens& screens) {
  auto& ui = screens.ui();
  auto& list = showAlbumList(screens);
  auto* grid = openAlbum(screens, list, kRunAlbumName);
  if (!grid) {
    say("the album list shows no " + std::string(kRunAlbumName) + ": no album to open");
    return list;
  }
  gStep = "album menu";
  const auto& items = grid->navigationItem().rightBarButtonItems();
  auto* more = items.size() < 2 ? nullptr : barItemView(screens, items[1]);
  if (!more) throw ScreenFailure{"the album shows no menu button", ui.dump()};
  ui.tap(*more);
  screens.waitFor("the album menu", [&] {
    auto menu = grid->navigationMenuView();
    return menu && menu->window() && !Screens::moving(*menu);
  });
  show("album menu"_screen, ui.dump());
  // The menu button again closes it.
  ui.tap(*more);
  screens.waitFor("the album menu closed", [&] { return !grid->navigationMenuView(); });
  backTo(screens, *grid, list, "the album list after the album");
  return list;
}

// The box the run binds through the settings, and its name.
constexpr const char* kRunTVCode = "TV0000001";
constexpr const char* kRunTVName = "客厅";

// The screen at the top of the navigation of the settings the menu presented.
template <typename T>
T* settingsTop(Screens& screens) {
  for (auto* vc = screens.root().presentedViewController(); vc; vc = vc->presentedViewController()) {
    auto* nav = dynamic_cast<platform::NavigationController*>(vc);
    if (nav && !nav->viewControllers().empty() && dynamic_cast<QMSetViewController*>(nav->viewControllers().front().get()))
      return dynamic_cast<T*>(nav->topViewController());
  }
  return nullptr;
}

// The row of the box with `code` in a bound-TV list.
std::optional<std::int64_t> rowOfTV(const QMTVBindedListViewController& list, const std::string& code) {
  for (std::size_t i = 0; i < list.dataList().size(); ++i)
    if (list.dataList()[i] && list.dataList()[i]->deviceSerial == code) return static_cast<std::int64_t>(i);
  return std::nullopt;
}

// Whether a bound-TV list shows, rests and has its boxes from the service.
bool boundTVsListed(QMTVBindedListViewController* list) {
  return list && rests(*list) && !gatewayCallOut("getDevcList") && !QMProgressController::hasProgressShowing();
}

// The settings screen, opened from the side menu's settings button.
QMSetViewController& openSettingsFromMenu(Screens& screens) {
  auto& ui = screens.ui();
  screens.openMenu();
  auto menu = screens.menu();
  auto settingsButton = menu && menu->menuAccountView() ? menu->menuAccountView()->setButton() : nullptr;
  if (!settingsButton) throw ScreenFailure{"the side menu shows no settings button", ui.dump()};
  ui.tap(*settingsButton);
  QMSetViewController* settings = nullptr;
  screens.waitFor("the settings", [&] {
    settings = settingsTop<QMSetViewController>(screens);
    return settings && rests(*settings) && !screens.root().visible();
  });
  return *settings;
}

// The reachable table cell that shows `title`, when one does.
platform::View* rowWithTitle(Screens& screens, const std::string& title) {
  auto& ui = screens.ui();
  platform::View* row = nullptr;
  for (auto* view : ui.withText(title)) {
    platform::View* cell = view;
    while (cell && !dynamic_cast<platform::TableViewCell*>(cell)) cell = cell->superview();
    if (cell && ui.reachable(*cell)) row = cell;
  }
  return row;
}

// After the album step: the side menu's settings button, the settings
// screen, its row "绑定的电视", the header row "添加新电视", the code
// "TV0000001" and the name "客厅" typed, "确定": the list again with the box
// ("screen: bound TVs"). A box bound already brings the alert
// "该设备码对应的电视已经绑定" (nothing is sent), which the run answers,
// going back to the list. The settings are closed with their cancel button.
void bindTVInSettings(Screens& screens) {
  auto& ui = screens.ui();
  gStep = "settings";
  QMSetViewController* settings = &openSettingsFromMenu(screens);
  platform::View* row = rowWithTitle(screens, kQMBoundTVsTitle);
  if (!row) throw ScreenFailure{"the settings show no row \"" + std::string(kQMBoundTVsTitle) + "\"", ui.dump()};
  ui.tap(*row);

  gStep = "bound TVs";
  QMTVBindedListViewController* list = nullptr;
  screens.waitFor("the bound TVs", [&] {
    list = settingsTop<QMTVBindedListViewController>(screens);
    return boundTVsListed(list) || screens.alertShows();
  });
  if (answerAlert(screens, "bound TVs with an alert"_screen)) say("the bound TVs could not be listed");
  // The header row "添加新电视".
  const auto& add = list->tableHeaderView();
  if (!add || ui.withText(kQMAddTVTitle).empty())
    throw ScreenFailure{"the bound TVs show no row \"" + std::string(kQMAddTVTitle) + "\"", ui.dump()};
  ui.tap(*add);

  gStep = "add a TV";
  QMTVNumberInputViewController* input = nullptr;
  screens.waitFor("the screen to add a TV", [&] {
    input = settingsTop<QMTVNumberInputViewController>(screens);
    return input && rests(*input) && input->numberTextField()->isFirstResponder();
  });
  ui.type(kRunTVCode);
  ui.tap(*input->nameTextField());
  ui.type(kRunTVName);
  show("add a TV"_screen, ui.dump());
  const auto failed = [&] { return ui.withText(kQMBindTVFailed).size() > 0; };
  ui.tap(*input->confirmButton());
  screens.waitFor("the bound TVs after the binding", [&] {
    auto* top = settingsTop<QMTVBindedListViewController>(screens);
    return (top == list && boundTVsListed(list) && rowOfTV(*list, kRunTVCode)) || screens.alertShows() || failed();
  });
  if (failed()) throw ScreenFailure{"the box " + std::string(kRunTVCode) + " could not be bound", ui.dump()};
  if (answerAlert(screens, "add a TV refused"_screen)) {
    say("the box " + std::string(kRunTVCode) + " is bound already: nothing was sent");
    backTo(screens, *input, *list, "the bound TVs after the refusal");
  } else {
    say("bound the box " + std::string(kRunTVCode) + " as " + kRunTVName);
  }
  ui.settle();
  show("bound TVs"_screen, ui.dump());
  say("the account has " + counted(list->dataList().size(), "bound TV"));

  // Back to the settings, then their cancel button.
  backTo(screens, *list, *settings, "the settings after the bound TVs");
  auto* cancel = barItemView(screens, settings->navigationItem().leftBarButtonItem());
  if (!cancel) throw ScreenFailure{"the settings show no cancel button", ui.dump()};
  ui.tap(*cancel);
  screens.waitFor("the settings closed", [&] { return !screens.root().presentedViewController(); });
}

// The box the service shows the album on, read as the album list reads it.
std::shared_ptr<QMTV> serviceAlbumTV(Screens& screens, const std::string& name) {
  bool answered = false, listed = false;
  QMAlbumManager::sharedInstance().getAlbumListCompletion([&](bool success, const platform::OptionalError&) {
    answered = true;
    listed = success;
  });
  screens.waitFor("the album list", [&] { return answered; });
  auto album = listed ? QMAlbum::instanceWithName(name) : nullptr;
  return album ? album->bindedTV() : nullptr;
}

// After the settings: the album "旅行" opened from the list, its share
// button, the share box's "分享到电视", the bound TVs for the album and the
// box "客厅" tapped (moved there, with the question answered "确定", when
// the album shows on another box): "分享到相册成功" and the album again. An
// album on that box already sends nothing. Then back to the list, and the run
// says on which box the service shows the album.
void showAlbumOnTV(Screens& screens, PXAlbumListViewController& list) {
  auto& ui = screens.ui();
  auto* grid = openAlbum(screens, list, kRunAlbumName, "album to show on a TV"_screen);
  if (!grid) {
    say("the album list shows no " + std::string(kRunAlbumName) + ": no album to show on a TV");
    return;
  }
  gStep = "album share";
  const auto& items = grid->navigationItem().rightBarButtonItems();
  auto* share = items.empty() ? nullptr : barItemView(screens, items[0]);
  if (!share) throw ScreenFailure{"the album shows no share button", ui.dump()};
  ui.tap(*share);
  platform::View* tv = nullptr;
  const auto boundTVs = [&] { return albumTabTop<QMTVBindedListViewController>(screens); };
  screens.waitFor("the album's share box", [&] {
    tv = nullptr;
    for (auto* box : ui.find<PXShareBox>())
      for (const auto& button : box->buttons())
        if (button->tag() == kPXShareBoxTVTag && ui.reachable(*button) && !Screens::moving(*box)) tv = button.get();
    return tv || boundTVs() || screens.alertShows() ||
           (!QMProgressController::hasProgressShowing() && ui.find<PXShareBox>().empty());
  });
  // The share ends without a word when the album's cover cannot be loaded
  // (a camera-roll file that is no picture): its loading tip just goes.
  const bool refused = answerAlert(screens, "album share refused"_screen);
  if (refused || (!tv && !boundTVs())) {
    say(refused ? "the album was not shared" : "the album was not shared: its cover photo could not be loaded");
    backTo(screens, *grid, list, "the album list after the share");
    return;
  }
  if (tv) {
    show("album share box"_screen, ui.dump());
    ui.tap(*tv);
  }
  gStep = "bound TVs of the album";
  QMTVBindedListViewController* tvs = nullptr;
  screens.waitFor("the bound TVs for the album", [&] {
    tvs = boundTVs();
    return boundTVsListed(tvs) || screens.alertShows();
  });
  if (answerAlert(screens, "bound TVs with an alert"_screen)) say("the bound TVs could not be listed");
  ui.settle();
  show("bound TVs for the album"_screen, ui.dump());
  const auto row = rowOfTV(*tvs, kRunTVCode);
  if (!row) throw ScreenFailure{"the bound TVs list no box " + std::string(kRunTVCode), ui.dump()};
  const auto current = tvs->album() ? tvs->album()->bindedTV() : nullptr;
  if (current && current->deviceSerial == kRunTVCode) {
    say("the album " + std::string(kRunAlbumName) + " shows on " + kRunTVName + " already: nothing was sent");
    backTo(screens, *tvs, *grid, "the album after the bound TVs");
  } else {
    const std::string done = "分享到相册成功", refused = "分享到电视失败";
    const auto says = [&](const std::string& text) { return !ui.withText(text).empty(); };
    ui.tapRow(tvs->tableView(), {0, *row});
    if (current) {
      // The album shows on another box: the question whether to move it.
      screens.waitFor("the question to move the album", [&] { return screens.alertShows(); });
      show("move the album to another TV"_screen, ui.dump());
      ui.tapAlertButton("确定");
    }
    screens.waitFor("the album shown on the TV", [&] {
      return says(done) || says(refused) || screens.alertShows();
    });
    show("album shown on a TV"_screen, ui.dump());
    if (answerAlert(screens, "album share to a TV refused"_screen) || !says(done))
      throw ScreenFailure{"the album could not be shown on " + std::string(kRunTVName), ui.dump()};
    screens.waitFor("the album after its share to the TV", [&] {
      return albumTabTop<PXPictureListViewController>(screens) == grid && rests(*grid);
    });
    overlayGone(screens, "the share's message gone");
  }
  backTo(screens, *grid, list, "the album list after the share to the TV");
  const auto box = serviceAlbumTV(screens, kRunAlbumName);
  say("the service shows the album " + std::string(kRunAlbumName) + " on " +
      (box ? "the box " + shown(box->deviceName.value_or("")) + " (" + shown(box->deviceSerial.value_or("")) + ")"
           : std::string("no box")));
}

// The back camera, whose scene the scan screen reads.
std::shared_ptr<platform::CaptureDevice> backCamera() {
  return platform::CaptureDevice::defaultDeviceWithMediaType(platform::kMediaTypeVideo);
}

// Makes the pictures of `given` what the back camera sees: its scene folder
// (outside the application's folders) holds them, and nothing else.
void placeCameraScene(const std::string& given) {
  namespace fs = std::filesystem;
  auto camera = backCamera();
  if (!camera) throw Failure{"the phone has no camera"};
  const fs::path scene = camera->sceneFolder();
  std::error_code ec;
  if (fs::equivalent(given, scene, ec)) return;
  ec.clear();
  fs::create_directories(scene, ec);
  for (fs::directory_iterator it(scene, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) fs::remove(it->path(), ec);
  for (fs::directory_iterator it(given, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) fs::copy_file(it->path(), scene / it->path().filename(), ec);
  if (ec) throw Failure{"cannot place the pictures of " + shown(given) + " before the camera: " + ec.message()};
}

// Whether the scan screen shows: its scan window moves for ever, so it never
// rests as other screens do; it shows once its navigation has been presented,
// its view is in the window and nothing is pushed over it.
bool scanShows(QMScanViewController& scan) {
  auto* nav = scan.navigationController();
  return nav && !nav->isBeingPresented() && !scan.isBeingPresented() && scan.view()->window() &&
         nav->topViewController() == &scan;
}

// Whether the scan screen's camera runs.
bool cameraRuns() {
  auto manager = AVCamCaptureManager_FK::existingInstance();
  return manager && manager->isRunning();
}

// The screen at the top of the scan screen's navigation.
template <typename T>
T* scanTop(Screens& screens) {
  for (auto* vc = screens.root().presentedViewController(); vc; vc = vc->presentedViewController()) {
    auto* nav = dynamic_cast<platform::NavigationController*>(vc);
    if (nav && !nav->viewControllers().empty() && dynamic_cast<QMScanViewController*>(nav->viewControllers().front().get()))
      return dynamic_cast<T*>(nav->topViewController());
  }
  return nullptr;
}

// The camera's frames a second while the scan screen reads them.
constexpr double kRunCameraFramesPerSecond = 10;
// The name the run gives the box it binds by its scanned code.
constexpr const char* kRunScannedTVName = "书房";
// What the binding screen shows when a step of the binding fails.
const std::vector<std::string> kQMBindingFailures = {"绑定电视失败", "更新绑定电视列表失败", "自动创建相册失败",
                                                     "分享到电视失败"};

// Taps the left bar button of the scan navigation's top screen (a back
// button) and waits until the scan screen shows again with its camera.
void backToScan(Screens& screens, platform::ViewController& top, QMScanViewController& scan) {
  auto& ui = screens.ui();
  auto* back = barItemView(screens, top.navigationItem().leftBarButtonItem());
  if (!back) throw ScreenFailure{"the screen \"" + top.title() + "\" shows no back button", ui.dump()};
  ui.tap(*back);
  screens.waitFor("the scan screen again", [&] {
    return scanTop<QMScanViewController>(screens) == &scan && scanShows(scan) && cameraRuns();
  });
}

// After the side menu, with a camera: the menu's QR-code button, the scan
// screen ("screen: scan") while the camera delivers what it sees in real
// time, until the scan has read a TV box's device code and answered. An
// unbound box: the binding screen holding the code ("screen: device-code
// input"), a name typed and "确定", the screen that follows (the album
// picker for the box, or the album made for it), back. A bound box: the
// sheet of the box, "查看分享中的相册", the box's albums, back. Then the scan
// screen's cancel button. No code read within the limit, or an alert in
// place of the next screen, fails the step with the scan screen's dump.
void scanTVCode(Screens& screens) {
  auto& ui = screens.ui();
  gStep = "scan";
  auto camera = backCamera();
  if (!camera) throw Failure{"the phone has no camera"};
  screens.openMenu();
  auto menu = screens.menu();
  auto qrcode = menu && menu->menuAccountView() ? menu->menuAccountView()->qrcodeButton() : nullptr;
  if (!qrcode) throw ScreenFailure{"the side menu shows no QR-code button", ui.dump()};
  ui.tap(*qrcode);
  QMScanViewController* scan = nullptr;
  screens.waitFor("scan screen", [&] {
    scan = scanTop<QMScanViewController>(screens);
    return scan && scanShows(*scan) && cameraRuns() && !screens.root().visible();
  });
  show("scan"_screen, ui.dump());
  // Once the scan screen shows, the camera delivers what it sees in real
  // time, while the step lasts.
  struct Delivering {
    platform::CameraFrameSource& source;
    ~Delivering() { source.stopDelivering(); }
  } delivering{camera->frameSource()};
  const std::uint64_t framesBefore = camera->frameSource().framesMade();
  camera->frameSource().startDelivering(kRunCameraFramesPerSecond);
  QMTVNumberInputViewController* input = nullptr;
  const auto answered = [&] {
    input = scanTop<QMTVNumberInputViewController>(screens);
    return (input && rests(*input)) || screens.alertShows();
  };
  try {
    screens.waitFor("device code read by the scan", answered);
  } catch (ScreenFailure& failure) {
    if (camera->frameSource().framesMade() == framesBefore) failure.message += " (the camera delivered no frame)";
    throw;
  }
  camera->frameSource().stopDelivering();
  if (input) {
    show("device-code input"_screen, ui.dump());
    const std::string code = input->numberTextField()->text();
    say("the scan read the device code " + shown(code) + " of a box not bound yet");
    ui.tap(*input->nameTextField());
    ui.type(kRunScannedTVName);
    ui.tap(*input->confirmButton());
    platform::ViewController* next = nullptr;
    const auto failed = [&] {
      for (const auto& text : kQMBindingFailures)
        if (!ui.withText(text).empty()) return true;
      return false;
    };
    // The new album's grid comes with its tip about the box, an alert.
    PXPictureListViewController* grid = nullptr;
    screens.waitFor("the screen after the binding", [&] {
      next = scanTop<PXSelectAlbumViewController>(screens);
      grid = scanTop<PXPictureListViewController>(screens);
      if (grid) next = grid;
      const bool shows = next && rests(*next) && !QMProgressController::hasProgressShowing() &&
                         (!grid || !grid->shouldShowBindTVTip() || screens.alertShows());
      return shows || (!next && screens.alertShows()) || failed();
    });
    if (failed() || !next) throw ScreenFailure{"the box " + shown(code) + " could not be bound", ui.dump()};
    say("bound the box " + shown(code) + " as " + kRunScannedTVName);
    if (auto* picker = dynamic_cast<PXSelectAlbumViewController*>(next)) {
      screens.waitFor("the album picker's list", [&] {
        return !picker->albums().empty() || (picker->placeholderView() && !picker->placeholderView()->isHidden());
      });
      show("album picker for the new TV"_screen, ui.dump());
    } else {
      say("the box shows its new album " + shown(next->title()));
      if (!answerAlert(screens, "album of the new TV"_screen)) show("album of the new TV"_screen, ui.dump());
    }
    backToScan(screens, *next, *scan);
  } else if (auto sheet = std::dynamic_pointer_cast<platform::ActionSheet>(platform::ModalRegistry::front())) {
    show("bound TV"_screen, ui.dump());
    say("the scan read the device code " + shown(scan->deviceId().value_or("")) + " of a bound box");
    ui.tapAlertButton(kQMScanSharedAlbums);
    PXSelectAlbumViewController* picker = nullptr;
    screens.waitFor("the albums on the box", [&] {
      picker = scanTop<PXSelectAlbumViewController>(screens);
      return picker && rests(*picker) &&
             (!picker->albums().empty() || (picker->placeholderView() && !picker->placeholderView()->isHidden()));
    });
    show("albums on the TV"_screen, ui.dump());
    say("the box shows " + counted(picker->albums().size(), "album"));
    backToScan(screens, *picker, *scan);
  } else {
    auto alert = platform::ModalRegistry::front();
    throw ScreenFailure{"the scan answered with an alert: " + shown(alert->modalTitle()) +
                            (alert->modalTitle().empty() ? "" : ": ") + shown(alert->modalMessage()),
                        ui.dump()};
  }
  auto* cancel = barItemView(screens, scan->navigationItem().leftBarButtonItem());
  if (!cancel) throw ScreenFailure{"the scan screen shows no cancel button", ui.dump()};
  ui.tap(*cancel);
  screens.waitFor("the scan screen closed", [&] { return !screens.root().presentedViewController(); });
}

// The row of the entry named `name` among the browser's loaded entries.
std::optional<std::int64_t> rowOf(const QMFolderViewController& browser, const std::string& name) {
  const auto& files = browser.files();
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i] && files[i]->fileName == name) return static_cast<std::int64_t>(i);
  return std::nullopt;
}

// Opens the root folder's subfolder `folder` from the file browser (pulled
// down to refresh when the folder is new), once it is listed.
QMFolderViewController& openRootFolder(Screens& screens, const std::string& folder) {
  auto& ui = screens.ui();
  auto* root = screens.fileBrowser();
  if (!root || !root->tableView()) throw ScreenFailure{"/" + shown(folder) + " finds no file browser", ui.dump()};
  const auto listed = [&](QMFolderViewController& browser) {
    return browser.hasLoaded() && !browser.isFetching() && !browser.reloading() &&
           QMFileService::sharedService()->listingsInFlight() == 0;
  };
  const auto failed = [&](QMFolderViewController& browser) {
    if (!browser.lastErrorMessage().empty()) throw ScreenFailure{browser.lastErrorMessage(), ui.dump()};
  };
  auto& rootList = *root->tableView();
  const auto atRest = [&] {
    return !rootList.isDragging() && !rootList.isDecelerating() && rootList.contentInset().top == 0 &&
           !Screens::moving(*root->view());
  };
  if (!rowOf(*root, folder)) {
    // The finger pulls from the search bar at the list's top, where no row is.
    std::vector<platform::PanSample> pull;
    for (int i = 1; i <= 14; ++i) pull.push_back({{0, 10.0 * i}, 1.0 / 60});
    ui.pan(rootList, pull, platform::Point{rootList.bounds().width() / 2, 22});
    screens.waitForSettled("the root folder refreshed",
                           [&] { return listed(*root) && rowOf(*root, folder).has_value() && atRest(); });
    failed(*root);
    say("the root folder pulled down to refresh: /" + shown(folder) + " shows");
  }
  screens.waitFor("the root folder at rest", atRest);
  ui.tapRow(rootList, {0, *rowOf(*root, folder)});
  auto* browser = static_cast<QMFolderViewController*>(nullptr);
  screens.waitForSettled("the browser of /" + shown(folder), [&] {
    auto* top = screens.fileBrowser();
    if (!top || top == root || Screens::moving(*top->view()) || !listed(*top)) return false;
    browser = top;
    return true;
  });
  failed(*browser);
  return *browser;
}

// The row of the entry `name` in the browser, found as a person finds it in
// a long folder: the list scrolled down to its last row until the browser
// has loaded the page that holds the entry, or every page.
std::optional<std::int64_t> scrollToEntry(Screens& screens, QMFolderViewController& browser, const std::string& name) {
  auto& ui = screens.ui();
  for (auto row = rowOf(browser, name);; row = rowOf(browser, name)) {
    const auto& files = browser.files();
    if (row || files.empty() || browser.fetchResult()->hasAllPages()) return row;
    const std::uint64_t loaded = files.size();
    browser.tableView()->scrollToRowAtIndexPath({0, static_cast<std::int64_t>(loaded) - 1},
                                                platform::TableViewScrollPosition::Bottom, false);
    screens.waitFor("the next page of " + shown(browser.currentPath()), [&] {
      return !browser.isFetching() && (browser.files().size() > loaded || browser.fetchResult()->hasAllPages() ||
                                       !browser.lastErrorMessage().empty());
    });
    if (browser.files().size() == loaded && !browser.fetchResult()->hasAllPages())
      throw ScreenFailure{"the browser of " + shown(browser.currentPath()) + " loaded no further page", ui.dump()};
  }
}

void openUploadFolder(Screens& screens, const std::string& folder, const std::string& fileName) {
  auto& ui = screens.ui();
  gStep = "upload folder";
  auto* browser = &openRootFolder(screens, folder);
  const auto row = scrollToEntry(screens, *browser, fileName);
  if (!row) throw ScreenFailure{"/" + shown(folder) + " lists no " + shown(fileName), ui.dump()};
  // The row shows whole before the dump, with its mark.
  browser->tableView()->scrollToRowAtIndexPath({0, *row}, platform::TableViewScrollPosition::None, false);
  ui.settle();
  show("folder /<name>"_screen.with(folder), ui.dump());
  auto* cell = dynamic_cast<QMFolderCell*>(browser->tableView()->cellForRowAtIndexPath({0, *row}));
  if (!cell || cell->fileDownloadStatus() != QMFileDownloadStatusDownloaded)
    throw ScreenFailure{"the row of " + shown(fileName) + " shows no downloaded mark", ui.dump()};

  const std::size_t tasks = QMDownloadManager::allTasks().size();
  ui.tapRow(*browser->tableView(), {0, *row});
  auto* navigation = browser->navigationController();
  if (browser->files()[static_cast<std::size_t>(*row)]->isImage()) {
    auto* viewer = static_cast<PXPhotoViewController*>(nullptr);
    screens.waitFor("the photo viewer of " + shown(fileName), [&] {
      viewer = dynamic_cast<PXPhotoViewController*>(navigation->topViewController());
      return viewer && viewer->view()->window() && !Screens::moving(*viewer->view());
    });
    show("photo viewer"_screen, ui.dump());
    goBack(screens, *viewer, "the browser of /" + shown(folder) + " after the viewer");
  } else {
    const auto preview = [&]() { return dynamic_cast<QMLoadingViewController*>(navigation->topViewController()); };
    screens.waitFor("file preview of " + shown(fileName), [&] {
      auto* p = preview();
      if (!p || !p->view()->window() || Screens::moving(*p->view())) return false;
      const auto status = p->status();
      return status == QMLoadingStatusFailed || status == QMLoadingStatusMedia || status == QMLoadingStatusUnsupported ||
             (status == QMLoadingStatusDocument && p->previewVC() && !p->previewVC()->shownItems().empty());
    });
    if (preview()->status() == QMLoadingStatusFailed) throw ScreenFailure{kQMLoadingFailedText, ui.dump()};
    show("file preview"_screen, ui.dump());
    if (QMDownloadManager::allTasks().size() != tasks)
      throw ScreenFailure{"the preview of " + shown(fileName) + " downloaded it again", ui.dump()};
    say("the preview of " + shown(fileName) + " showed the local copy");
    goBack(screens, *preview(), "the browser of /" + shown(folder) + " after the preview");
  }
  goBack(screens, *screens.fileBrowser(), "the root folder's browser");
}

// Chooses a row of the side menu, as a person does: the menu opened with a
// pan, the row tapped; the wait ends when `shown` holds and the menu closed.
void chooseMenuRow(Screens& screens, std::int64_t row, const std::string& what, const std::function<bool()>& shown) {
  auto& ui = screens.ui();
  screens.openMenu();
  auto menu = screens.menu();
  if (!menu || !menu->tableView()) throw ScreenFailure{"the side menu shows no rows", ui.dump()};
  ui.tapRow(*menu->tableView(), platform::IndexPath::forRow(row, 0));
  screens.waitFor(what, [&] { return !screens.root().visible() && shown(); });
}

// The transfer list after the uploads and the download check: the upload
// list with this run's finished uploads, then the download list with the
// finished download, whose row opens the photo viewer (a photo) or the
// preview; then the file browser again.
void showTransferList(Screens& screens, const std::vector<std::string>& uploadedNames, const std::string& downloaded) {
  auto& ui = screens.ui();
  gStep = "transfer list";
  PXFileTransferViewController* list = nullptr;
  const auto listShows = [&] {
    auto nav = std::dynamic_pointer_cast<platform::NavigationController>(screens.root().contentViewController());
    list = nav ? dynamic_cast<PXFileTransferViewController*>(nav->topViewController()) : nullptr;
    return list && list->view()->window() && !Screens::moving(*list->view());
  };
  chooseMenuRow(screens, 2, "the transfer list", listShows);
  const auto tapSegment = [&](const char* title, long index) {
    platform::View* segment = nullptr;
    for (auto* view : ui.withText(title))
      if (ui.reachable(*view)) segment = view;
    if (!segment) throw ScreenFailure{std::string("the transfer list shows no segment ") + title, ui.dump()};
    ui.tap(*segment);
    screens.waitFor(std::string("the transfer list's ") + title, [&] { return listShows() && list->selectedSegment() == index; });
  };
  const auto finishedUpload = [&](const std::string& name) {
    for (const auto& task : list->completedUploadTasks())
      if (task && task->fileName == name) return true;
    return false;
  };
  tapSegment(kPXTransferUploadListTitle, 1);
  for (const auto& name : uploadedNames)
    if (!finishedUpload(name)) throw ScreenFailure{"the upload list shows no finished upload of " + shown(name), ui.dump()};
  show("transfer list"_screen, ui.dump());

  tapSegment(kPXTransferDownloadListTitle, 0);
  const auto& finished = list->completedDownloadTasks();
  std::optional<std::int64_t> row;
  for (std::size_t i = 0; i < finished.size(); ++i)
    if (finished[i] && finished[i]->fileName == downloaded) row = static_cast<std::int64_t>(i);
  if (!row) throw ScreenFailure{"the download list shows no finished download of " + shown(downloaded), ui.dump()};
  list->tableView()->scrollToRowAtIndexPath({1, *row}, platform::TableViewScrollPosition::None, false);
  ui.settle();
  show("transfer list"_screen, ui.dump());

  auto* navigation = list->navigationController();
  const auto backToList = [&](platform::ViewController& screen, const std::string& what) {
    platform::View* back = nullptr;
    for (auto* item : ui.find<platform::BarButtonItemView>())
      if (ui.reachable(*item) && item->item() && screen.navigationItem().leftBarButtonItem() == item->item()) back = item;
    if (!back) throw ScreenFailure{"the screen \"" + screen.title() + "\" shows no back button", ui.dump()};
    ui.tap(*back);
    screens.waitFor(what, [&] { return navigation->topViewController() == list && listShows(); });
  };
  ui.tapRow(*list->tableView(), {1, *row});
  if (FileTypeDetector::sharedInstance().typeForFileName(downloaded) == 3) {
    PXPhotoViewController* viewer = nullptr;
    screens.waitFor("the photo viewer of " + shown(downloaded), [&] {
      viewer = dynamic_cast<PXPhotoViewController*>(navigation->topViewController());
      return viewer && viewer->view()->window() && !Screens::moving(*viewer->view());
    });
    show("photo viewer"_screen, ui.dump());
    backToList(*viewer, "the transfer list after the viewer");
  } else {
    const auto preview = [&]() { return dynamic_cast<QMLoadingViewController*>(navigation->topViewController()); };
    screens.waitFor("file preview of " + shown(downloaded), [&] {
      auto* p = preview();
      if (!p || !p->view()->window() || Screens::moving(*p->view())) return false;
      const auto status = p->status();
      return status == QMLoadingStatusFailed || status == QMLoadingStatusMedia || status == QMLoadingStatusUnsupported ||
             (status == QMLoadingStatusDocument && p->previewVC() && !p->previewVC()->shownItems().empty());
    });
    if (preview()->status() == QMLoadingStatusFailed) throw ScreenFailure{kQMLoadingFailedText, ui.dump()};
    show("file preview"_screen, ui.dump());
    backToList(*preview(), "the transfer list after the preview");
  }
  chooseMenuRow(screens, 0, "the file browser after the transfer list", [&] {
    auto* browser = screens.fileBrowser();
    return browser && browser->view()->window() && !Screens::moving(*browser->view());
  });
}

// The backed-up camera roll in the backup folder: its first photo in the
// photo viewer, then back to the root folder.
void viewBackedUpPhoto(Screens& screens, const std::string& backupPath) {
  auto& ui = screens.ui();
  gStep = "backup folder";
  const std::string folder = backupPath.empty() || backupPath[0] != '/' ? backupPath : backupPath.substr(1);
  auto& browser = openRootFolder(screens, folder);
  std::optional<std::int64_t> row;
  const auto& files = browser.files();
  for (std::size_t i = 0; i < files.size() && !row; ++i)
    if (files[i] && files[i]->isImage() && files[i]->uploaded) row = static_cast<std::int64_t>(i);
  if (!row) throw ScreenFailure{"/" + shown(folder) + " lists no photo", ui.dump()};
  auto* navigation = browser.navigationController();
  ui.tapRow(*browser.tableView(), {0, *row});
  PXPhotoViewController* viewer = nullptr;
  screens.waitFor("the photo viewer of /" + shown(folder), [&] {
    viewer = dynamic_cast<PXPhotoViewController*>(navigation->topViewController());
    return viewer && viewer->view()->window() && !Screens::moving(*viewer->view());
  });
  show("photo viewer"_screen, ui.dump());
  goBack(screens, *viewer, "the browser of /" + shown(folder) + " after the viewer");
  goBack(screens, *screens.fileBrowser(), "the root folder's browser");
}

// The usage tracker's end of the run: once its dispatch is open and every
// call queued so far has reached the mini tracker, the application goes to
// the background, which makes the mini tracker upload what it holds.
std::string finishUsageTracking(double limit) {
  auto engine = QK::engine();
  if (!engine || !waitFor([&] { return engine->mIsRunning(); }, std::min(limit, 10.0)))
    return "usage tracker: not started (no app key)";
  auto proxy = QK::getExecProxy();
  auto queue = proxy ? proxy->mHshaQueue() : nullptr;
  if (!queue || !waitFor([&] { return queue->mDispatchSwitch(); }, limit))
    throw Failure{"the usage tracker's dispatch did not open: no answer to its trace configuration"};
  queue->mDispatchQueue()->sync([] {});
  auto cache = QKMCLogCacheManager::getInstance();
  const std::size_t held = cache->size();
  platform::Application::shared().setApplicationState(platform::ApplicationState::Background);
  waitFor([&] { return cache->size() == 0; }, std::min(limit, 15.0));
  const std::size_t left = cache->size();
  return "usage tracker: " + std::to_string(held - std::min(held, left)) + " of " + std::to_string(held) +
         " held lines uploaded on the way to the background" +
         (left ? ", " + std::to_string(left) + " kept for a later upload" : std::string());
}

// Runs the main loop and lets the workers finish what they run, until both
// are quiet at once or `limit` seconds passed; false then.
bool drain(double limit) {
  auto& loop = platform::MainLoop::shared();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
  while (std::chrono::steady_clock::now() < deadline) {
    loop.runUntilIdle();
    // A worker may wait for the main loop: look briefly, then pump again.
    if (platform::waitUntilWorkersIdle(0.05) && loop.runUntilIdle() == 0) return true;
  }
  return false;
}

// Brings the application to rest before the program returns, so that no
// worker still runs while the program's static objects (and the libraries'
// own) go, whether the run worked or ended early: the work already started
// ends (the usage tracker's start on the global queue among it), the
// application terminates as the phone's does (the download queue pauses,
// the data-collection library saves), the upload engine's queues stop, the
// usage tracker stops, and the workers finish what that started.
void shutDown(double limit) {
  const double wait = std::min(limit, 60.0);
  drain(wait);
  platform::Application::shared().terminate();
  if (gTransfers) gTransfers->uploadManager()->pauseQueue();
  drain(wait);
  if (auto engine = QK::engine(); engine && engine->mIsRunning()) engine->stop();
  if (!drain(wait)) std::fprintf(stderr, "plimbo_run: the workers did not come to rest in %.0f s\n", wait);
}

// The job itself, on the launched application; answers the exit status.
// Waits, at most `limit` seconds, for every upload task after `afterTaskId`
// to end; answers them.
std::vector<TaskRow> waitForTasks(Screens& screens, std::int64_t afterTaskId, const std::string& what) {
  std::vector<TaskRow> rows;
  screens.waitFor(what, [&] {
    rows = taskRows(afterTaskId);
    return std::all_of(rows.begin(), rows.end(), [](const TaskRow& t) {
      return t.state == QMUploadTaskStateCompleted || t.state == QMUploadTaskStateFailed ||
             t.state == QMUploadTaskStateCancelled;
    });
  });
  return rows;
}

// The bar button shown with `text`, as a person finds it.
platform::View& barButton(Screens& screens, const std::string& text) {
  auto& ui = screens.ui();
  for (auto* view : ui.find<platform::BarButtonItemView>())
    if (view->displayedText() == text && view->item() && ui.reachable(*view)) return *view;
  throw ScreenFailure{"no bar button \"" + text + "\"", ui.dump()};
}

// After the uploads: the first local file handed over once more, as another
// application opens it in this one (a copy in "Documents/Inbox", delivered
// as a file URL); the upload screen shows it and "上传" sends it into "/".
// The file storage already holds its content. A hand-over the screen cannot
// take shows its failure message; the run says so and goes on.
void uploadOpenedFile(Screens& screens, const LocalFile& file) {
  auto& ui = screens.ui();
  gStep = "opened file";
  platform::FileSystem& files = platform::fileSystem();
  const std::string inbox = platform::Paths::join(platform::Paths::documents(), "Inbox");
  const std::string copy = platform::Paths::join(inbox, file.path.filename().string());
  platform::OptionalError error;
  files.remove(copy);
  if (!files.makeFolder(inbox, &error) || !platform::copyFile(file.path.string(), copy, &error)) {
    say("the opened file " + shown(file.path.filename().string()) +
        " could not be handed over: " + error->localizedDescription());
    return;
  }
  const std::int64_t before = lastTaskId();
  auto& root = screens.root();
  const auto uploadScreen = [&]() -> QMFileUploadViewController* {
    auto* nav = dynamic_cast<platform::NavigationController*>(root.presentedViewController());
    return nav ? dynamic_cast<QMFileUploadViewController*>(nav->topViewController()) : nullptr;
  };
  platform::Application::shared().deliverURL(*platform::URL::fileURL(copy), "com.example.files", {}, [](bool) {});
  screens.waitFor("the upload of an opened file", [&] {
    auto* screen = uploadScreen();
    // A dismissal asked while the presentation still runs is ignored, as on
    // the phone: the run taps only once the screen has appeared.
    return screen && screen->view()->window() && !root.presentedViewController()->isBeingPresented() &&
           !Screens::moving(*root.presentedViewController()->view());
  });
  show("upload of an opened file"_screen, ui.dump());
  ui.tap(barButton(screens, "上传"));
  screens.waitFor("the upload screen closed", [&] { return root.presentedViewController() == nullptr; });
  const auto rows = taskRows(before);
  if (rows.empty()) {
    show("upload of an opened file refused"_screen, ui.dump());
    say("the opened file " + shown(file.path.filename().string()) + " was not taken: " + kQMFileUploadFailedText);
    return;
  }
  const auto ended = waitForTasks(screens, before, "the upload of the opened file");
  for (const auto& t : ended) {
    if (t.state != QMUploadTaskStateCompleted) throw Failure{"the opened file " + shown(t.fileName) + " was not uploaded"};
    say("the opened file " + shown(file.path.filename().string()) + " arrived in " + shown(t.folder) + " as " +
        shown(t.fileName));
  }
}

// With a camera roll: the browser's "more", "上传", "上传照片", the photo
// picker (its albums, then the camera roll's grid), the newest photo ticked
// and "上传" into the browser's folder (`folder`, "" for the root); the run
// prints the overlay's answer and waits for the upload.
void pickNewestPhoto(Screens& screens, const std::string& folder) {
  auto& ui = screens.ui();
  gStep = "photo picker";
  auto* browser = folder.empty() ? screens.fileBrowser() : &openRootFolder(screens, folder);
  if (!browser) throw ScreenFailure{"the photo picker finds no file browser", ui.dump()};
  auto* navigation = browser->navigationController();
  platform::View* more = nullptr;
  for (auto* view : ui.find<platform::BarButtonItemView>())
    if (view->item() && view->item()->imageName() == "icon_navbar_more" && ui.reachable(*view)) more = view;
  if (!more) throw ScreenFailure{"the file browser shows no \"more\" button", ui.dump()};
  ui.tap(*more);
  screens.waitFor("the operation overlay", [&] {
    return browser->operationView() && browser->operationView()->superview() && !Screens::moving(*browser->view());
  });
  ui.tap(browser->operationView()->uploadButton());
  screens.waitFor("the upload choice", [&] { return screens.alertShows(); });
  ui.tapAlertButton("上传照片");
  LumoImagePickerController* picker = nullptr;
  LumoAlbumPickerController* albums = nullptr;
  screens.waitFor("the photo picker's albums", [&] {
    picker = dynamic_cast<LumoImagePickerController*>(navigation->presentedViewController());
    albums = picker && !picker->viewControllers().empty()
                 ? dynamic_cast<LumoAlbumPickerController*>(picker->viewControllers().front().get())
                 : nullptr;
    return albums && albums->view()->window() && !picker->isBeingPresented() && !Screens::moving(*picker->view()) &&
           albums->tableView().numberOfRowsInSection(0) > 0;
  });
  show("photo picker"_screen, ui.dump());
  ui.tapRow(albums->tableView(), {0, 0});
  LumoAssetTablePicker* grid = nullptr;
  screens.waitFor("the photo picker's grid", [&] {
    grid = dynamic_cast<LumoAssetTablePicker*>(picker->topViewController());
    return grid && grid->view()->window() && !Screens::moving(*grid->view()) && !grid->lumoAssets().empty() &&
           grid->lumoAssets().back();
  });
  ui.tap(*grid->lumoAssets().back());
  show("photo picker"_screen, ui.dump());
  const std::int64_t before = lastTaskId();
  ui.tap(barButton(screens, kLumoUploadTitle));
  std::string answer;
  screens.waitFor("the picker's answer", [&] {
    if (navigation->presentedViewController()) return false;
    const std::string dump = ui.dump();
    for (const char* text : {kQMFolderUploadAddedText, kQMFolderUploadKnownText})
      if (dump.find(text) != std::string::npos) answer = text;
    return !answer.empty();
  });
  say("photo picker: " + answer);
  // The answer lies over the screen until it goes by itself.
  screens.waitFor("the picker's answer gone", [&] { return ui.dump().find(answer) == std::string::npos; });
  for (const auto& t : waitForTasks(screens, before, "the upload of the picked photo"))
    say("the picked photo " + shown(t.fileName) + (t.state == QMUploadTaskStateCompleted ? " arrived in " : " failed in ") +
        shown(t.folder));
  if (!folder.empty()) goBack(screens, *browser, "the root folder's browser after the picker");
}

// --- The print road ---

// The settings' row of the photo backup settings.
constexpr const char* kQMPhotoBackupRowTitle = "照片自动备份";


// Automatic backup switched off as a person does, so that the photo the
// camera takes next stays on the phone: the side menu's settings button, the
// row "照片自动备份", its switch (tag 1000) when it is on ("screen: photo
// backup settings"), back, and the settings closed with their cancel button.
void turnAutoBackupOff(Screens& screens) {
  auto& ui = screens.ui();
  gStep = "photo backup settings";
  auto& settings = openSettingsFromMenu(screens);
  auto* row = rowWithTitle(screens, kQMPhotoBackupRowTitle);
  if (!row) throw ScreenFailure{"the settings show no row \"" + std::string(kQMPhotoBackupRowTitle) + "\"", ui.dump()};
  ui.tap(*row);
  QMSetPhotoUploadViewController* backup = nullptr;
  screens.waitFor("the photo backup settings", [&] {
    backup = settingsTop<QMSetPhotoUploadViewController>(screens);
    return backup && rests(*backup) && backup->tableView();
  });
  platform::Switch* automatic = nullptr;
  for (auto* s : ui.find<platform::Switch>())
    if (s->tag() == kQMAutoBackupSwitchTag && ui.reachable(*s)) automatic = s;
  if (!automatic) throw ScreenFailure{"the photo backup settings show no automatic backup switch", ui.dump()};
  if (automatic->isOn()) {
    ui.tap(*automatic);
    screens.waitFor("automatic backup switched off", [&] { return !QMConfig::sharedInstance().autoBackupEnable(); });
    ui.settle();
    show("photo backup settings"_screen, ui.dump());
    say("automatic backup switched off");
  } else {
    show("photo backup settings"_screen, ui.dump());
    say("automatic backup is off already");
  }
  backTo(screens, *backup, settings, "the settings after the photo backup settings");
  auto* cancel = barItemView(screens, settings.navigationItem().leftBarButtonItem());
  if (!cancel) throw ScreenFailure{"the settings show no cancel button", ui.dump()};
  ui.tap(*cancel);
  screens.waitFor("the settings closed", [&] { return !screens.root().presentedViewController(); });
}

// The phone's camera takes a photo: the JPEG of --new-photo written into the
// camera roll, as the camera application writes one. Answers its asset URL.
std::string takeNewPhoto(const std::string& file, double limit) {
  gStep = "new photo";
  std::ifstream in(file, std::ios::binary);
  platform::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) throw Failure{"--new-photo " + shown(file) + " holds nothing to write into the camera roll"};
  struct Outcome {
    bool ended = false;
    std::string url;
    platform::OptionalError error;
  };
  auto outcome = std::make_shared<Outcome>();
  auto library = platform::ALAssetsLibrary::create();
  library->writeImageDataToSavedPhotosAlbum(std::move(bytes), platform::Value(),
                                            [outcome](std::string url, platform::OptionalError error) {
                                              outcome->ended = true;
                                              outcome->url = std::move(url);
                                              outcome->error = std::move(error);
                                            });
  if (!waitFor([&] { return outcome->ended; }, limit))
    throw Failure{"the camera roll did not take the new photo in time"};
  if (outcome->error || outcome->url.empty())
    throw Failure{"the camera roll refused the new photo: " +
                  (outcome->error ? shown(outcome->error->localizedDescription()) : std::string("no asset"))};
  say("the camera took a new photo: " + shown(std::filesystem::path(file).filename().string()) +
      " is in the camera roll");
  return outcome->url;
}

// The reachable square of the timeline whose photo `wanted` takes, the
// top-most one; the list is dragged up a screen at a time until one shows.
PXPhotoSquareCell* photoSquare(Screens& screens, PXMomentsViewController& timeline,
                               const std::function<bool(const PXPhoto&)>& wanted) {
  auto& ui = screens.ui();
  auto list = timeline.momentCollectionView();
  for (int turn = 0; turn < 12; ++turn) {
    PXPhotoSquareCell* found = nullptr;
    double top = 0;
    for (auto* cell : ui.find<PXPhotoSquareCell>()) {
      if (!cell->photo() || !wanted(*cell->photo()) || !ui.reachable(*cell)) continue;
      const double y = cell->convertRectToView(cell->bounds(), nullptr).origin.y;
      if (!found || y < top) found = cell, top = y;
    }
    if (found || !list) return found;
    const platform::Point before = list->contentOffset();
    ui.drag(*list, {0, -300});
    ui.settle();
    if (list->contentOffset().y == before.y) return nullptr;
  }
  return nullptr;
}

bool isStored(const PXPhoto& photo) { return photo.remoteID.get().has_value() && !photo.remoteID.get()->empty(); }

// Whether the timeline's photo is the camera's new photo (asset `newURL`):
// that asset itself, or, when the photo service held its content already
// (an earlier run printed the same picture), the stored photo of the same
// fast hash, which the scan registered for that asset.
bool isNewPhoto(const PXPhoto& photo, const std::string& newURL) {
  if (photo.assetURL && *photo.assetURL == newURL) return true;
  if (!photo.fastHash) return false;
  return PXAssetCacheManager::sharedInstance().assetURLForFastHash(*photo.fastHash) == newURL;
}

// The timeline's multi-selection: a long press on the new photo starts it
// (the photo tapped too when the press left it out), then one backed-up
// photo tapped. Answers the number of photos selected (2).
std::size_t selectNewAndStoredPhoto(Screens& screens, PXMomentsViewController& timeline, const std::string& newURL) {
  auto& ui = screens.ui();
  gStep = "print selection";
  const auto isNew = [&](const PXPhoto& p) { return isNewPhoto(p, newURL); };
  auto list = timeline.momentCollectionView();
  if (!list) throw ScreenFailure{"the timeline shows no list", ui.dump()};
  // A hold on a list that still moves ends as a tap: the list rests first.
  screens.waitFor("the timeline at rest", [&] {
    return !list->isDragging() && !list->isDecelerating() && !Screens::moving(*timeline.view());
  });
  auto* fresh = photoSquare(screens, timeline, isNew);
  if (!fresh) throw ScreenFailure{"the timeline shows no square of the new photo", ui.dump()};
  ui.longPress(*fresh, 2 * platform::kLongPressMinimumDuration);
  screens.waitFor("the selection mode", [&] {
    auto bar = timeline.editNavigationBar();
    auto tools = timeline.toolbar();
    return timeline.isSelectingMode() && bar && tools && !Screens::moving(*bar) && !Screens::moving(*tools);
  });
  const auto selected = [&](const std::function<bool(const PXPhoto&)>& which) {
    for (const auto& p : timeline.dataProvider()->selectedPhotos())
      if (p && which(*p)) return true;
    return false;
  };
  if (!selected(isNew)) {
    fresh = photoSquare(screens, timeline, isNew);
    if (!fresh) throw ScreenFailure{"the new photo's square went from the timeline", ui.dump()};
    ui.tap(*fresh);
    screens.waitFor("the new photo selected", [&] { return selected(isNew); });
  }
  auto* stored = photoSquare(screens, timeline, [&](const PXPhoto& p) { return isStored(p) && !isNew(p); });
  if (!stored) throw ScreenFailure{"the timeline shows no backed-up photo to print", ui.dump()};
  ui.tap(*stored);
  screens.waitFor("the new and a backed-up photo selected", [&] {
    return selected(isNew) && timeline.dataProvider()->selectedPhotosCount() == 2 &&
           timeline.toolbar() && timeline.toolbar()->enabled();
  });
  ui.settle();
  return timeline.dataProvider()->selectedPhotosCount();
}

// A text of the print kit, from its localisation table.
std::string kitText(const char* key) { return GLWUIUtils::text(key); }

// The reachable button that shows `title`, when one does.
platform::View* buttonWithTitle(Screens& screens, const std::string& title) {
  auto& ui = screens.ui();
  platform::View* found = nullptr;
  for (auto* view : ui.withText(title)) {
    platform::View* button = view;
    while (button && !dynamic_cast<platform::Button*>(button)) button = button->superview();
    if (button && ui.reachable(*button)) found = button;
  }
  return found;
}

// A text field emptied and typed into, as a person does.
void typeInto(platform::AppDriver& ui, platform::TextField& field, const std::string& text) {
  if (!field.isFirstResponder()) ui.tap(field);
  if (const auto n = platform::utf16Length(field.text()); n > 0) {
    ui.select({0, n});
    ui.backspace();
  }
  ui.type(text);
}

// Whether the checkout rests priced: its product price shown, no spinner,
// nothing presented over it.
bool checkoutPriced(GLWOrderSummaryViewController& checkout) {
  return checkout.photoPriceLabel && checkout.photoPriceLabel->text() != "--" &&
         !checkout.view()->viewWithTag(kGLWSpinnerIndicatorTag) && !checkout.presentedViewController() &&
         rests(checkout);
}

// A recipient's name as the checkout shows it: first and last name.
std::string recipientName(const GLWAddressBook& recipient) {
  std::string name = recipient.firstName.value_or("");
  if (const auto last = recipient.lastName.value_or(""); !last.empty()) name += (name.empty() ? "" : " ") + last;
  return name;
}

// The checkout's sign-in: "Have account?please login", the print account
// typed into the kit's sign-in screen ("screen: print sign-in") and sent;
// then the checkout shows the account's recipient and prices. A refused
// sign-in (its inline error, or an alert) ends the step with the dump.
void signInToPrintKit(Screens& screens, GLWOrderSummaryViewController& checkout, const std::string& email,
                      const std::string& password) {
  auto& ui = screens.ui();
  auto& kit = GLWWidgetController::sharedController();
  gStep = "print sign-in";
  auto* signIn = buttonWithTitle(screens, kitText("Have account?please login"));
  if (!signIn)
    throw ScreenFailure{"the checkout shows no \"" + kitText("Have account?please login") + "\" button", ui.dump()};
  ui.tap(*signIn);
  std::shared_ptr<GLWLoginController> login;
  screens.waitFor("the print sign-in", [&] {
    auto* nav = dynamic_cast<platform::NavigationController*>(checkout.presentedViewController());
    login = nav && !nav->viewControllers().empty()
                ? std::dynamic_pointer_cast<GLWLoginController>(nav->viewControllers().back())
                : nullptr;
    return (login && rests(*login) && login->userNameField && login->signInButton) || screens.alertShows();
  });
  if (screens.alertShows()) throw ScreenFailure{"an alert came in place of the print sign-in", ui.dump()};
  typeInto(ui, *login->userNameField, email);
  typeInto(ui, *login->passwordField, password);
  ui.settle();
  show("print sign-in"_screen, ui.dump());
  ui.tap(*login->signInButton);
  const auto inlineError = [&] {
    for (const auto& label : {login->userNameError, login->passwordError})
      if (label && !label->text().empty() && !label->isHidden() && label->window()) return true;
    return false;
  };
  screens.waitFor("the checkout signed in and priced", [&] {
    return screens.alertShows() || inlineError() || (checkoutPriced(checkout) && kit.orderAddress());
  });
  // What was shown: the sign-in's inline error or alert while its screen
  // shows; once it has gone, an alert of the checkout (its prices).
  if (inlineError()) {
    ui.settle();
    std::string why;
    for (const auto& label : {login->userNameError, login->passwordError})
      if (label && !label->text().empty() && !label->isHidden() && label->window())
        why += (why.empty() ? "" : "; ") + shown(label->text());
    throw ScreenFailure{"the print sign-in was refused: " + why, ui.dump()};
  }
  if (auto alert = platform::ModalRegistry::front()) {
    ui.settle();
    const std::string what = shown(alert->modalTitle()) + (alert->modalTitle().empty() ? "" : ": ") +
                             shown(alert->modalMessage());
    if (login->view()->window()) throw ScreenFailure{"the print sign-in was refused: " + what, ui.dump()};
    throw ScreenFailure{"an alert came after the print sign-in: " + what, ui.dump()};
  }
  const auto& address = kit.orderAddress();
  say("signed in to the print account " + shown(email) + "; the checkout shows the recipient " +
      shown(recipientName(*address)) + " and the order total " +
      shown(checkout.orderTotalLabel->text()));
}

// A bar item's button of the kit: its own custom view (the kit's close and
// back buttons), or the bar's view of the item.
platform::View* kitBarButton(Screens& screens, const std::shared_ptr<platform::BarButtonItem>& item) {
  if (auto* view = barItemView(screens, item)) return view;
  if (item && item->customView() && item->customView()->window()) return item->customView().get();
  return nullptr;
}

// The recipient the road adds to the print account's address book.
struct RunRecipient {
  const char* name;
  const char* street;
  const char* postalCode;
  const char* mobile;
};
constexpr RunRecipient kRunRecipient{"李四", "文一西路 969 号", "310000", "13900139000"};

// The kit's screen on top of its stack, as type T, once it rests.
template <typename T>
T* kitTop() {
  auto* top = dynamic_cast<T*>(GLWWidgetController::sharedController().getTopViewController());
  return top && rests(*top) ? top : nullptr;
}

// A field of a form brought into view (its scroll view scrolled when the
// keyboard or the bottom hides it) and tapped.
void tapFormField(Screens& screens, platform::ScrollView* scroll, platform::View& field) {
  auto& ui = screens.ui();
  if (!ui.reachable(field) && scroll) {
    const platform::Rect at = field.convertRectToView(field.bounds(), scroll);
    ui.scrollTo(*scroll, {0, std::max(0.0, at.origin.y - 80)});
    ui.settle();
  }
  ui.tap(field);
  ui.settle();
}

// A wheel of the edit screen's picker sheet: the field tapped, the wheel
// spun to `row`, the sheet's Done.
void pickOnSheet(Screens& screens, GLWKitContactEditController& edit, platform::TextField& field, long row) {
  auto& ui = screens.ui();
  tapFormField(screens, edit.scrollView.get(), field);
  screens.waitFor("the picker sheet", [&] { return screens.alertShows() && edit.picker(); });
  ui.spin(*edit.picker(), 0, row);
  const auto front = platform::ModalRegistry::front();
  const auto buttons = front ? front->modalButtons() : std::vector<std::string>{};
  const std::string done = std::find(buttons.begin(), buttons.end(), kitText("Done")) != buttons.end()
                               ? kitText("Done")
                               : std::string("Done");
  ui.tapAlertButton(done);
  screens.waitFor("the picker sheet closed", [&] { return !screens.alertShows(); });
}

// The row of the contact list that shows `name`, when one does.
std::optional<platform::IndexPath> contactRow(platform::TableView& table, const std::string& name) {
  for (std::int64_t section = 0; section < table.numberOfSections(); ++section)
    for (std::int64_t row = 0; row < table.numberOfRowsInSection(section); ++row)
      if (auto* cell = dynamic_cast<GLWKitContactListCell*>(table.cellForRowAtIndexPath({section, row}));
          cell && cell->cellLabel && cell->cellLabel->text().find(name) != std::string::npos)
        return platform::IndexPath{section, row};
  return std::nullopt;
}

// Select Address, as a person picks a recipient: the address row, "Select
// Address" ("screen: contact list"); the run's recipient picked from the
// list when the account holds it (a later run), else "ADD SHIPPING
// ADDRESS" ("screen: contact edit"), the recipient typed (province and city
// spun on the picker sheet) and Done, which saves it to the account's
// address book (the service's CONTACT_ALREADY_EXISTS counting as saved) and
// makes it the order's address; picked on the list when the screen goes
// back there. A recipient the edit screen refuses ends the step with its
// alert in the dump.
void selectRecipient(Screens& screens, GLWOrderSummaryViewController& checkout) {
  auto& ui = screens.ui();
  auto& kit = GLWWidgetController::sharedController();
  gStep = "select address";
  const std::string wanted = kRunRecipient.name;
  const auto chosen = [&] {
    const auto& address = kit.orderAddress();
    return address && recipientName(*address) == wanted && checkoutPriced(checkout) &&
           kit.getTopViewController() == &checkout;
  };
  const auto& row = *checkout.addressButton;
  // The row's lower part: its top lies under the navigation bar.
  ui.tap(row, {row.frame().size.width / 2, row.frame().size.height - 10});
  screens.waitFor("the address row's sheet", [&] { return screens.alertShows(); });
  ui.tapAlertButton(kitText("Select Address"));
  GLWKitContactListController* list = nullptr;
  screens.waitFor("the contact list", [&] {
    list = kitTop<GLWKitContactListController>();
    return (list && list->sfContactListTableView && list->addContactButton) || screens.alertShows();
  });
  if (screens.alertShows()) throw ScreenFailure{"an alert came in place of the contact list", ui.dump()};
  ui.settle();
  show("contact list"_screen, ui.dump());
  // The recipient under "recently used", else among all contacts.
  const auto pickFromList = [&](GLWKitContactListController& shown) -> bool {
    platform::TableView* table = nullptr;
    std::optional<platform::IndexPath> at;
    for (auto* candidate : {shown.recentContactsTableView.get(), shown.sfContactListTableView.get()}) {
      if (candidate && !at && (at = contactRow(*candidate, wanted))) table = candidate;
    }
    if (!at) return false;
    ui.tapRow(*table, *at);
    screens.waitFor("the checkout with the recipient picked", [&] { return chosen() || screens.alertShows(); });
    if (screens.alertShows()) throw ScreenFailure{"an alert came after the recipient was picked", ui.dump()};
    return true;
  };
  if (pickFromList(*list)) {
    say("the contact list holds the recipient " + shown(wanted) + " saved by an earlier run; picked it");
    return;
  }

  gStep = "contact edit";
  if (!ui.reachable(*list->addContactButton))
    throw ScreenFailure{"the contact list shows no \"" + kitText("ADD SHIPPING ADDRESS") + "\" button", ui.dump()};
  ui.tap(*list->addContactButton);
  GLWKitContactEditController* edit = nullptr;
  screens.waitFor("the contact edit screen", [&] {
    edit = kitTop<GLWKitContactEditController>();
    return (edit && edit->state && edit->city && edit->doneButton) || screens.alertShows();
  });
  if (screens.alertShows()) throw ScreenFailure{"an alert came in place of the contact edit screen", ui.dump()};
  pickOnSheet(screens, *edit, *edit->state, 1);
  pickOnSheet(screens, *edit, *edit->city, 0);
  for (const auto& [field, text] : {std::pair{edit->firstName.get(), kRunRecipient.name},
                                    std::pair{edit->street1.get(), kRunRecipient.street},
                                    std::pair{edit->zipCode.get(), kRunRecipient.postalCode},
                                    std::pair{edit->teleNumber.get(), kRunRecipient.mobile}}) {
    if (!field) throw ScreenFailure{"the contact edit screen lacks a field", ui.dump()};
    tapFormField(screens, edit->scrollView.get(), *field);
    typeInto(ui, *field, text);
  }
  ui.settle();
  show("contact edit"_screen, ui.dump());
  // The navigation bar's Done.
  platform::View* done = kitBarButton(screens, edit->navigationItem().rightBarButtonItem());
  if (!done) throw ScreenFailure{"the contact edit screen shows no Done button", ui.dump()};
  ui.tap(*done);
  screens.waitFor("the recipient saved", [&] {
    return screens.alertShows() || chosen() || kitTop<GLWKitContactListController>() != nullptr;
  });
  if (screens.alertShows()) {
    ui.settle();
    throw ScreenFailure{"the contact edit screen refused the recipient", ui.dump()};
  }
  say("the recipient " + shown(wanted) + " saved to the print account's address book");
  if (!chosen()) {
    auto* back = kitTop<GLWKitContactListController>();
    if (!back || !pickFromList(*back))
      throw ScreenFailure{"the contact list does not show the saved recipient " + shown(wanted), ui.dump()};
  }
}

// The quantity set through the product row's sheet: the row tapped, the
// wheel spun to `quantity`, Done; then the checkout priced again.
void setQuantity(Screens& screens, GLWOrderSummaryViewController& checkout, int quantity) {
  auto& ui = screens.ui();
  auto& kit = GLWWidgetController::sharedController();
  gStep = "quantity";
  if (!checkout.photoValueButton || !ui.reachable(*checkout.photoValueButton))
    throw ScreenFailure{"the checkout shows no product row", ui.dump()};
  ui.tap(*checkout.photoValueButton);
  std::shared_ptr<platform::StringPickerSheet> sheet;
  screens.waitFor("the quantity sheet", [&] {
    sheet = std::dynamic_pointer_cast<platform::StringPickerSheet>(platform::ModalRegistry::front());
    return sheet != nullptr || (screens.alertShows() && !sheet);
  });
  if (!sheet) throw ScreenFailure{"an alert came in place of the quantity sheet", ui.dump()};
  ui.spin(*sheet->pickerView(), 0, quantity - 1);
  // The sheet's confirm is its last button.
  const auto buttons = sheet->modalButtons();
  if (buttons.size() < 2) throw ScreenFailure{"the quantity sheet shows no confirm button", ui.dump()};
  ui.tapAlertButton(buttons.back());
  screens.waitFor("the checkout priced again", [&] {
    return screens.alertShows() || (kit.quantity() == quantity && checkoutPriced(checkout) &&
                                    checkout.quantityLabel->text().find(std::to_string(quantity)) != std::string::npos);
  });
  if (screens.alertShows()) throw ScreenFailure{"an alert came after the quantity was set", ui.dump()};
  say("the quantity set to " + std::to_string(quantity) + " on the product row's sheet");
}

// The payment row's sheet, `label` chosen on it; the checkout then rests
// priced with that method.
void choosePayment(Screens& screens, GLWOrderSummaryViewController& checkout, const std::string& label) {
  auto& ui = screens.ui();
  gStep = "payment method";
  if (!checkout.payMethodButton || !ui.reachable(*checkout.payMethodButton))
    throw ScreenFailure{"the checkout shows no payment row", ui.dump()};
  ui.tap(*checkout.payMethodButton);
  screens.waitFor("the payment sheet", [] {
    return std::dynamic_pointer_cast<platform::ActionSheet>(platform::ModalRegistry::front()) != nullptr;
  });
  ui.tapAlertButton(label);
  screens.waitFor("the payment method chosen", [&] {
    return !screens.alertShows() && checkout.payMethodLabel && checkout.payMethodLabel->text() == label &&
           checkoutPriced(checkout);
  });
}

// The payment page the payment client shows over the application.
platform::WebViewScreen* paymentPage(Screens& screens) {
  for (auto* vc = screens.root().presentedViewController(); vc; vc = vc->presentedViewController())
    if (auto* stack = dynamic_cast<platform::NavigationController*>(vc))
      if (auto* web = dynamic_cast<platform::WebViewScreen*>(stack->topViewController())) return web;
  return nullptr;
}

double wallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// What the local service's request log says of the span [from, to] (wall
// clock): the print road's requests answered within it (the print service's
// open API under "/services/", the payment page under "/pay") and how long
// the service was busy answering at least one of them. Nothing without a
// readable log.
struct ServiceTime {
  std::size_t requests = 0;
  double busySeconds = 0;
};
std::optional<ServiceTime> serviceTimeBetween(const std::string& log, double from, double to) {
  std::ifstream in(log);
  if (log.empty() || !in) return std::nullopt;
  std::vector<std::pair<double, double>> spans;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    double at = 0, seconds = 0;
    int status = 0;
    std::string method, path;
    if (!(fields >> at >> seconds >> status >> method >> path)) continue;
    if (!path.starts_with("/services/") && !path.starts_with("/pay")) continue;
    if (at >= from && at + seconds <= to) spans.emplace_back(at, at + seconds);
  }
  std::sort(spans.begin(), spans.end());
  ServiceTime time{spans.size(), 0};
  double start = 0, end = -1;
  for (const auto& [a, b] : spans) {
    if (a > end) {
      if (end > start) time.busySeconds += end - start;
      start = a;
      end = b;
    } else {
      end = std::max(end, b);
    }
  }
  if (end > start) time.busySeconds += end - start;
  return time;
}

// An order the print road placed and paid.
struct PlacedOrder {
  std::string number;  // as the status bar and the order history show it
  std::string amount;  // the payment's amount, "%.2f"
  std::size_t prints = 0, photos = 0, uploaded = 0;
  double wallSeconds = 0;  // from PLACE ORDER to the confirmed order
  std::optional<ServiceTime> service;
};

// PLACE ORDER and the payment, as a person pays: the success screen while
// the images upload ("screen: order success"), the payment page ("screen:
// payment page"), its link "付款" (or "取消" with --payment-answer cancel)
// tapped; then the application reopened by the payment's return and the
// order confirmed ("screen: order success (done)", with the status bar's
// message). The order error screen in place of the confirmation ends the
// step with its dump ("screen: order error").
PlacedOrder placeAndPay(Screens& screens, GLWOrderSummaryViewController& checkout, const Options& options) {
  auto& ui = screens.ui();
  auto& kit = GLWWidgetController::sharedController();
  gStep = "place order";
  auto* place = buttonWithTitle(screens, kitText("PLACE ORDER"));
  if (!place) throw ScreenFailure{"the checkout shows no \"" + kitText("PLACE ORDER") + "\" button", ui.dump()};
  const auto errorScreen = [] { return kitTop<GLWOrderErrorController>(); };
  const auto orderError = [&](const std::string& why) {
    ui.settle();
    show("order error"_screen, ui.dump());
    return ScreenFailure{why, ui.dump()};
  };
  // The success screen shows while the images upload, then gives way to the
  // payment page: what it showed is taken as the upload reports its
  // progress, the last sight of it kept.
  std::string successDump;
  const auto seeSuccess = [&] {
    auto* success = dynamic_cast<GLWOrderSuccessViewController*>(kit.getTopViewController());
    if (success && success->progressLabel && success->view()->window()) successDump = ui.dump();
  };
  const auto progress = platform::NotificationCenter::defaultCenter().addObserver(
      kGLWOrderProcessingNotification, nullptr, nullptr, [&](const platform::Notification&) { seeSuccess(); });
  const double placedAt = wallClock();
  const auto began = std::chrono::steady_clock::now();
  ui.tap(*place);
  screens.waitFor("the order success screen", [&] {
    seeSuccess();
    return !successDump.empty() || paymentPage(screens) || errorScreen() || screens.alertShows();
  });
  if (errorScreen()) throw orderError("the order error screen came in place of the order");
  if (screens.alertShows()) throw ScreenFailure{"an alert came in place of the order success screen", ui.dump()};
  auto wrapper = kit.processingImageUploadWrappers().empty() ? nullptr : kit.processingImageUploadWrappers().back();
  if (!wrapper || !wrapper->serverOrder() || !wrapper->serverOrder()->orderId)
    throw ScreenFailure{"the success screen shows an order the kit does not hold", ui.dump()};
  PlacedOrder order;
  order.number = wrapper->orderNumber();
  char amount[32];
  std::snprintf(amount, sizeof amount, "%.2f", wrapper->serverOrder()->total.doubleValue());
  order.amount = amount;

  gStep = "payment page";
  platform::WebViewScreen* page = nullptr;
  screens.waitFor("the payment page", [&] {
    page = paymentPage(screens);
    if (!page) seeSuccess();
    return (page && rests(*page) && page->webView().page() && !page->webView().isLoading()) || errorScreen() ||
           screens.alertShows();
  });
  if (successDump.empty()) throw ScreenFailure{"the payment page came without the order success screen", ui.dump()};
  show("order success"_screen, successDump);
  say("the order " + shown(order.number) + " is placed; its images uploaded");
  if (errorScreen()) throw orderError("the order error screen came in place of the payment page");
  if (screens.alertShows()) throw ScreenFailure{"an alert came in place of the payment page", ui.dump()};
  ui.settle();
  show("payment page"_screen, ui.dump());
  const std::string answer = options.paymentAnswer == "cancel" ? "取消" : "付款";
  const auto href = page->webView().page()->linkHref(answer);
  if (!href) throw ScreenFailure{"the payment page shows no link \"" + answer + "\"", ui.dump()};
  platform::tapWebLink(ui, page->webView(), *href);
  say("tapped \"" + answer + "\" on the payment page");

  gStep = "order confirmed";
  const std::string done = "冲印订单" + order.number + "下单成功";
  // Confirmed as the success screen says so (its closing animation runs on).
  const auto finished = [&] {
    auto* success = dynamic_cast<GLWOrderSuccessViewController*>(kit.getTopViewController());
    return success && !paymentPage(screens) && success->progressLabel &&
           success->progressLabel->text() == kitText("Your order has been finished.");
  };
  screens.waitFor("the confirmed order", [&] { return finished() || errorScreen() || screens.alertShows(); });
  order.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double confirmedAt = wallClock();
  if (errorScreen())
    throw orderError(options.paymentAnswer == "cancel" ? "the payment was cancelled: the order failed"
                                                       : "the order error screen came in place of the confirmation");
  if (screens.alertShows()) throw ScreenFailure{"an alert came in place of the confirmed order", ui.dump()};
  // The status bar says so once the message before it has had its time.
  screens.waitFor("the status bar's message of the order", [&] {
    return (platform::StatusBarMessage::shared().text() == done && kitTop<GLWOrderSuccessViewController>()) ||
           screens.alertShows();
  });
  if (screens.alertShows()) throw ScreenFailure{"an alert came in place of the status bar's message", ui.dump()};
  ui.settle();
  show("order success (done)"_screen, ui.dump());
  order.service = serviceTimeBetween(options.serviceLog, placedAt, confirmedAt);
  return order;
}

// The success screen's "Close widget": the kit and the print screen gone,
// the print list empty (no floating button).
void closeKitAfterOrder(Screens& screens) {
  auto& ui = screens.ui();
  gStep = "close widget";
  auto* close = buttonWithTitle(screens, kitText("Close widget"));
  if (!close) throw ScreenFailure{"the success screen shows no \"" + kitText("Close widget") + "\" button", ui.dump()};
  ui.tap(*close);
  screens.waitFor("the kit and the print screen closed", [&] {
    return !screens.root().presentedViewController() && !GLWWidgetController::sharedController().navigationController();
  });
  ui.settle();
  auto& prints = PXPrintPhotoService::sharedInstance();
  const auto& button = prints.btnPresentPrintController();
  if (!prints.photoIDsToPrint().empty() || (button && button->window() && !button->isHidden()))
    throw ScreenFailure{"the print list still holds " + std::to_string(prints.photoIDsToPrint().size()) +
                            " photos after the order",
                        ui.dump()};
  say("the kit and the print screen closed; the print list is empty");
}

// The print kit signs a request to the print service with a wait of up to
// 60 s that holds the main loop (print/Networking/GLWOAuth2.h): a step that
// may sign one (from the kit's start on the print list's print button to
// the order history) waits that long and a margin, whatever --time-limit
// says; the run says so when that is longer.
class PrintStepLimit {
 public:
  explicit PrintStepLimit(Screens& screens, bool announce = false) : screens_(screens), given_(screens.limit()) {
    const double longer = std::max(given_, kGLWSynchronousSigningLimit + kPrintSigningMargin);
    if (announce && longer > given_) {
      char line[256];
      std::snprintf(line, sizeof line,
                    "the print kit's steps may wait %.0f s, not --time-limit's %g s: the kit's signing of a "
                    "request may wait %.0f s",
                    longer, given_, kGLWSynchronousSigningLimit);
      say(line);
    }
    screens_.setLimit(longer);
  }
  ~PrintStepLimit() { screens_.setLimit(given_); }
  PrintStepLimit(const PrintStepLimit&) = delete;
  PrintStepLimit& operator=(const PrintStepLimit&) = delete;

 private:
  Screens& screens_;
  const double given_;
};

// The print road as far as the priced checkout: automatic backup off, a new
// photo taken, the timeline from the side menu ("screen: moments
// timeline"), the new photo and a backed-up one selected and printed
// ("screen: print list"), print tapped, the upload of the new photo followed
// in the progress view ("screen: print upload") and the kit's checkout once
// its start-up has fetched what it shows ("screen: checkout"); the print
// account's sign-in, the run's recipient chosen (added or picked) and the
// quantity set to 2 and online payment chosen ("screen: checkout
// (priced)"); the order placed and paid, and the kit closed from its
// success screen. An alert in place of the checkout (the upload's failure,
// the checkout's start-up alert), a refused sign-in or recipient, the
// order error screen end the step with the dump.
PlacedOrder walkPrintRoad(Screens& screens, const Options& options) {
  auto& ui = screens.ui();
  turnAutoBackupOff(screens);
  const std::string newURL = takeNewPhoto(options.newPhoto, options.timeLimit);

  auto* timeline = showMomentsTimeline(screens);
  if (!timeline) throw ScreenFailure{"the side menu's photo row shows no timeline", ui.dump()};
  gStep = "moments timeline";
  const auto newPhotoShows = [&] {
    auto cache = timeline->dataProvider()->momentCache();
    if (!cache) return false;
    for (const auto& p : cache->allPhotos())
      if (p && isNewPhoto(*p, newURL)) return true;
    return false;
  };
  if (!newPhotoShows()) {
    // The timeline shows what its last sync found: a pull from its top runs
    // the sync again, whose scan finds the new photo.
    auto list = timeline->momentCollectionView();
    if (!list) throw ScreenFailure{"the timeline shows no list to pull", ui.dump()};
    const double restingTop = list->contentInset().top;
    std::vector<platform::PanSample> pull;
    for (int i = 1; i <= 14; ++i) pull.push_back({{0, 10.0 * i}, 1.0 / 60});
    const platform::Rect shown = list->bounds();
    ui.pan(*list, pull, platform::Point{shown.midX(), shown.minY() + shown.height() / 3});
    screens.waitFor("the timeline pulled down to refresh", [&] {
      auto sync = QMMomentSyncManager::sharedInstance();
      return (newPhotoShows() && !(sync && sync->currentSyncOperation()) && !list->isDragging() &&
              !list->isDecelerating() && list->contentInset().top == restingTop && !Screens::moving(*list)) ||
             screens.alertShows();
    });
    if (answerAlert(screens, "moments timeline with an alert"_screen)) say("the pull on the timeline ended in an alert");
    ui.settle();
    show("moments timeline"_screen, ui.dump());
    say("the timeline pulled down to refresh shows the new photo");
  }
  const std::size_t count = selectNewAndStoredPhoto(screens, *timeline, newURL);
  say("selected the new photo and a backed-up one: " + std::to_string(count) + " photos");

  gStep = "print list";
  auto printButton = timeline->toolbar() ? timeline->toolbar()->btnForOperation(PXToolbarOperationPrint) : nullptr;
  if (!printButton || !ui.reachable(*printButton))
    throw ScreenFailure{"the selection's toolbar shows no print button", ui.dump()};
  ui.tap(*printButton);
  PXPrintPhotoViewController* list = nullptr;
  screens.waitFor("the print list", [&] {
    list = presentedScreen<PXPrintPhotoViewController>(screens);
    return (list && rests(*list) && list->photoListCollView()) || screens.alertShows();
  });
  if (screens.alertShows()) throw ScreenFailure{"an alert came in place of the print list", ui.dump()};
  ui.settle();
  show("print list"_screen, ui.dump());
  say("the print list holds " + std::to_string(list->photos().size()) + " photos");

  gStep = "print upload";
  const PrintStepLimit printLimit(screens, true);
  const std::size_t toUpload = static_cast<std::size_t>(
      std::count_if(list->photos().begin(), list->photos().end(), [](const auto& p) { return p && !isStored(*p); }));
  const auto& right = list->navigationItem().rightBarButtonItems();
  auto* print = right.empty() ? nullptr : barItemView(screens, right.front());
  if (!print) throw ScreenFailure{"the print list shows no print button", ui.dump()};
  const auto kitShows = [&] { return list->presentedViewController() != nullptr; };
  const auto uploading = [&] { return list->progressView() && list->progressView()->window(); };
  ui.tap(*print);
  screens.waitFor("the upload of the print list or the checkout",
                  [&] { return uploading() || kitShows() || screens.alertShows(); });
  if (uploading()) {
    show("print upload"_screen, ui.dump());
    screens.waitFor("the end of the print list's upload", [&] { return !uploading() || screens.alertShows(); });
    say("the print list's upload ended");
  } else {
    say("the print list had nothing to upload");
  }

  gStep = "checkout";
  auto& kit = GLWWidgetController::sharedController();
  GLWOrderSummaryViewController* checkout = nullptr;
  screens.waitFor("the checkout, fetched", [&] {
    if (screens.alertShows()) return true;
    auto nav = kit.navigationController();
    checkout = nav && !nav->viewControllers().empty()
                   ? dynamic_cast<GLWOrderSummaryViewController*>(nav->viewControllers().front().get())
                   : nullptr;
    // The start-up ends with the product sheet held and no other call out.
    return checkout && rests(*checkout) && kit.projectSpec() && checkout->numAPICallsMade() == 0;
  });
  if (auto alert = platform::ModalRegistry::front())
    throw ScreenFailure{"an alert came in place of the checkout: " + shown(alert->modalTitle()) + ": " +
                            shown(alert->modalMessage()),
                        ui.dump()};
  ui.settle();
  show("checkout"_screen, ui.dump());
  std::string missing;
  for (const auto& [held, what] : {std::pair{kit.appInfo() != nullptr, "the application's info"},
                                   std::pair{kit.priceInfo() != nullptr, "the prices"},
                                   std::pair{kit.shippingOptions() != nullptr, "the shipping options"}})
    if (!held) missing += std::string(missing.empty() ? "" : ", ") + what;
  say("the checkout fetched its product sheet" +
      (missing.empty() ? std::string(", the application's info, the prices and the shipping options")
                       : "; the print service did not answer " + missing));
  if (!missing.empty())
    throw ScreenFailure{"the checkout shows no prices: the print service did not answer " + missing, ui.dump()};

  std::string email, password;
  split(options.printAccount, ':', email, password);
  signInToPrintKit(screens, *checkout, email, password);
  selectRecipient(screens, *checkout);
  say("the checkout shows the address of " + shown(kRunRecipient.name));
  setQuantity(screens, *checkout, 2);
  choosePayment(screens, *checkout, kitText("Coinlo"));
  ui.settle();
  show("checkout (priced)"_screen, ui.dump());
  const auto& address = kit.orderAddress();
  say("the checkout is priced: " + std::to_string(kit.quantity()) + " sets of " +
      std::to_string(list->photos().size()) + " photos to " +
      shown(address ? recipientName(*address) : std::string("nobody")) + ", order total " +
      shown(checkout->orderTotalLabel->text()) + ", paid online");

  PlacedOrder order = placeAndPay(screens, *checkout, options);
  order.prints = static_cast<std::size_t>(kit.quantity());
  order.photos = list->photos().size();
  order.uploaded = toUpload;
  closeKitAfterOrder(screens);
  return order;
}

// The print line of the summary, and the road's timing from the same run.
void sayPrintSummary(const PlacedOrder& order) {
  say("print: order " + shown(order.number) + " confirmed, " + std::to_string(order.prints) + " prints of " +
      std::to_string(order.photos) + " photos, paid ¥" + order.amount + " (" + counted(order.uploaded, "photo") +
      " uploaded)");
  char line[400];
  if (order.service && order.wallSeconds > 0) {
    std::snprintf(line, sizeof line,
                  "print: PLACE ORDER to the confirmed order took %.1f ms; the local service was answering the "
                  "order's %zu requests for %.1f ms of it (%.0f%%), the client's share of the wait %.0f%%",
                  1000 * order.wallSeconds, order.service->requests, 1000 * order.service->busySeconds,
                  100 * order.service->busySeconds / order.wallSeconds,
                  100 * (1 - order.service->busySeconds / order.wallSeconds));
  } else {
    std::snprintf(line, sizeof line,
                  "print: PLACE ORDER to the confirmed order took %.1f ms (no request log of the service to compare)",
                  1000 * order.wallSeconds);
  }
  say(line);
}

// The account screen's "我的冲印" ("screen: my prints") after an order: its
// coupon button ("screen: coupons", then back), its order history ("screen:
// order history", which must hold the order), back, and back to the
// account screen.
void showMyPrints(Screens& screens, PXAccountViewController& account, const PlacedOrder& order) {
  auto& ui = screens.ui();
  gStep = "my prints";
  const PrintStepLimit printLimit(screens);
  auto* row = rowWithTitle(screens, kPXAccountMyPrintsRowText);
  if (!row) throw ScreenFailure{"the account screen shows no row \"" + std::string(kPXAccountMyPrintsRowText) + "\"", ui.dump()};
  ui.tap(*row);
  PXMyPrintViewController* prints = nullptr;
  screens.waitFor("my prints with its coupon lines", [&] {
    auto* nav = account.navigationController();
    prints = nav ? dynamic_cast<PXMyPrintViewController*>(nav->topViewController()) : nullptr;
    return prints && rests(*prints) && prints->freePrintingLabel &&
           prints->freePrintingLabel->text() != kPXMyPrintLoadingText;
  });
  ui.settle();
  show("my prints"_screen, ui.dump());
  say("my prints: " + shown(prints->freePrintingLabel->text()));

  // A kit screen of the my-prints buttons, presented over it, and closed with its back button.
  const auto kitScreen = [&]<typename T>(platform::Button* button, const ScreenName& name, const std::string& what,
                                         const std::function<bool(T&)>& ready) {
    gStep = name.text();
    if (!button || !ui.reachable(*button)) throw ScreenFailure{"my prints shows no button for " + what, ui.dump()};
    ui.tap(*button);
    T* shownScreen = nullptr;
    screens.waitFor(what, [&] {
      auto* nav = dynamic_cast<platform::NavigationController*>(prints->presentedViewController());
      shownScreen = nav ? dynamic_cast<T*>(nav->topViewController()) : nullptr;
      return (shownScreen && rests(*shownScreen) && !shownScreen->view()->viewWithTag(kGLWSpinnerIndicatorTag) &&
              ready(*shownScreen)) ||
             screens.alertShows();
    });
    if (screens.alertShows()) throw ScreenFailure{"an alert came in place of " + what, ui.dump()};
    ui.settle();
    const std::string dump = ui.dump();
    show(name, dump);
    auto* back = kitBarButton(screens, shownScreen->navigationItem().leftBarButtonItem());
    if (!back) throw ScreenFailure{"the screen \"" + name.text() + "\" shows no back button", dump};
    ui.tap(*back);
    screens.waitFor("my prints again", [&] { return !prints->presentedViewController() && rests(*prints); });
    return dump;
  };
  kitScreen.operator()<GLWCouponListViewController>(prints->bonusButton.get(), "coupons"_screen, "the coupon list",
                                                    [](GLWCouponListViewController&) { return true; });
  const std::string history = kitScreen.operator()<GLWOrderHistoryController>(
      prints->orderHistoryButton.get(), "order history"_screen, "the order history",
      [](GLWOrderHistoryController& h) { return !h.historyOrders().empty(); });
  if (history.find(order.number) == std::string::npos)
    throw ScreenFailure{"the order history does not show the order " + shown(order.number), history};
  say("the order history shows the order " + shown(order.number));
  backTo(screens, *prints, account, "the account screen after my prints");
}

int walk(Screens& screens, const Options& options, const std::string& name, const std::string& password) {
  const double limit = options.timeLimit;
  screens.waitFor("first screen (the welcome or the main screens)",
                  [&] { return screens.welcome() != nullptr || screens.mainScreensShow(); });
  if (screens.mainScreensShow()) {
    // A run that ended before its sign-out: the user signs out first. The
    // application may sign itself out meanwhile (its session unknown to the
    // service): every wait then ends at the welcome screen, and so does
    // this step.
    say("launched signed in, as an earlier run left the application; signing out through the account screen");
    signOutThroughAccountScreen(screens, true);
  } else {
    say("launched signed out");
  }

  fillSignInForm(screens, name, password);
  submitSignIn(screens);
  say("signed in as " + shown(name) + " (user " + shown(QMUserInfo::getInstance().userID()) + ") at " +
      shown(options.service));
  walkMainScreens(screens);
  if (!options.camera.empty() && !options.noScan) {
    placeCameraScene(options.camera);
    scanTVCode(screens);
  }
  shareFolderByRowAction(screens);

  // Step 8: the transfers, which no screen offers yet.
  gStep = "transfers";
  const auto root = listFolder("/", limit);
  // What goes up: the files of the folder and the photos of the camera roll.
  std::vector<LocalFile> files;
  std::vector<Skipped> skipped;
  std::string filesFolder;
  if (!options.folder.empty()) {
    files = filesIn(options.folder, skipped);
    filesFolder = std::filesystem::absolute(options.folder).lexically_normal().filename().string();
    if (filesFolder.empty() || !platform::isValidUTF8(filesFolder)) filesFolder = kQMUploadsFolderName;
  }
  std::vector<std::shared_ptr<platform::ALAsset>> photos;
  if (!options.cameraRoll.empty()) {
    placeCameraRoll(options.cameraRoll);
    PhotoProcess::sharedInstance().setLibrary(platform::ALAssetsLibrary::create());
    photos = cameraRollAssets(limit);
  }
  if (!files.empty()) filesFolder = makeUploadFolder(screens, root, filesFolder);
  gStep = "transfers";

  UploadOutcome uploads;
  std::vector<LocalFile> uploaded;
  if (!files.empty() || !photos.empty()) {
    say("uploading " + std::to_string(files.size()) + " files into /" + shown(filesFolder) + " and backing up the " +
        std::to_string(photos.size()) + " photos of the camera roll");
    // Held, the commit queue keeps every stored file from its commit. The
    // backup manager resumes the engine's queues when it sees fit: this one
    // is stopped again as soon as it starts.
    platform::Observation holdCommits;
    if (crashesAt("commit")) {
      const auto queue = transfers()->uploadManager()->commitQueue();
      queue->stop();
      holdCommits = platform::NotificationCenter::defaultCenter().addObserver(
          JNQueueDidStart, queue.get(), nullptr, [queue](const platform::Notification&) { queue->stop(); });
    }
    const std::int64_t before = lastTaskId();
    UploadWatch watch(before);
    double bytes = 0;
    std::map<std::string, LocalFile> byTask;  // local path of the task -> the original
    for (const auto& file : files) {
      std::string why;
      const auto taken = handOver(file, why);
      // Heard of as this run's before the engine can end it.
      if (taken) watch.handed.insert(*taken);
      auto task = taken ? transfers()->uploadFile(*taken, "/" + filesFolder, file.path.filename().string()) : nullptr;
      if (task) {
        uploaded.push_back(file);
        bytes += static_cast<double>(file.size);
        if (task->localPath) {
          watch.handed.insert(*task->localPath);
          byTask[*task->localPath] = file;
        }
      } else {
        skip(skipped, file.path.filename().string(), taken ? "the upload could not be made" : why);
      }
    }
    std::size_t backups = 0;
    if (!photos.empty()) {
      const std::int64_t beforeScan = lastTaskId();
      backups = backUpCameraRoll(beforeScan, limit);
      std::set<std::string> queued;
      for (const auto& t : taskRows(beforeScan)) queued.insert(t.localPath);
      for (const auto& photo : photos)
        if (auto representation = photo->defaultRepresentation(); representation && queued.contains(photo->assetURL()))
          bytes += static_cast<double>(representation->size());
    }
    uploads = followUploads(watch, uploaded.size() + backups, bytes, limit);
    if (!photos.empty()) syncMomentsAfterBackup(limit);
    // What the engine ended for good is skipped, not uploaded.
    for (const auto& [path, end] : watch.ended) {
      skip(skipped, end.name, end.why);
      if (auto it = byTask.find(path); it != byTask.end())
        std::erase_if(uploaded, [&](const LocalFile& f) { return f.path == it->second.path; });
    }
  }

  // A file another application opens in this one, and a photo picked in the browser.
  if (!uploaded.empty()) uploadOpenedFile(screens, uploaded.front());
  // The photo goes into the upload folder, else into the backup folder, which already holds it.
  if (!photos.empty()) {
    std::string into = filesFolder;
    if (files.empty()) {
      auto manager = QMBackupManager::current();
      into = manager ? manager->safeGetBackupServerPath() : std::string();
      if (!into.empty() && into.front() == '/') into.erase(0, 1);
      if (into.find('/') != std::string::npos) into.clear();
    }
    pickNewestPhoto(screens, into);
  }

  // The largest uploaded file comes back and must be the same bytes as the original.
  if (!uploaded.empty()) {
    gStep = "download";
    const auto original = *std::max_element(uploaded.begin(), uploaded.end(),
                                            [](const LocalFile& a, const LocalFile& b) { return a.size < b.size; });
    const std::string fileName = original.path.filename().string();
    std::shared_ptr<QMFile> remote;
    for (const auto& entry : listFolder("/" + filesFolder, limit))
      if (entry->fileName == fileName) remote = entry;
    if (!remote) throw Failure{"/" + shown(filesFolder) + "/" + shown(fileName) + " is not listed after its upload"};
    downloadAndCompare(remote, original.path.string(), limit);
    openUploadFolder(screens, filesFolder, fileName);
    std::vector<std::string> uploadedNames;
    for (const auto& file : uploaded) uploadedNames.push_back(file.path.filename().string());
    showTransferList(screens, uploadedNames, fileName);
  }
  if (!photos.empty()) {
    auto manager = QMBackupManager::current();
    if (!manager) throw Failure{"the sign-in made no backup manager"};
    viewBackedUpPhoto(screens, manager->safeGetBackupServerPath());
  }
  std::optional<PlacedOrder> printed;
  if (!options.cameraRoll.empty()) {
    if (auto* timeline = showMomentsTimeline(screens)) {
      choosePlaceOfFirstMoment(screens, *timeline);
      selectShareAndAdd(screens, *timeline);
      auto& albums = walkAlbums(screens);
      bindTVInSettings(screens);
      showAlbumOnTV(screens, albums);
    }
    if (!options.newPhoto.empty() && !options.noPrint) printed = walkPrintRoad(screens, options);
  }

  // The root as the run leaves it: with the upload folder and the opened file.
  gStep = "summary";
  const std::size_t rootEntries = listFolder("/", limit).size();
  char summary[512];
  std::snprintf(summary, sizeof summary,
                "summary: %s in the root folder; %s (%s) in %.2f s, %s sent to the file storage (%s/s); %s skipped",
                counted(rootEntries, "entry", "entries").c_str(), counted(uploads.tasks, "upload").c_str(),
                size(uploads.bytes).c_str(), uploads.seconds, size(uploads.sentBytes).c_str(),
                size(uploads.sentBytes / std::max(uploads.seconds, 1e-3)).c_str(), skippedCount(skipped).c_str());
  say(summary);
  if (uploads.tasks > 0 && uploads.alreadyStored == uploads.tasks)
    say("nothing was uploaded again: the file storage already held every file (instant upload)");
  else if (uploads.alreadyStored > 0)
    say(std::to_string(uploads.alreadyStored) + " of them the file storage already held (instant upload)");

  if (printed) sayPrintSummary(*printed);

  // Step 9: the sign-out through the account screen (after an order, its
  // "我的冲印" first).
  signOutThroughAccountScreen(screens, false, [&](PXAccountViewController& account) {
    if (printed) showMyPrints(screens, account, *printed);
  });
  // Step 10: the background.
  gStep = "background";
  say(finishUsageTracking(limit));
  return 0;
}

// Step 1, the launch, as the process entry makes it (the bootstrap starts
// the usage tracker among its steps); then the walk, the main loop running
// whenever the driver waits. A view the driver could not reach fails the
// step with the dump.
int run(const Options& options, const std::string& name, const std::string& password) {
  Screens screens(QMLaunchApplication(), options.timeLimit);
  try {
    return walk(screens, options, name, password);
  } catch (const platform::UiDriverError& error) {
    throw ScreenFailure{error.what(), screens.ui().dump()};
  }
}

}  // namespace

int main(int argc, char** argv) {
  // OpenSSL's clean-up at exit would take its tables from under a worker
  // that still hashes; the process leaves them to the system.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  bool help = false;
  std::string flagError;
  auto options = parse(argc, argv, help, flagError);
  if (help) return usage(stdout);
  if (options) {
    if (auto why = unusableFlags(*options)) flagError = *why;
  }
  if (!options || !flagError.empty()) {
    std::fprintf(stderr, "plimbo_run: %s (--help lists the flags)\n", flagError.c_str());
    return 2;
  }
  std::string clientId, clientSecret, name, password;
  split(options->client, ':', clientId, clientSecret);
  split(options->account, ':', name, password);

  // Only failures of the system's own services are worth a line here;
  // PLIMBO_LOG_LEVEL asks for more.
  if (!std::getenv("PLIMBO_LOG_LEVEL")) platform::setLogLevel(platform::LogLevel::Error);
  // One process at a time on the data folder, and all of it private to the user.
  const std::string data = std::filesystem::absolute(options->data).lexically_normal().string();
  platform::OptionalError error;
  const auto held = platform::DataFolder::claim(data, &error);
  if (!held) {
    std::fprintf(stderr, "plimbo_run: %s\n", shown(error->localizedDescription()).c_str());
    return 1;
  }
  // The crash tests' moments that come with a file operation.
  platform::FaultInjectingFileSystem crashFiles;
  std::optional<platform::ScopedFileSystem> useCrashFiles;
  if (!options->crashAt.empty()) {
    gCrashAt = options->crashAt;
    gCrashFiles = &crashFiles;
    useCrashFiles.emplace(crashFiles);
    // The hash step's first read of a file taken in; the third write of a download.
    if (crashesAt("hash")) crashFiles.inject(platform::FileOperation::Read, platform::FileFault::Kill, 1, "/Caches/Inbox/");
    if (crashesAt("download"))
      crashFiles.inject(platform::FileOperation::Append, platform::FileFault::Kill, 3, "/Incomplete/");
  }
  platform::Paths::setRoot(data);
  if (options->reinstall) {
    if (!platform::simulateReinstall()) {
      std::fprintf(stderr, "plimbo_run: the reinstall could not delete every folder of the application\n");
      return 1;
    }
    say("reinstalled: the application's folders are gone, the keychain and the camera roll stay");
  }
  platform::UserDefaults::standard().reload();
  QMEnvConfig::overrideTableText(environmentTable(*options, clientId, clientSecret));
  // The device's payment application is the local service's payment page.
  platform::PaymentClient::setPageAddress(options->service + "/pay");
  platform::MainLoop::shared().bindToCurrentThread();

  int status = 0;
  try {
    status = run(*options, name, password);
  } catch (const Failure& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "plimbo_run: step \"%s\": %s\n", gStep.c_str(), failure.message.c_str());
    status = 1;
  } catch (const ScreenFailure& failure) {
    show("<step> (failed)"_screen.with(gStep), failure.screen);
    std::fprintf(stderr, "plimbo_run: step \"%s\": %s\n", gStep.c_str(), failure.message.c_str());
    status = 1;
  }
  shutDown(options->timeLimit);
  // The process ends here without destroying its static objects: a timer of
  // the trackers that fires now (their first upload comes seconds after the
  // start) would otherwise find their registries gone under it. What the run
  // keeps is stored by now; the kernel drops the data folder's lock.
  std::fflush(nullptr);
  std::quick_exit(status);
}
