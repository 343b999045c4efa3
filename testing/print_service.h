// PrintService: the local stand-in of the photo-printing service's open API,
// as far as the print kit uses it so far: the OAuth 2 token endpoint
// "POST /services/access_token/v2" (later parts of the kit add their REST
// paths here).
//
// The token endpoint checks what a client sends, and answers HTTP 400 with
// {"error", "error_description"} when something is off:
//   - a POST whose Content-Type is "application/x-www-form-urlencoded" and
//     that carries no "Authorization" header;
//   - the form fields in this order: "grant_type", "client_id",
//     "client_secret", and for "refresh_token" the "refresh_token" last
//     (nothing else);
//   - a known client id and its secret (else 401 "invalid_client");
//   - for a refresh, a refresh token the service issued and has not yet
//     replaced (else "invalid_grant"); a refresh replaces it.
// Tokens answer {"access_token", "refresh_token", "token_type": "bearer",
// "expires_in", "rest_end_point"} with "expires_in" in milliseconds
// (3,600,000 unless a test scripts another value, or none) and
// "rest_end_point" the service's own loopback REST base, as a guest
// account's reply names it. Tests may script the next replies: one
// without "expires_in", a body that is not JSON, or an HTTP error with or
// without a JSON body; and read back every grant.
//
// Accounts (`addAccount`, `plimbo_service --print-account EMAIL:PASSWORD`)
// sign in through the REST paths under "/services/rest/v2/":
//   - PUT "loginrestricted" and "registrationrestricted" with the query
//     "glw_cobrand=<cobrand>" as the client writes it (unescaped; checked
//     against `expectCobrand` when set); PUT "resetPassword" (a password
//     update when the body holds "tempPassword", else a reset request); PUT
//     "guestAccount"; GET and PUT "account". A reset keeps the temporary
//     password it would mail (`mailedTemporaryPasswords`); tests refuse a
//     call once by error name (`refuseNext`).
//   - Each checks the method, the JSON body's "typeName" and keys (no key
//     outside the call's set, the required ones present) and the header
//     "Authorization: OAuth <token>" with an access token it issued and that
//     has not expired: else 401 with {"error", "error_description",
//     "errorid"}; a bad body is 400 "INVALID_INPUT".
//   - A login (or registration, or password update) answers
//     {"typeName": "loginRegisterRestrictedResponse" (or
//     "resetPasswordResponse"), "oAuth2AccessToken", "oAuth2RefreshToken",
//     "openSocialEndPoint" (its own loopback REST base), "userId"}; a wrong
//     password 400 "INVALID_LOGIN_CREDENTIALS"; an existing e-mail at
//     registration 400 "user_exception" "Customer already exists".
//   - A reset answers {"status": "ok"}; a guest account {"access_token",
//     "refresh_token", "expires_in", "rest_end_point", "guestId"}; the account
//     {"typeName": "accountType", ...} (a PUT stores the fields given).
// Tests script other replies with LocalService::script and read the XML
// success and fault documents of a forgotten password (`forgotPasswordXML`).
//
// The catalogue (GET, each with the same token check and 401 reply):
// "projectSpec/<mrchId>?glw_cobrand=", "appMrchInfo?glw_cobrand=",
// "mrchPrice?mrchId=" and "mrchInfo/<mrchId>?glw_cobrand=" answer
// {"entry": <fixture>}: the detail sheet, prices and merchant info of a
// product (`setProduct`; a product without the asked fixture, or an unknown
// id, is 404 "MRCH_ID_NOT_SUPPORTED") and the application info
// (`setAppInfo`). A glw_cobrand that is missing or empty (or not the
// expected one) is 400 "INVALID_INPUT", as is a mrchId that is no number.
// The service starts with a small default catalogue (`defaultCatalogue`):
// prints 4x6 (1001: mail order by rate tiers, a store by a simple rate),
// prints 5x7 (1002: mail order by rate brackets) and a supplemental
// gift box (9001: flat tiers with an additional rate).
//
// Recipients, stores and orders (print_service_orders.cpp), per signed-in
// account: each call checks the token as above and that it belongs to an
// account (a user's sign-in or a guest account); a served object's
// "typeName" is checked (else 400 "INVALID_INPUT").
//   - "addressBook": POST a contact without id (ids hold dashes; a contact
//     with the same names and address answers 400 "CONTACT_ALREADY_EXISTS"
//     with the existing id as its description); GET, PUT and DELETE
//     "addressBook/<id>" (a PUT's path id without dashes: one that still
//     holds a dash is 400 "INVALID_INPUT"; the body's "contactId" must be the
//     contact's; it replaces the contact by the body, but a body without
//     "phoneNumber" keeps the number stored, since the "Person" records
//     below carry none). "addressGroup": POST a bare array of contacts, each saved
//     (or found) as above; answers the array, or, when a contact has no
//     address or `failGroupsWithResults` is on, 400 "ADDRESS_GROUP_ERROR"
//     whose description is "<position>=ADDED_NEW_CONTACT,<id>&..."
//     (CONTACT_ALREADY_EXISTS for one found, INVALID_POSTAL_ADDRESS for one
//     without address). "people/@me/@friends?glw_cobrand=": the contacts as
//     "Person" records.
//   - "pickupLocation/@me/@self/<orderId>" (GET; an order of the account;
//     "address" or "latlng", "numberOfStores", "glw_cobrand") and
//     "pickupLocationByMrchId?glw_cobrand=" (PUT of a
//     "storeLocatorByUpcRequest") answer the first "numberOfStores" stores
//     of `setStores` (three by default) as "publisherOrderStores".
//   - "order/@me/@self": POST a new order (no "orderId"; its id has four "_"
//     fields, "PLB_<user>_<number>_<check>"), PUT, GET and DELETE
//     ".../<orderId>". A save needs "partnerId" "Plimbo", "paymentInfo" one
//     "publisherOrderPaymentInfo" of type "ALP" or "COD" ("COD" only with
//     "shippingOption" "COD"), a known status code, and "VOIDED" only for an
//     order the service holds that is not voided yet. The status moves as
//     sent; the totals are the line items' (`setOrderTotals` overrides
//     them); fields outside the order's form are not kept.
//     "orderHist/startDate/<MM-dd-yyyy>/endDate/<MM-dd-yyyy>" lists the
//     account's orders as history records (with the fields a test set,
//     `setHistoryFields`); "transfer" (PUT) moves the
//     order "sourceOrderId" of the account of "sourceToken" to the caller's
//     and answers "transferResponseType" with it as "targetOrder".
// Checkout pricing (print_service_checkout.cpp), off until a test or the
// stand-alone service sets it (`setCheckoutPricing`): a saved order's
// product line items take the unit price, the price of one print (its other
// line items are the service's own and are made again); a product line
// costs the unit price times its "quantity" (the sets ordered) times the
// prints of one set (the surfaces of the first surface category of the
// account's project named by its "projectId"; 1 when it names none the
// account holds), and the subtotal is the sum of these. "shipping" takes
// the flat rate, "tax" the rate of the subtotal after discounts,
// "orderCashBalance" the account's cash balance up to the total, which it
// lowers. A "couponCode" must name one of `coupons` (else 400
// "NO_SUCH_COUPON"); a coupon refused by its error name, or below its
// minimum quantity of sets ("INSUFFICIENT_BUY_QUANTITY"), refuses the save
// with the name; above its `dropAbove` quantity it is dropped (the reply
// has no "couponCode" and no discount); else it adds a "DISCOUNT" line item
// of minus its amount (at most the subtotal) with the description
// `couponDescription`. `failNextOrderSave` refuses the next
// order saves with 400, an error name and a description, once each.
// Projects (print_service_projects.cpp), with the token check above and per
// account: POST "project/@me/@self" (a "genericProjectDetail" without
// "projectId"; the service gives the id, a number), PUT ".../<projectId>"
// (replaces the project as sent) and GET ".../<projectId>"; replies hold the
// project with every photo uploaded to it. The login and guest replies name
// the service's own loopback upload endpoint ("uploadEndPoint2",
// "upload_end_point"), where POST ".../<projectId>/surfaceCategory/<name>/
// surface/<n>/userPhotoImage/<layoutId>" takes one photo: a multipart
// document of exactly one part "upload" named
// "project_<id>_surfaceCategory_<name>_surface_<n>_userPhotoImage_<layout>"
// (quotes, backslashes and controls of the pieces dropped) of type
// "image/jpeg" holding a JPEG that decodes, with a Content-Length; or the
// JSON {"externalUrl": <text>} with "Content-Type: application/json".
// Anything else is 400 "INVALID_INPUT". The photo joins the surface (as
// "userPhotoImage" with the layout id, a picture id and the project's album
// id, which the reply holds) and `photoUploads` records it.
// Shipping options (print_service_shipping.cpp): GET "shippingOptions?
// locale=<locale>&shippingMrchIds=<id>,<id>..." with the token check above;
// the raw query must be exactly those two fields in that order, unescaped
// (else 400 "INVALID_INPUT"). It answers {"entry": {"typeName":
// "shippingOptions", "currencyCode": "CNY", "locale", "invalidMrchIds":
// the ids without a fixture, "shippingMrchIds": the fixtures of the others,
// in the order asked}}. The fixtures (`setShippingOptions`, per id any value
// served as it stands) start with 1001 ("UFC", "ASD", "FFC", "UIN", "COD",
// "CDN"), 1002 ("UFC", "AOE", one method of a wrong mark) and 16472 ("UFC",
// "ASD").
// Tests read an account's contacts and orders back (`contactsOf`,
// `ordersOf`) and give a user recipients (`addRecipient`).
//
// Promotions (print_service_promotions.cpp):
//   - GET "/mobilesdk/keypromos" (the developer site's mapping document, no
//     token): the XML of `setPromotionMapping` as it stands ("application/
//     xml"; none set: an empty body). `promotionMapping(appKey)` writes a
//     small document, without whitespace between elements, with a foreign
//     section and the section of `appKey`.
//   - PUT "grantPromotion" (token check as above): the body must be
//     {"promotions": [ids]} (texts, at least one; else 400 "INVALID_INPUT");
//     each id the service offers (`setPromotion`, `defaultPromotions`) is
//     added to the caller's promotions with the grant and expiry times in
//     milliseconds (now, now + 30 days); the reply is {"entry":
//     {"promotion": [{"description", "isAdded" ("true", or "false" for an
//     unknown id), "expiryDate", "promotionOid"}]}}. Every grant is kept
//     with the caller's account and the ids in the order sent
//     (`promotionGrants`) under the account of the token: the e-mail of a
//     sign-in (the kit's guest signs in under its own guest e-mail), or
//     "guest:<identity>" for a token of "guestAccount".
//   - GET "accountPromotion": {"entry": {"accountPromotion": [...]}}, the
//     caller's promotions in the order granted or added
//     (`addAccountPromotion`).
//
// Guest checkout (print_service_guest.cpp): a registration whose
// "registrationContext" is "guest" is refused with 400
// "GUEST_CHECKOUT_DISABLED" when the partner (the client id its token was
// issued to, a sign-in's token keeping the client of the request) has guest
// checkout off (`setGuestCheckoutEnabled`; on unless turned off), and with
// 400 "EMAIL_ADDRESS_EXISTS" for a known address. `guestPromotionMapping`
// writes a mapping document for `appKey` with its guest flag and an
// "after_upgrade" event that offers a promotion, lists none, or is absent.
//
// Processing records and payments (print_service_appdata.cpp):
//   - "appData/@me/@self/@app" (token check as above): PUT of a JSON object
//     adds its members to the caller's application data (a member map per
//     account) and answers {"entry": <the members put>}; GET answers
//     {"entry": <every member>}; DELETE removes the members named by the
//     query "fields" (comma-separated; none named is 400 "INVALID_INPUT").
//     `appDataOf` reads a map back, `setAppData` replaces one.
//   - Each saved order gets a "signature": the payment order's key="value"
//     pairs (partner, out_trade_no = the order id, subject, body,
//     total_fee = the total with two decimals, notify_url, service,
//     _input_charset, payment_type, seller_id, it_b_pay, sign, sign_type)
//     joined by "&".
//   - With a payment key (`setPaymentKey`, the key of PaymentService; the
//     stand-alone service takes it from --payment), an order paid through
//     the payment service ("ALP") is saved as CONFIRMED or PRECONFIRMED only
//     when the body's "result" is a payment result whose signature verifies
//     under that key and whose "out_trade_no", "total_fee" and "success"
//     ("true") name that order and its total, or when the order the service
//     holds is already PRECONFIRMED; else 400 "PAYMENT_NOT_VERIFIED".
//     `refusedConfirms` counts the refusals.
//   - `loseConfirmAnswers(lost, n)`: the next n saves that confirm an order
//     (status CONFIRMED) are stored as usual, then their answer is lost on
//     the way back: 500 with an error page, 200 with a body that is not
//     JSON, the saved order's reply cut short (the connection closes after
//     half of the announced body), or an announced body of 100 MiB (sent
//     until the client stops reading).
//
// Threads: every call from any thread (one lock); handlers run on the
// server's threads.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/value.h"

#include "testing/local_service.h"
#include "testing/rsa_test_key.h"

namespace localsvc {

class PrintService : public Service {
 public:
  struct Grant {
    std::vector<std::pair<std::string, std::string>> fields;  // in the order sent
    int status = 0;                                           // of the answer
    std::string accessToken;                                  // issued, or ""
  };
  enum class Reply { Tokens, NoExpiry, NotJSON, ErrorWithJSON, ErrorWithoutJSON };

  static constexpr const char* kTokenPath = "/services/access_token/v2";

  std::string name() const override { return "print"; }
  void install(LocalService& host) override;

  void addClient(const std::string& id, const std::string& secret);
  void addAccount(const std::string& email, const std::string& password);
  // "expires_in" of the tokens from now on (milliseconds).
  void setExpiresIn(long long milliseconds);
  // The reply of the next grant (once), whatever it asks.
  void scriptNextReply(Reply reply, int status = 500);
  // A refresh token as a user's sign-in would bring it.
  std::string issueRefreshToken();
  std::vector<Grant> grants() const;
  // The glw_cobrand the sign-in paths require (any non-empty when unset).
  void expectCobrand(const std::string& cobrand);
  // Whether `token` is an access token issued and not expired.
  bool isLiveAccessToken(const std::string& token) const;
  static std::string forgotPasswordXML(bool success);
  bool isLiveRefreshToken(const std::string& token) const;
  // The password of an account (one registered through the service
  // included), or nothing for an unknown e-mail.
  std::optional<std::string> accountPassword(const std::string& email) const;
  // The user id of an account ("U-<n>"), given now when the account has
  // none yet (as its first sign-in would give it).
  std::string userIdOf(const std::string& email);
  // The mail a reset request would send: (e-mail, temporary password), oldest
  // first. Once an address was sent one, a password update for it must carry
  // the last one sent (else 400 "INVALID_LOGIN_CREDENTIALS"); it is used up
  // by a successful update.
  std::vector<std::pair<std::string, std::string>> mailedTemporaryPasswords() const;
  // The next call of the REST path `call` ("loginrestricted",
  // "registrationrestricted", "resetPassword", "guestAccount", "account")
  // is refused with 400 and {"error": errorName, ...} once it passed the
  // token check.
  void refuseNext(const std::string& call, const std::string& errorName);

  // The reply objects of one product; a null value is not offered.
  struct Product {
    platform::Value spec;   // "genericProjectDetailSpec"
    platform::Value price;  // "mrchPrice"
    platform::Value info;   // "mrchType"
  };
  PrintService();
  void setProduct(long long mrchId, Product product);
  void removeProduct(long long mrchId);
  void setAppInfo(platform::Value appInfo);  // "appMrchInfoType"
  struct Catalogue {
    std::map<long long, Product> products;
    platform::Value appInfo;
  };
  static Catalogue defaultCatalogue();

  // Recipients, stores and orders.
  void addRecipient(const std::string& email, platform::Value contact);
  std::vector<platform::Value> contactsOf(const std::string& email) const;
  std::vector<platform::Value> ordersOf(const std::string& email) const;
  void setStores(std::vector<platform::Value> stores);  // "retailStore" objects
  void setOrderTotals(const std::string& orderId, platform::Dict totals);
  void failGroupsWithResults(bool on);
  static std::vector<platform::Value> defaultStores();
  // Shipping options of a merchandise id: a "shippingMrch" object (or any
  // value, served as it stands); a null value removes them.
  void setShippingOptions(long long mrchId, platform::Value shippingMrch);
  // A catalogue or shipping call ("projectSpec", "appMrchInfo", "mrchPrice",
  // "shippingOptions") fails from now on, after its token check: 400 with
  // the REST error form of `errorName`, or, for an empty name, 503 without
  // a body. `clearCallFailures` ends them all.
  void failCall(const std::string& call, const std::string& errorName);
  void clearCallFailures();
  static std::map<long long, platform::Value> defaultShippingOptions();
  // Projects and their photos.
  struct PhotoUpload {
    long long projectId = 0;
    std::string category;
    long long surface = 0;
    std::string layoutId;
    std::string kind;  // "jpeg" or "externalUrl"
    std::string fileName;
    std::uint64_t size = 0;  // of the JPEG
  };
  std::vector<PhotoUpload> photoUploads() const;
  std::optional<platform::Value> projectOf(const std::string& email, long long projectId) const;
  ~PrintService() override;

  // Checkout pricing.
  struct Coupon {
    double amount = 0;          // the discount
    std::string refusal;        // an error name refusing the save ("" none)
    long long minQuantity = 0;  // fewer product items: "INSUFFICIENT_BUY_QUANTITY"
    long long dropAbove = 0;    // more product items (when set): dropped
  };
  struct CheckoutPricing {
    double unitPrice = 3.00;
    double shipping = 8.00;
    double taxRate = 0;
    double cashBalance = 0;
    std::string couponDescription = "Coupon Discount(s)";
    std::map<std::string, Coupon> coupons;
  };
  void setCheckoutPricing(std::optional<CheckoutPricing> pricing);
  void failNextOrderSave(const std::string& errorName, const std::string& description);

  // Promotions.
  struct PromotionGrant {
    std::string account;
    std::vector<std::string> ids;
    friend bool operator==(const PromotionGrant&, const PromotionGrant&) = default;
  };
  void setPromotionMapping(std::string xml);
  static std::string promotionMapping(const std::string& appKey);
  // What a grant of `id` gives: the fields of a promotion record.
  void setPromotion(const std::string& id, platform::Dict fields);
  static std::map<std::string, platform::Dict> defaultPromotions();
  void addAccountPromotion(const std::string& account, platform::Value promotion);
  std::vector<PromotionGrant> promotionGrants() const;

  // Guest checkout.
  enum class AfterUpgrade { Offered, Empty, Absent };
  void setGuestCheckoutEnabled(const std::string& clientId, bool enabled);
  bool guestCheckoutEnabled(const std::string& clientId) const;
  static std::string guestPromotionMapping(const std::string& appKey, AfterUpgrade afterUpgrade,
                                           bool guestFlow = true);
  // Order fixtures (print_service_history.cpp): an order of the account in
  // any state, as the service keeps it ("publisherOrder"; an order without
  // "orderId" gets "PLB_<user>_<number>_<check>"); answers its id. Fields
  // of its history record given by `setHistoryFields` replace the ones the
  // service derives (an "invoiceDate" that does not read, an empty status,
  // an amount as the service formats it).
  std::string addOrder(const std::string& email, platform::Dict order);
  void setHistoryFields(const std::string& orderId, platform::Dict fields);
  // A promotion record of `remaining` pieces expiring at `expireMilliseconds`
  // (none: without "expireDate"), for `addAccountPromotion`.
  static platform::Value promotionRecord(const std::string& id, long long remaining,
                                         std::optional<long long> expireMilliseconds);

  // Processing records and payments.
  platform::Dict appDataOf(const std::string& email) const;
  void setAppData(const std::string& email, platform::Dict members);
  void setPaymentKey(RSATestKey key);
  int refusedConfirms() const;
  enum class LostAnswer { ServerError, NotJSON, CutShort, TooLong };
  void loseConfirmAnswers(LostAnswer lost, int times);

 private:
  void installAppData(LocalService& host);
  // Answers the refusal of a guest registration, if any (under the lock).
  bool refusedGuestRegistration(const platform::Dict& body, const std::string& token, httplib::Response& res) const;
  std::set<std::string> guestCheckoutOff_;            // client ids
  std::map<std::string, std::string> tokenClients_;  // access token -> client id
  void appData(const httplib::Request& req, httplib::Response& res);
  // The order's payment signature (under the lock).
  static std::string paymentSignature(const platform::Dict& order);
  // Whether a save of `body` may set its status (under the lock); `held` is
  // the order the service keeps, or nullptr for a new one.
  bool paymentAccepted(const platform::Value& body, const platform::Value* held, const platform::Dict& order) const;
  struct AccountData {
    std::vector<platform::Value> contacts;  // in the order added
    std::vector<platform::Value> orders;
    int nextContact = 0;
  };
  void installOrders(LocalService& host);
  // The checkout's prices of a saved order of `account` (under the lock):
  // the line items and shipping before the totals, and the goods' subtotal;
  // false when it answered a refusal.
  bool priceOrderLines(platform::Dict& order, const std::string& account, double& subtotal, httplib::Response& res);
  // The prints one set of a product line item holds: the surfaces of the
  // first category of the account's project the item names (at least 1).
  long long printsPerSet(const std::string& account, const platform::Value& item) const;
  // Tax and cash balance once the totals are made.
  void priceOrderTotals(platform::Dict& order) const;
  // Answers an injected order-save failure, if one is waiting.
  bool answeredOrderSaveFailure(httplib::Response& res);
  std::optional<CheckoutPricing> pricing_;
  std::vector<std::pair<std::string, std::string>> orderSaveFailures_;
  void installShipping(LocalService& host);
  void installPromotions(LocalService& host);
  void promotions(const std::string& call, const httplib::Request& req, httplib::Response& res);
  void installProjects(LocalService& host);
  void projects(const httplib::Request& req, httplib::Response& res);
  void photoUpload(const httplib::Request& req, const std::vector<UploadedFile>& files, httplib::Response& res);
  void orders(const std::string& call, const httplib::Request& req, httplib::Response& res);
  // The account of the request's token (under the lock); answers 401 and
  // gives nothing when there is none.
  std::optional<std::string> accountOf(const httplib::Request& req, httplib::Response& res);
  void token(const httplib::Request& req, httplib::Response& res);
  void rest(const std::string& call, const httplib::Request& req, httplib::Response& res);
  void catalogue(const std::string& call, const httplib::Request& req, httplib::Response& res);
  // Issues a live access token and refresh token (under the lock).
  std::pair<std::string, std::string> issueTokens();

  mutable std::mutex mu_;
  std::map<std::string, std::string> clients_;
  std::map<std::string, std::string> accounts_;
  std::vector<std::pair<std::string, std::string>> mailed_;       // reset mails, oldest first
  std::map<std::string, std::string> temporaryPasswords_;          // e-mail -> the last one mailed
  std::map<std::string, std::vector<std::string>> refusals_;       // REST call -> error names
  std::set<std::string> refreshTokens_;
  long long expiresIn_ = 3'600'000;
  std::optional<std::pair<Reply, int>> next_;
  std::vector<Grant> grants_;
  int issued_ = 0;
  LocalService* host_ = nullptr;
  std::optional<std::string> cobrand_;
  std::map<std::string, std::chrono::steady_clock::time_point> accessTokens_;  // token -> expiry
  std::string userIdLocked(const std::string& email);
  std::map<std::string, std::string> userIds_;                                 // e-mail -> id
  platform::Dict account_;
  Catalogue catalogue_;
  std::map<std::string, std::string> tokenOwners_;  // access or refresh token -> account
  std::map<std::string, AccountData> accountData_;
  std::vector<platform::Value> stores_;
  std::map<std::string, platform::Dict> orderTotals_;
  std::map<std::string, platform::Dict> historyFields_;  // order id -> fields of its history record
  bool failGroups_ = false;
  int nextOrder_ = 0;
  std::map<long long, platform::Value> shipping_ = defaultShippingOptions();
  std::map<std::string, std::string> callFailures_;  // call -> error name ("" 503)
  // Answers the failure set for `call`, if any (under the lock).
  bool answeredFailure(const std::string& call, httplib::Response& res) const;
  std::string promotionMapping_;
  std::map<std::string, platform::Dict> offeredPromotions_ = defaultPromotions();
  std::map<std::string, std::vector<platform::Value>> accountPromotions_;
  std::vector<PromotionGrant> promotionGrants_;
  std::map<std::string, std::map<long long, platform::Value>> projects_;  // account -> id -> project
  long long nextProject_ = 7000;
  int nextPicture_ = 0;
  std::vector<PhotoUpload> photoUploads_;
  std::string uploadFolder_;
  std::map<std::string, platform::Dict> appData_;  // account -> members
  std::optional<RSATestKey> paymentKey_;
  int refusedConfirms_ = 0;
  std::optional<LostAnswer> lostConfirm_;
  int lostConfirms_ = 0;
};

}  // namespace localsvc
