/*
 * Implements the print kit's process-wide controller. A single instance holds the partner
 * credentials, website and locale, language bundle, both authentications, the order under way and
 * two persistence paths. Small per-user values go to one dictionary in user defaults, which is
 * read once into `store_` and written back whole on each change. The e-mail, the bound-account map
 * and the login settings go to keychain items, each sealed by `seal` and opened by `unseal` under
 * a 32-byte key that `keychainKey` keeps in the keychain. Changing the bundle drops `auth_` and
 * `productInfoUtil_`, so their next reads rebuild them for the new website. `resetCommonElements`
 * clears one order's state, and `closeWidget` builds on it to dismiss the kit and tell the host.
 */
#include "print/GLWWidgetController.h"

#include <algorithm>
#include <mutex>

#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/core/random.h"
#include "platform/foundation/json.h"
#include "platform/foundation/keychain.h"
#include "print/GLWTracker.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/resources.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/Utilities/GLWUserInfo.h"
#include "print/orders/GLWAppInfo.h"
#include "print/orders/GLWMrchPrice.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProject.h"
#include "print/orders/GLWProductInfo.h"
#include "print/orders/GLWProjectDetailSheetHelper.h"
#include "print/orders/GLWRetailStore.h"
#include "print/orders/GLWServerProject.h"
#include "print/recipients/GLWAddress.h"
#include "print/recipients/GLWContactUtils.h"
#include "print/Utilities/GLWApp.h"
#include "print/Utilities/GLWUISkinItems.h"
#include "service/Utils/AESAdditions.h"
#include "service/Utils/DigestAdditions.h"

using platform::Dict;
using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"print-kit"};
// The password items of the service "glimpera": the installation's key and
// the login settings.
constexpr const char* kKeyAccount = "aes-256-key";
constexpr const char* kSettingsAccount = "login-settings";

// Drops spaces, tabs, CR and LF. `bindedEmails` uses it so that a comment attribute holding only
// whitespace counts as no map.
std::string withoutBlanks(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') out += c;
  return out;
}

}  // namespace

GLWWidgetController& GLWWidgetController::sharedController() {
  // C++ runs a function-local static's initialiser at most once, even under concurrent first
  // calls. The instance is never deleted, so the reference stays valid for the whole process.
  static GLWWidgetController* controller = [] { return new GLWWidgetController(); }();  // thread-safe, once
  return *controller;
}

// Puts every field back to its declared default, including those `resetCommonElements` keeps
// (credentials, navigation, processing wrappers, host data). Clearing `store_` makes the next
// `store()` re-read user defaults. Unlike `resetCommonElements`, it tells neither the tracker, the
// upload manager nor the notification center.
void GLWWidgetController::resetForTesting() {
  tracker_.reset();
  credentials_.clear();
  globalWebsite_.clear();
  globalLocale_.clear();
  langBundle_.clear();
  auth_.reset();
  dummyAuth_.reset();
  store_.reset();
  uiSkinItems_.reset();
  userInfo_.reset();
  project_.reset();
  projectSpec_.reset();
  appInfo_.reset();
  priceInfo_.reset();
  shippingOptions_.reset();
  orderAddress_.reset();
  returnAddress_.reset();
  selectedContactsList_.reset();
  shouldShowretail_ = false;
  uploadStatus_ = 0;
  quantity_ = 0;
  couponDic_.clear();
  nextProductId_ = 10000;
  productInfoUtil_.reset();
  serverProject_.reset();
  createdProjectId_.reset();
  areGlimperaImagesOnly_ = false;
  imageData_.reset();
  sdkInUse_ = false;
  delegate_.reset();
  failureReason_.reset();
  navigation_.reset();
  keychainError_.reset();
  enableGuestCheckout_ = false;
  dummyEmailAddress_.reset();
  appName_.clear();
  serverOrder_.reset();
  orderError_.reset();
  consecutiveOrderErrors_ = 0;
  processingWrappers_.clear();
  processingAfterUpload_ = false;
  userData_.clear();
  promotionIds_.clear();
  grantingPromotionOutside_ = false;
  promotionGrantToGuestEnabled_ = false;
  currentOrderProgressState_ = 0;
  retailStore_.reset();
  backProcess_.reset();
  processingDelegate_.reset();
}

// --- locale and bundle ---

void GLWWidgetController::setLocaleAndWebsite() {
  // A website that is already set is kept; only an empty one is filled from the user's locale.
  if (globalWebsite_.empty()) globalWebsite_ = GLWUIUtils::getWebsiteFromUserLocale();
  // The US website forces en_US, even over a locale that is already set; any other website keeps a
  // set locale.
  if (globalWebsite_ == "glimpera_us")
    globalLocale_ = "en_US";
  else if (globalLocale_.empty())
    globalLocale_ = GLWUIUtils::userLocale();
  // Through `getBundleForLocale`, this also drops `auth_` and `productInfoUtil_`.
  langBundle_ = getBundleForLocale(globalLocale_);
}

std::string GLWWidgetController::getBundleForLocale(const std::string& locale) {
  std::string localization = locale;
  // Example: "zh_Hans_CN" becomes "zh-Hans-CN". If that has no table, the text before the first
  // dash ("zh") is tried, then "en".
  std::replace(localization.begin(), localization.end(), '_', '-');
  auto found = platform::Resources::pathForResource(kGLWStringsTable, "strings", localization);
  if (!found) {
    const auto dash = localization.find('-');
    if (dash != std::string::npos)
      found = platform::Resources::pathForResource(kGLWStringsTable, "strings", localization.substr(0, dash));
  }
  if (!found) found = platform::Resources::pathForResource(kGLWStringsTable, "strings", "en");
  // Both are made again for the new locale and website on their next read.
  productInfoUtil_.reset();
  auth_.reset();
  // The resets above happen even when no table is found at all.
  if (!found) return "";
  // Keeps everything before the last slash of the table's path, which is the localisation folder
  // holding it.
  return found->substr(0, found->rfind('/'));
}

std::string GLWWidgetController::localizedString(const std::string& key) const {
  // The key itself is the fallback for no bundle, an unreadable table or a missing entry, so an
  // unset bundle shows the raw keys.
  if (langBundle_.empty()) return key;
  // The table is looked up again on every call; nothing is cached here.
  auto table = platform::Resources::stringsTableAtPath(langBundle_ + "/" + kGLWStringsTable + ".strings");
  if (!table) return key;
  auto value = table->find(key);
  return value == table->end() ? key : value->second;
}

// --- authentications ---

const GLWPartnerCredentials* GLWWidgetController::credentialsForWebsite() {
  // An unknown website is rewritten to glimpera_us with en_US, so this lookup changes the
  // controller's website and locale as a side effect. `langBundle_` is not recomputed here. The
  // result is nullptr only when glimpera_us has no credentials either.
  auto it = credentials_.find(globalWebsite_);
  if (it == credentials_.end()) {
    globalWebsite_ = "glimpera_us";
    globalLocale_ = "en_US";
    it = credentials_.find(globalWebsite_);
  }
  return it == credentials_.end() ? nullptr : &it->second;
}

std::shared_ptr<GLWAuthentication> GLWWidgetController::auth() {
  const GLWPartnerCredentials* c = credentialsForWebsite();
  // `auth_` is built once, from the credentials current at that moment. Later calls only re-apply
  // the partner settings below. Without credentials it is built from the default constructor.
  if (!auth_) {
    auth_ = c ? std::make_shared<GLWAuthentication>(c->initialEndpoint, c->appKey, c->secret)
              : std::make_shared<GLWAuthentication>();
  }
  if (c) {
    // With partner login settings, every call writes the partner user name as the stored e-mail,
    // which is one keychain write per call. It also marks the authentication as
    // partner-authenticated.
    if (c->loginSettings) {
      if (c->userName) setEmailAddress(c->userName);
      auth_->setIsPartnerAuthenticated(true);
    }
    auth_->setCobrand(c->cobrand);
    auth_->setCampaignName(c->campaignName);
  }
  return auth_;
}

// Built lazily the same way as `auth`, but only the cobrand is applied: no partner login, no
// campaign name and no e-mail write.
std::shared_ptr<GLWAuthentication> GLWWidgetController::dummyAuth() {
  const GLWPartnerCredentials* c = credentialsForWebsite();
  if (!dummyAuth_) {
    dummyAuth_ = c ? std::make_shared<GLWAuthentication>(c->initialEndpoint, c->appKey, c->secret)
                   : std::make_shared<GLWAuthentication>();
  }
  if (c) dummyAuth_->setCobrand(c->cobrand);
  return dummyAuth_;
}

// --- keychain ---

void GLWWidgetController::noteKeychainError(const platform::OptionalError& error) {
  // Only a real error replaces `keychainError_`; a later success never clears the last one.
  if (!error) return;
  keychainError_ = error;
  logWarning(kLog, "the print kit's keychain item cannot be used: " + error->localizedDescription());
}

std::optional<platform::Bytes> GLWWidgetController::keychainKey() {
  platform::OptionalError error;
  auto key = platform::Keychain::passwordData(kGLWKeychainIdentifier, kKeyAccount, &error);
  // A read error returns nothing instead of drawing a key, so a keychain that is merely unreadable
  // does not get its key replaced.
  if (error) {
    noteKeychainError(error);
    return std::nullopt;
  }
  // Only a 32-byte value is taken as the AES-256 key. A missing value, or one of any other length,
  // is replaced by a freshly drawn key, and texts sealed earlier then no longer unseal.
  if (key && key->size() == 32) return key;
  // The installation's key: drawn once, kept beside the item it seals.
  platform::Bytes drawn = platform::Random::bytes(32);
  // If storing the new key fails, it is not returned, so nothing gets sealed under a key that was
  // never kept.
  if (!platform::Keychain::setPasswordData(kGLWKeychainIdentifier, kKeyAccount, drawn, &error)) {
    noteKeychainError(error);
    return std::nullopt;
  }
  return drawn;
}

// Returns the Base64 text of the cipher output. It returns nothing when the key or the encryption
// is unavailable, and callers then skip their write.
std::optional<std::string> GLWWidgetController::seal(const std::string& text) {
  auto key = keychainKey();
  if (!key) return std::nullopt;
  auto sealed = AES256EncryptWithRandomIV(platform::Bytes(text.begin(), text.end()), *key);
  if (!sealed) return std::nullopt;
  return base64EncodedString(*sealed);
}

// Reverses `seal`: Base64-decode, then decrypt with the vector taken from the front of the bytes.
// Any failing step gives nothing, which callers treat as no stored value.
std::optional<std::string> GLWWidgetController::unseal(const std::string& sealed) {
  auto bytes = base64DecodedData(sealed);
  if (!bytes) return std::nullopt;
  auto key = keychainKey();
  if (!key) return std::nullopt;
  auto plain = AES256DecryptWithIVPrefix(*bytes, *key);
  if (!plain) return std::nullopt;
  return std::string(plain->begin(), plain->end());
}

std::optional<Dict> GLWWidgetController::genericItem() {
  platform::OptionalError error;
  auto item = platform::Keychain::attributesForGeneric(kGLWKeychainIdentifier, &error);
  noteKeychainError(error);
  return item;
}

// Read-modify-write of the generic item. Other attributes are carried over, so writing the e-mail
// keeps the bound map and the reverse.
void GLWWidgetController::writeGenericAttribute(const char* attribute, const std::optional<std::string>& plain) {
  Dict item = genericItem().value_or(Dict{});
  item.erase(platform::kSecAttrGeneric);
  if (plain) {
    auto sealed = seal(*plain);
    // A value that cannot be sealed leaves the item as it was; plain text is never written.
    if (!sealed) return;
    item[attribute] = Value(*sealed);
  } else {
    // A nullopt value removes the attribute.
    item.erase(attribute);
  }
  platform::OptionalError error;
  if (!platform::Keychain::setAttributesForGeneric(kGLWKeychainIdentifier, item, &error)) noteKeychainError(error);
}

void GLWWidgetController::setEmailAddress(const std::optional<std::string>& email) {
  // An absent e-mail is ignored, so this path never erases the stored one. Only
  // `setLoginSettingsToCache(nullopt)` does, by deleting the whole item.
  if (!email) return;
  writeGenericAttribute(platform::kSecAttrAccount, *email);
}

std::optional<std::string> GLWWidgetController::getEmailAddress() {
  auto item = genericItem();
  if (!item) return std::nullopt;
  auto it = item->find(platform::kSecAttrAccount);
  if (it == item->end() || !it->second.isText()) return std::nullopt;
  return unseal(it->second.text());
}

std::optional<std::string> GLWWidgetController::getCurrentEmail() {
  // Reads `auth_` directly, so no authentication is created. It prefers the live user's e-mail,
  // then the stored one; an empty string counts as none.
  if (auth_ && auth_->userEmailId() && !auth_->userEmailId()->empty()) return auth_->userEmailId();
  auto stored = getEmailAddress();
  if (stored && !stored->empty()) return stored;
  return std::nullopt;
}

void GLWWidgetController::setLoginSettingsToCache(const std::optional<Dict>& settings) {
  platform::OptionalError error;
  // Nullopt signs out: the generic item and the settings item are both deleted. Each failure is
  // recorded separately, and the second delete runs even if the first fails.
  if (!settings) {
    // The whole item: e-mail, bound map and settings.
    if (!platform::Keychain::deleteItemWithGeneric(kGLWKeychainIdentifier, &error)) noteKeychainError(error);
    if (!platform::Keychain::deleteItem(kGLWKeychainIdentifier, kSettingsAccount, &error)) noteKeychainError(error);
    return;
  }
  auto json = platform::JSONSerialization::stringWithJSONObject(Value(*settings), 0, &error);
  if (!json) {
    logWarning(kLog, "the login settings have no JSON form: " + error->localizedDescription());
    return;
  }
  auto sealed = seal(*json);
  // When sealing fails, the write is dropped and the previously stored settings stay.
  if (!sealed) return;
  if (!platform::Keychain::setPassword(kGLWKeychainIdentifier, kSettingsAccount, *sealed, &error))
    noteKeychainError(error);
}

std::optional<Dict> GLWWidgetController::getLoginSettingsFromCache() {
  platform::OptionalError error;
  auto sealed = platform::Keychain::password(kGLWKeychainIdentifier, kSettingsAccount, &error);
  if (error) {
    noteKeychainError(error);
    return std::nullopt;
  }
  // A missing item gives nothing. So does a value that does not unseal, or one whose JSON is a
  // fragment rather than an object.
  if (!sealed) return std::nullopt;
  auto json = unseal(*sealed);
  if (!json) return std::nullopt;
  auto value = platform::JSONSerialization::JSONObjectWithString(*json, platform::kJSONReadingFragmentsAllowed);
  if (!value || !value->isDict()) return std::nullopt;
  return value->dict();
}

void GLWWidgetController::writeToKeychainWithBindedEmail(const std::string& email, const std::string& userIdMD5) {
  // Adds or replaces the entry for `userIdMD5`. A map that cannot be read starts from empty, so an
  // unreadable map is overwritten with just this one entry.
  Dict map = bindedEmails().value_or(Dict{});
  map[userIdMD5] = Value(email);
  auto json = platform::JSONSerialization::stringWithJSONObject(Value(map));
  if (json) writeGenericAttribute(platform::kSecAttrComment, *json);
}

std::optional<Dict> GLWWidgetController::bindedEmails() {
  auto item = genericItem();
  if (!item) return std::nullopt;
  auto it = item->find(platform::kSecAttrComment);
  if (it == item->end() || !it->second.isText() || withoutBlanks(it->second.text()).empty()) return std::nullopt;
  auto json = unseal(it->second.text());
  if (!json) return std::nullopt;
  auto value = platform::JSONSerialization::JSONObjectWithString(*json);
  if (!value || !value->isDict()) return std::nullopt;
  return value->dict();
}

std::optional<std::string> GLWWidgetController::md5(const std::optional<std::string>& text) {
  // Empty or absent text gives nothing; otherwise the result is the hex text of the MD5 digest of
  // the text's bytes.
  if (!text || text->empty()) return std::nullopt;
  return hexDescription(md5Hash(std::string_view(*text)));
}

std::optional<std::string> GLWWidgetController::getCurrentUserIdMD5String() {
  // Goes through `auth()`, so it may create the authentication and re-apply the partner settings,
  // including the e-mail write.
  auto settings = auth()->getLoginSettings();
  if (!settings) return std::nullopt;
  auto it = settings->find("userId");
  if (it == settings->end() || !it->second.isText()) return std::nullopt;
  return md5(it->second.text());
}

// --- skins ---

void GLWWidgetController::setUISkins(const std::optional<std::string>& fileName) {
  const std::string name = fileName.value_or("DefaultSkin.plist");
  const auto dot = name.find('.');
  // Example: "DefaultSkin.plist" splits into "DefaultSkin" and "plist". Names such as "a.b.plist"
  // or "readme" are rejected.
  if (dot == std::string::npos || name.find('.', dot + 1) != std::string::npos) return;
  auto path = platform::Resources::pathForResource(name.substr(0, dot), name.substr(dot + 1));
  if (!path) return;
  platform::OptionalError error;
  auto skin = platform::PropertyList::dictionaryWithContentsOfFile(*path, &error);
  if (!skin) {
    logWarning(kLog, "the skin " + name + " is no property list dictionary (" +
                         (error ? error->localizedDescription() : std::string("no dictionary")) +
                         "); the kit's defaults are used");
    return;
  }
  // The first readable file becomes the whole skin. Later files only merge their default theme.
  if (!uiSkinItems_) {
    uiSkinItems_ = std::make_shared<GLWUISkinItems>(*skin);
    return;
  }
  auto current = uiSkinItems_->uiSkins.find(kGLWDefaultSkinTheme);
  auto given = skin->find(kGLWDefaultSkinTheme);
  // A later file's other themes are ignored, and so is a file lacking a default-theme dictionary.
  if (current == uiSkinItems_->uiSkins.end() || !current->second.isDict() || given == skin->end() ||
      !given->second.isDict())
    return;
  Dict merged = current->second.dict();
  // The file wins key by key at the theme's top level. A nested dictionary is replaced whole, not
  // merged.
  for (const auto& [key, value] : given->second.dict()) merged[key] = value;
  current->second = Value(std::move(merged));
}

// --- per-user store ---

Dict& GLWWidgetController::store() {
  // User defaults are read once. Later outside changes to that key are not seen until
  // `resetForTesting` clears `store_`.
  if (!store_) {
    Value stored = platform::UserDefaults::standard().objectForKey(kGLWStoredDataKey);
    store_ = stored.isDict() ? stored.dict() : Dict{};
  }
  return *store_;
}

std::string GLWWidgetController::storageKey() {
  return getEmailAddress().value_or("") + "_" + GLWUIUtils::getCountryCode();
}

Value GLWWidgetController::objectForKey(const std::string& key) {
  // Only login state 1 reads or writes; in any other state the store behaves as empty.
  if (GLWAuthUtils::currentLoggedInState() != 1) return Value();
  auto user = store().find(storageKey());
  if (user == store().end() || !user->second.isDict()) return Value();
  auto value = user->second.dict().find(key);
  return value == user->second.dict().end() ? Value() : value->second;
}

void GLWWidgetController::setObject(const Value& value, const std::string& key) {
  if (GLWAuthUtils::currentLoggedInState() != 1) return;
  // An empty key is accepted only together with a null value, which removes it.
  if (!value.isNull() && key.empty()) return;
  const std::string userKey = storageKey();
  Dict& all = store();
  auto found = all.find(userKey);
  Dict user = found != all.end() && found->second.isDict() ? found->second.dict() : Dict{};
  if (found == all.end()) {
    // A new user arriving when 10 or more users are stored empties every user's entries first. For
    // example, the eleventh distinct key wipes the other ten.
    if (all.size() >= kGLWStoredUsersLimit) all.clear();
  }
  if (value.isNull())
    user.erase(key);
  else
    user[key] = value;
  all[userKey] = Value(std::move(user));
  // The whole dictionary is written back to user defaults on every change.
  platform::UserDefaults::standard().setObject(kGLWStoredDataKey, Value(all));
}

bool GLWWidgetController::hasStoredDummyAccount() { return objectForKey("setHasStoredDummyAccount").boolValue(); }

void GLWWidgetController::setHasStoredDummyAccount(bool value) { setObject(Value(value), "setHasStoredDummyAccount"); }

// An empty dictionary, which `readFromCache` skips because of `isFilledDict`.
void GLWWidgetController::clearStoreCache() { setObject(Value(Dict{}), kGLWRetailStoreKey); }

namespace {

// A stored record read back with its reader; nothing (and a log line) for
// one that does not read.
template <typename Record>
std::shared_ptr<Record> storedRecord(const Value& stored, const char* key,
                                     std::shared_ptr<Record> (*read)(const Value&, platform::OptionalError*)) {
  platform::OptionalError error;
  auto record = read(stored, &error);
  if (!record)
    logWarning(kLog, std::string("the stored ") + key + " does not read (" +
                         (error ? error->localizedDescription() : std::string("no record")) + "); it is left out");
  return record;
}

bool isFilledDict(const Value& value) { return value.isDict() && !value.dict().empty(); }

}  // namespace

void GLWWidgetController::readFromCache() {
  // A field is only replaced when its record reads; a missing or empty entry keeps the current
  // value.
  if (const Value store = objectForKey(kGLWRetailStoreKey); isFilledDict(store))
    if (auto s = storedRecord<GLWRetailStore>(store, kGLWRetailStoreKey, &GLWRetailStore::retailStoreFromJSON))
      retailStore_ = std::move(s);
  if (const Value mine = objectForKey(kGLWMyAddressKey); isFilledDict(mine))
    if (auto a = storedRecord<GLWAddressBook>(mine, kGLWMyAddressKey, &GLWAddressBook::addressFromJSON))
      orderAddress_ = std::move(a);
  // The return address takes any non-null value, even an empty dictionary, and leaves the check to
  // its reader.
  if (const Value back = objectForKey(kGLWReturnAddressKey); !back.isNull())
    if (auto a = storedRecord<GLWAddressBook>(back, kGLWReturnAddressKey, &GLWAddressBook::addressFromJSON))
      returnAddress_ = std::move(a);
}

// --- the order ---

int GLWWidgetController::quantity() {
  // A zero or negative count is read as 1 and stored as 1.
  if (quantity_ <= 0) quantity_ = 1;
  return quantity_;
}

std::optional<std::string> GLWWidgetController::getGuestEmail() const {
  if (userInfo_ && userInfo_->isGuestCheckout) return userInfo_->email;
  return std::nullopt;
}

bool GLWWidgetController::isGuestCheckoutEnabled(bool withEmail) const {
  if (!userInfo_ || !userInfo_->isGuestCheckout) return false;
  // When `withEmail` is true, the guest must also have a non-empty e-mail.
  return !withEmail || (userInfo_->email && !userInfo_->email->empty());
}

void GLWWidgetController::resetCommonElements() {
  // Forgets the tracker's once-per-order events; the tracker object itself is kept.
  if (tracker_) tracker_->reset();
  project_.reset();
  projectSpec_.reset();
  serverProject_.reset();
  serverOrder_.reset();
  appInfo_.reset();
  priceInfo_.reset();
  shippingOptions_.reset();
  imageData_.reset();
  uploadStatus_ = 0;
  retailStore_.reset();
  backProcess_.reset();
  processingDelegate_.reset();
  // Drops the shared upload manager so that the next order gets a new one.
  GLWUploadManager::removeInstance();
  quantity_ = 0;
  // With the website and locale cleared, the next `setLocaleAndWebsite` recomputes both from the
  // user's locale.
  globalLocale_.clear();
  globalWebsite_.clear();
  // The coupon codes are set to "" rather than erased, so both keys exist after a reset.
  couponDic_["MailOrder"] = "";
  couponDic_["PickfromStore"] = "";
  selectedContactsList_.reset();
  delegate_.reset();
  promotionIds_.clear();
  orderAddress_.reset();
  // The next `auth()` rebuilds the authentication from the credentials.
  auth_.reset();
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  GLWApp::dontNotifyMe(this);
  sdkInUse_ = false;
}

// The helper is temporary; only the effects of `initializeProjectSpec` remain.
void GLWWidgetController::setupProjectSpec() { std::make_shared<GLWProjectSpecHelper>()->initializeProjectSpec(); }

const std::shared_ptr<GLWProductInfoUtil>& GLWWidgetController::productInfoUtil() {
  // Built on first use, and dropped by `getBundleForLocale` so it is rebuilt for a new locale.
  if (!productInfoUtil_) productInfoUtil_ = std::make_shared<GLWProductInfoUtil>(std::string(kGLWProductListFile));
  return productInfoUtil_;
}

void GLWWidgetController::setOrderErrorWithErrorObj(const platform::OptionalError& error) {
  // The error's user name is the stored e-mail, read from the keychain at this moment.
  orderError_ = std::make_shared<GLWOrderError>(getEmailAddress(), error);
}

void GLWWidgetController::closeWidget() {
  // Copies are taken first because `resetCommonElements` clears `delegate_`.
  auto delegate = delegate_;
  auto failure = failureReason_;
  resetCommonElements();
  if (navigation_) {
    navigation_->dismissViewControllerAnimated(true);
    navigation_.reset();
  }
  // A failure is reported instead of the close. `failureReason_` is cleared even when the delegate
  // takes no failure message.
  if (failure) {
    if (delegate && delegate->respondsToWidgetFailedWithError()) delegate->widgetFailedWithError(*failure);
    failureReason_.reset();
  } else if (delegate && delegate->respondsToWidgetDidClose()) {
    delegate->widgetDidClose();
  }
}

void GLWWidgetController::postLocalNotification(const std::string& text, const std::string& actionText) {
  platform::LocalNotification notification;
  notification.alertBody = text;
  notification.alertAction = actionText;
  // Uses the platform's default sound and sets the app badge to 0.
  notification.soundName = "UILocalNotificationDefaultSoundName";
  notification.applicationIconBadgeNumber = 0;
  platform::Application::shared().presentLocalNotificationNow(std::move(notification));
}
