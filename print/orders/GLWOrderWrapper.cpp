/*
 * Drives one print order from the controller's client project to a placed order on the print
 * service. Each step starts an asynchronous task, transfer or upload with the wrapper as its
 * delegate. The step's answer arrives through performWithObject, performWithError or a delegate
 * override, and that answer chooses the next step: sign-in, detail sheet, recipients and return
 * address, project save, upload, order save, then placing. The state shared between steps lives in
 * the shared controller (progress state, server project and order, spec, addresses) and in the
 * wrapper's flags doUpload, uploadInBackground and isPlaceOrderMode. Guest-account photo ids are
 * kept in a map that is mirrored to the controller's key-value store.
 */
#include "print/orders/GLWOrderWrapper.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/text/string_ops.h"
#include "print/GLWTracker.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Utilities/GLWCommonUtilities.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWImageUtilities.h"
#include "print/orders/GLWOrderTasks.h"
#include "print/orders/GLWProductInfo.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/orders/GLWRetailStore.h"
#include "print/recipients/GLWAddressBookTasks.h"

using platform::Value;

namespace {

// Log category for the warnings written when the detail sheet fails and when a photo id cannot be
// split.
constexpr platform::LogCategory kLog{"print-kit"};

// Every step reads and writes the one shared controller, so two wrappers alive at the same time
// share a single flow state.
GLWWidgetController& controller() { return GLWWidgetController::sharedController(); }

// The keys passed here are whole English sentences, including the "%@" placeholder that
// saveOrderSucceededWithData fills in.
std::string text(const char* key) { return controller().localizedString(key); }

bool isMailForMe(const std::shared_ptr<GLWProjectBase>& project) {
  // An unset delivery option compares unequal to the engaged optional, so only a non-null project
  // whose option equals kGLWDeliveryMailForMe counts.
  return project && project->deliveryOption() == std::optional<std::string>(kGLWDeliveryMailForMe);
}

// "<album id>;<picture id>": both parts, or nothing.
std::optional<std::pair<std::string, std::string>> storedPhotoId(const GLWImage& image) {
  // Splits at the first ";" only: "a1;p7" gives ("a1", "p7") and "a;b;c" gives ("a", "b;c"). An id
  // with no ";" gives nullopt.
  if (!image.hasGlimperaId()) return std::nullopt;
  const std::string& id = *image.glimperaId();
  const auto at = id.find(';');
  if (at == std::string::npos) return std::nullopt;
  return std::make_pair(id.substr(0, at), id.substr(at + 1));
}

}  // namespace

// Resets the controller's progress state to 0, which discards the state of any earlier flow. The
// auth captured here is read again after a login succeeds.
std::shared_ptr<GLWOrderWrapper> GLWOrderWrapper::create(std::shared_ptr<GLWProjectBase> product,
                                                         std::int32_t quantity,
                                                         std::shared_ptr<GLWOrderWrapperDelegate> d, bool isDummy) {
  // The default constructor is private, so std::make_shared cannot reach it.
  auto wrapper = std::shared_ptr<GLWOrderWrapper>(new GLWOrderWrapper());
  wrapper->isUsingDummyAccount = isDummy;
  wrapper->auth = isDummy ? controller().dummyAuth() : controller().auth();
  wrapper->uploadInBackground = false;
  wrapper->projectBase = std::move(product);
  wrapper->initialQuantity = quantity;
  wrapper->delegate = std::move(d);
  controller().setCurrentOrderProgressState(0);
  // Stored weakly, so the wrapper is its own default factory without owning itself. This can only
  // happen once the shared_ptr exists.
  wrapper->selfFactory_ = wrapper;
  return wrapper;
}

std::shared_ptr<GLWOrderWrapperTaskFactory> GLWOrderWrapper::taskFactory() const {
  // A factory set through setTaskFactory takes precedence. Otherwise lock() gives the wrapper
  // itself for as long as some shared_ptr still owns it.
  return taskFactory_ ? taskFactory_ : selfFactory_.lock();
}

std::shared_ptr<GLWSaveProjectTask> GLWOrderWrapper::createSaveProjectTask(std::shared_ptr<GLWAuthentication> a,
                                                                           std::shared_ptr<GLWProject> p,
                                                                           std::shared_ptr<GLWTaskDelegate> d) {
  // This is the default factory product that _createProject reaches through taskFactory(): a plain
  // save task with the given auth, project and delegate.
  return std::make_shared<GLWSaveProjectTask>(std::move(a), std::move(p), std::move(d));
}

// ---- queries ----

bool GLWOrderWrapper::isSignatureCard() {
  // Reads the controller's project, not projectBase. Before _createProject copies it over, the two
  // can differ.
  const auto& p = controller().project();
  return p && p->productType() == kGLWSignatureCardProductType;
}
bool GLWOrderWrapper::hasReturnAddress() { return controller().returnAddress() != nullptr; }
bool GLWOrderWrapper::isReturnAddressRequired() { return isSignatureCard() || isMailForMe(controller().project()); }

// ---- start ----

void GLWOrderWrapper::processOrderWithUploadInBackground() {
  // With uploadInBackground set, a saved project goes straight to the order. After a saved order,
  // the progress state is also set back to 1.
  uploadInBackground = true;
  processOrderWithUpload(true);
}

// A false argument does not clear a doUpload set earlier, for example by setUploadFlag. When not
// signed in, a login wrapper takes over and loginWrapperLoginSucceeded continues at
// verifyProjectSpec. When signed in, a non-dummy server order leads to verifyProjectSpec, and so
// does having neither a server order nor a server project.
void GLWOrderWrapper::processOrderWithUpload(bool upload) {
  if (upload) doUpload = true;
  if (isUsingDummyAccount) _loadDummyIdState();
  if (GLWAuthUtils::currentLoggedInState() == 0) {
    // The login wrapper gets this wrapper as its delegate, so the flow resumes in the login
    // callbacks below.
    GLWLoginWrapper::create(shared_from_this(), isUsingDummyAccount)->loginAndAllowUI(true);
    return;
  }
  auto& c = controller();
  if (c.serverOrder() && !c.serverOrder()->isDummyOrder) {
    verifyProjectSpec();
    return;
  }
  // A server project without a real server order ends the call here, and the delegate gets no
  // callback.
  if (c.serverProject()) return;
  verifyProjectSpec();
}

void GLWOrderWrapper::loginWrapperLoginSucceeded() {
  // Read again because create captured auth before anyone had signed in.
  auth = isUsingDummyAccount ? controller().dummyAuth() : controller().auth();
  controller().setCurrentOrderProgressState(1);
  verifyProjectSpec();
}

void GLWOrderWrapper::loginWrapperLoginFailedWithError(const platform::Error& error) {
  if (delegate) delegate->orderWrapperLoginFailedWithError(error);
}

void GLWOrderWrapper::loginWrapperLogoutSucceeded() {
  // Logout answers are not part of this flow. Both logout callbacks throw, and the exception
  // unwinds out of whatever delivered the callback.
  throw GLWException("GLWException",
                     "logout callbacks should not be handled here, should never even receive those notifications!!!");
}

void GLWOrderWrapper::loginWrapperLogoutFailedWithError(const platform::Error&) { loginWrapperLogoutSucceeded(); }

// ---- detail sheet, recipients, return address ----

void GLWOrderWrapper::verifyProjectSpec() {
  auto& c = controller();
  // Without a spec, the spec is requested and projectSpecSucceededWithData continues the flow.
  if (!c.projectSpec()) {
    const auto& client = c.project() ? c.project() : projectBase;
    // The merchant id comes from the controller's project, then projectBase, then 0. This request
    // uses the controller's auth rather than the wrapper's auth, even in dummy mode.
    std::make_shared<GLWProjectSpecTask>(c.auth(), client ? client->getMrchId() : 0, shared_from_this())->start();
    return;
  }
  const bool recipients = c.selectedContactsList() && !c.selectedContactsList()->empty();
  // With a spec already held, recipients lead to the transfer only on a mail-for-me project. A
  // signature card with a return address also goes to the transfer. Every other case builds the
  // project.
  if ((recipients && isMailForMe(c.project())) || (isSignatureCard() && hasReturnAddress()))
    startRecipientTransfer();
  else
    _createProject();
}

void GLWOrderWrapper::projectSpecSucceededWithData(const std::shared_ptr<GLWProjectSpec>& spec) {
  auto& c = controller();
  // The spec is stored first, so a later verifyProjectSpec or retry skips the request.
  c.setProjectSpec(spec);
  // After a fresh spec, any selected recipients start the transfer whatever the delivery option
  // is. With none, a return address is saved for signature cards and mail-for-me; otherwise the
  // project is built.
  if (c.selectedContactsList() && !c.selectedContactsList()->empty())
    startRecipientTransfer();
  else if ((isSignatureCard() || isMailForMe(c.project())) && hasReturnAddress())
    addReturnAddressToAccount();
  else
    _createProject();
}

void GLWOrderWrapper::projectSpecFailedWithError(const platform::Error& error) {
  // Only logs and tells the delegate. The progress state is left unchanged, so retryOrder
  // re-enters at the same step.
  platform::logWarning(kLog, "order: the product's detail sheet could not be read: " + error.localizedDescription());
  if (delegate) delegate->orderRetrievalFailedWithError(error);
}

void GLWOrderWrapper::startRecipientTransfer() {
  const auto& selected = controller().selectedContactsList();
  // With no selection, an empty contact list is transferred, so the transfer's answer still moves
  // the flow on.
  std::make_shared<GLWAddressTransferWrapper>(selected ? *selected : GLWContacts{}, shared_from_this())
      ->startTransfer();
}

void GLWOrderWrapper::afterRecipients() {
  // Drops the recipients held on an already saved server project before the new one is built.
  if (auto& serverProject = controller().serverProject()) serverProject->recipients.reset();
  const auto& returnAddress = controller().returnAddress();
  // A return address that already carries a contact id is saved again. One without an id goes
  // straight to building the project.
  if (returnAddress && returnAddress->contactId)
    addReturnAddressToAccount();
  else
    _createProject();
}

void GLWOrderWrapper::addressTransferSucceded(const GLWContacts& contacts) {
  // The controller's selection is replaced by the contacts exactly as the transfer returned them.
  controller().setSelectedContactsList(contacts);
  afterRecipients();
}

// The first result that is not a saved result shows the alert and ends the flow, with no delegate
// callback. Ids from saved results that came before it have already been written into the
// selection.
void GLWOrderWrapper::addressTransferFailed(const GLWAddressTransferResults& results) {
  auto& selected = controller().selectedContactsList();
  for (const auto& [key, result] : results) {
    if (!GLWAddressTransferWrapper::isSavedResult(result)) {
      GLWUIUtils::showModalAlertWithTitle(
          text("Error!"), text("Failed to transfer selected contacts. Please go back and select contacts again."),
          text("Ok"));
      return;
    }
    const auto position = GLWAddressTransferWrapper::positionOfResultKey(key);
    const auto id = GLWAddressTransferWrapper::contactIdOfResult(result);
    // A position key that cannot be read, an id that cannot be read, or a null slot is skipped. So
    // is an out-of-range position: position 2 in a list of two contacts is skipped.
    if (position && id && selected && *position < selected->size() && (*selected)[*position])
      (*selected)[*position]->contactId = *id;
  }
  afterRecipients();
}

// Without a return address the project is built directly.
void GLWOrderWrapper::addReturnAddressToAccount() {
  auto returnAddress = controller().returnAddress();
  if (!returnAddress) {
    _createProject();
    return;
  }
  // The current id is remembered so a failed save can restore it. The contact is then saved with
  // no contact id.
  savedReturnContactId_ = returnAddress->contactId;
  returnAddress->contactId.reset();
  std::make_shared<GLWSaveAddressBookTask>(auth, returnAddress, shared_from_this())->start();
}

void GLWOrderWrapper::saveAddressBookSuccededWithData(const std::shared_ptr<GLWAddressBook>& contact) {
  // A null contact leaves the controller's return address as it is, with the id that
  // addReturnAddressToAccount cleared.
  if (contact) controller().setReturnAddress(contact);
  _createProject();
}

void GLWOrderWrapper::saveAddressBookFailedWithError(const platform::Error& error) {
  const auto& returnAddress = controller().returnAddress();
  const Value& code = error.userInfo["errorCode"];
  const Value& description = error.userInfo["errorDescription"];
  // An "already exists" answer in the publisher-auth domain counts as success, and the match
  // ignores case, so "CONTACT_ALREADY_EXISTS" matches. The error's description text becomes the
  // contact id.
  if (error.domain == kGLWPublisherAuthDomain && code.isText() &&
      platform::lowercaseString(code.text()) == "contact_already_exists" && description.isText()) {
    if (returnAddress) returnAddress->contactId = description.text();
    _createProject();
    return;
  }
  // The contact keeps the id it had before the save.
  if (returnAddress) returnAddress->contactId = savedReturnContactId_;
  // Any other error ends the flow with this alert. The delegate hears nothing.
  GLWUIUtils::showModalAlertWithTitle(
      text("Unexpected Error"), text("Failed to transfer selected return address. Please go back and rebuild the project"),
      text("Ok"));
}

// ---- the project ----

std::shared_ptr<GLWSurface> GLWOrderWrapper::addNewSurfaceWithNumber(std::int64_t number,
                                                                     const std::shared_ptr<GLWImage>& image) {
  // A null image, or one without a print-service id, leaves userPhotoImages unset, so the upload
  // supplies the photo.
  auto surface = std::make_shared<GLWSurface>();
  surface->surfaceNumber = Value(number);
  if (image) {
    if (auto ids = storedPhotoId(*image)) {
      auto photo = std::make_shared<GLWUserPhotoImage>();
      photo->albumId = ids->first;
      photo->pictId = ids->second;
      // The layout id is the surface number as text: surface 3 gives "3".
      photo->layoutId = std::to_string(number);
      surface->userPhotoImages = std::vector<std::shared_ptr<GLWUserPhotoImage>>{photo};
    } else if (image->hasGlimperaId()) {
      platform::logWarning(kLog, "order: the photo id " + *image->glimperaId() +
                                     " names no album and picture; the photo is uploaded");
    }
  }
  return surface;
}

namespace {
// Builds one category per mapping entry, in the mapping's iteration order.
std::vector<std::shared_ptr<GLWSurfaceCategory>> categoriesOf(const GLWProjectBase& client) {
  std::vector<std::shared_ptr<GLWSurfaceCategory>> categories;
  for (const auto& [name, entry] : client.getCategoryImageMapping()) {
    auto category = std::make_shared<GLWSurfaceCategory>();
    category->name = name;
    std::vector<std::shared_ptr<GLWSurface>> surfaces;
    // A single entry gets at most one surface, numbered 1, from its first image. Otherwise
    // surfaces are numbered from 1 in image order, so three images give surfaces 1, 2 and 3. An
    // empty image list gives a category with no surfaces.
    if (entry.single) {
      if (!entry.images.empty()) surfaces.push_back(GLWOrderWrapper::addNewSurfaceWithNumber(1, entry.images.front()));
    } else {
      std::int64_t number = 1;
      for (const auto& image : entry.images) surfaces.push_back(GLWOrderWrapper::addNewSurfaceWithNumber(number++, image));
    }
    category->surfaces = std::move(surfaces);
    categories.push_back(category);
  }
  return categories;
}
}  // namespace

std::vector<std::shared_ptr<GLWSurfaceCategory>> GLWOrderWrapper::createSurfaceCategories() const {
  // Without projectBase the result is empty.
  return projectBase ? categoriesOf(*projectBase) : std::vector<std::shared_ptr<GLWSurfaceCategory>>{};
}

void GLWOrderWrapper::fillServerProject(GLWProject& server, GLWProjectBase& client) {
  const bool glimperaOnly = controller().areGlimperaImagesOnly();
  // Changes the client project as well. The renderingType attribute is added before the attributes
  // are copied, so the server project receives it too.
  client.addProjectAttributeWithKey("renderingType", glimperaOnly ? "glimpera_rendering" : "NO_RENDERING",
                                    "stringType");
  // Private rendering is used whenever the images are not all print-service images.
  server.isPrivateRendering = !glimperaOnly;
  std::vector<std::shared_ptr<GLWAttribute>> attributes;
  for (const auto& attribute : client.getProjectAttributes()) attributes.push_back(attribute);
  server.attributes = std::move(attributes);
  server.surfaceCategories = categoriesOf(client);
}

void GLWOrderWrapper::_createProject() {
  auto& c = controller();
  // State 1 is set first, so a retry re-enters here even if the save never answers.
  c.setCurrentOrderProgressState(1);
  // projectBase is replaced by the controller's project. A null project reports an invalid-input
  // error and stops.
  projectBase = c.project();
  if (!projectBase) {
    if (delegate)
      delegate->orderRetrievalFailedWithError(
          GLWPublisherError(kGLWErrorInvalidInput, Value(platform::Dict{{"errorDescription", Value("No project")}})));
    return;
  }
  const std::int64_t mrchId = projectBase->getMrchId();
  auto info = c.productInfoUtil() ? c.productInfoUtil()->getProductInfoWithMrchId(mrchId) : nullptr;
  // Without product info, or without a product info utility, the product name is left unset.
  auto server = std::make_shared<GLWProject>(info ? info->sdkProductName : std::nullopt, mrchId, 1,
                                             c.publisherAppVersion());
  fillServerProject(*server, *projectBase);
  // project holds the unsaved server project until the save answers with the saved one.
  project = server;
  GLWProjectWrapper::addRecipientsToProject(*server);
  // If there is no factory, or the factory returns a null task, nothing starts and no callback
  // follows.
  if (auto factory = taskFactory())
    if (auto task = factory->createSaveProjectTask(auth, server, shared_from_this())) task->start();
}

void GLWOrderWrapper::saveProjectSucceededWithData(const std::shared_ptr<GLWProject>& saved) {
  auto& c = controller();
  project = saved;
  if (delegate) delegate->projectCreated();
  // Only a signed-in user's project becomes the controller's server project and has its images
  // updated. Guest saves skip both.
  if (!isUsingDummyAccount) {
    c.setServerProject(saved);
    if (c.project()) GLWImageUtilities::updateServerProjectWithImages(c.project()->getCategoryImageMapping());
  }
  // No upload requested, or an upload left to the background, goes straight to the order in state
  // 3. createOrderForProject keeps state 3, and saveOrderSucceededWithData then treats the saved
  // order as retrieved rather than placed.
  if (!doUpload || uploadInBackground) {
    c.setCurrentOrderProgressState(3);
    createOrderForProject(project, shared_from_this());
  } else {
    _uploadImagesToProject();
  }
}

void GLWOrderWrapper::saveProjectFailedWithError(const platform::Error& error) {
  if (!delegate) return;
  // isPlaceOrderMode is set by placeOrder and never cleared, so every later project-save failure
  // reaches orderFailedWithError.
  if (isPlaceOrderMode)
    delegate->orderFailedWithError(error);
  else
    delegate->orderRetrievalFailedWithError(error);
}

// ---- the upload ----

void GLWOrderWrapper::_uploadImagesToProject() {
  controller().setCurrentOrderProgressState(2);
  // State 2 lets retryOrder repeat the upload. Its answers arrive in the upload callbacks below.
  GLWCommonUtilities().uploadImagesToProjectWithDelegate(shared_from_this());
}

void GLWOrderWrapper::imageUploadsSuccessful() {
  if (delegate) delegate->uploadCompleted();
  // shouldCancelOrder suppresses one order creation and is then cleared. The upload status is set
  // to 2 either way.
  if (!shouldCancelOrder) createOrderForProject(project, shared_from_this());
  shouldCancelOrder = false;
  controller().setUploadStatus(2);
}

void GLWOrderWrapper::imageUploadsFailed(const Value&, const platform::OptionalError& error) {
  // No order is created. The progress state stays at 2, so retryOrder runs the upload again.
  if (delegate) delegate->uploadFailed(error);
  controller().setUploadStatus(3);
}

void GLWOrderWrapper::imageUploadsCancelled(const Value&) { controller().setUploadStatus(4); }

void GLWOrderWrapper::projectImageUploadDidSendBytes(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (delegate) delegate->uploadProgressUpdate(a, b, c);
}

void GLWOrderWrapper::uploadingImage(std::int32_t uploaded, std::int32_t outOf) {
  if (delegate) delegate->uploadingImage(uploaded, outOf);
}

void GLWOrderWrapper::projectImageUploadSucceededWithData(const std::shared_ptr<GLWUserPhotoImage>& image) {
  if (delegate) delegate->projectImageUploadSucceededWithData(image);
  // For guests, the picture and album ids are remembered per merchant id; a missing id is stored
  // as "". The order is then created without checking shouldCancelOrder, unlike
  // imageUploadsSuccessful.
  if (isUsingDummyAccount && image && projectBase)
    _setPhotoId(image->pictId.value_or(""), image->albumId.value_or(""), projectBase->getMrchId());
  if (delegate) delegate->uploadCompleted();
  createOrderForProject(project, shared_from_this());
}

void GLWOrderWrapper::projectImageUploadFailedWithError(const platform::Error& error) {
  if (delegate) delegate->uploadFailed(error);
}

// ---- the order ----

void GLWOrderWrapper::createOrderForProject(const std::shared_ptr<GLWProject>& forProject,
                                            std::shared_ptr<GLWTaskDelegate> saveDelegate) {
  auto& c = controller();
  // State 3 is kept, so saveOrderSucceededWithData can still tell a no-upload order apart. Any
  // other state becomes 4.
  if (c.currentOrderProgressState() != 3) c.setCurrentOrderProgressState(4);
  auto order = std::make_shared<GLWOrder>();
  order->shippingOption = shippingOption;
  // A retail store is attached only for shipping option "RA".
  order->store = shippingOption == "RA" ? c.retailStore() : nullptr;
  // The shipping address is the controller's order address if set. Otherwise a mail-for-me project
  // ships to the return address. Otherwise the order has no shipping address.
  if (c.orderAddress())
    order->shippingAddress = GLWOrderAddress::withAddressBook(*c.orderAddress());
  else if (c.returnAddress() && isMailForMe(c.project()))
    order->shippingAddress = GLWOrderAddress::withAddressBook(*c.returnAddress());
  auto item = std::make_shared<GLWOrderLineItem>();
  // The order gets exactly one line item, with the quantity given to create and the project's id.
  // It is saved as BROWSING, and the answer goes to saveDelegate.
  item->quantity = Value(static_cast<std::int64_t>(initialQuantity));
  if (forProject) item->projectId = forProject->projectId;
  order->lineItems = {item};
  order->status = GLWOrderStatus::BROWSING;
  std::make_shared<GLWSaveOrderTask>(auth, order, std::move(saveDelegate))->start();
}

void GLWOrderWrapper::placeOrder(const std::shared_ptr<GLWOrder>& order, std::shared_ptr<GLWTaskDelegate> saveDelegate) {
  // The mode is set before the null check, so a null order still switches failure reporting. A
  // null order returns with no callback.
  isPlaceOrderMode = true;
  if (!order) return;
  // The store is derived again from the order's own shipping option, which clears any store when
  // the option is not "RA".
  order->store = order->shippingOption == std::optional<std::string>("RA") ? controller().retailStore() : nullptr;
  std::make_shared<GLWSaveOrderTask>(auth, order, std::move(saveDelegate))->start();
}

void GLWOrderWrapper::saveOrderSucceededWithData(const std::shared_ptr<GLWOrder>& order) {
  auto& c = controller();
  if (!order) return;
  // A guest order, or one saved while in state 3, is only retrieved. Otherwise the order becomes
  // the server order.
  bool retrieved = false;
  if (isUsingDummyAccount) {
    c.setCurrentOrderProgressState(5);
    retrieved = true;
  } else {
    const std::int32_t before = c.currentOrderProgressState();
    c.setCurrentOrderProgressState(5);
    if (before == 3) {
      retrieved = true;
    } else {
      c.setServerOrder(order);
      order->isDummyOrder = false;
      if (order->status == GLWOrderStatus::BROWSING) {
        order->status = GLWOrderStatus::CONFIRMED;
        if (delegate) delegate->orderCreated();
        // A BROWSING order is marked CONFIRMED and saved again. That answer returns here in state
        // 5, and if the order comes back in another status it is placed. Foreground trace: state 4
        // and BROWSING, then CONFIRMED in state 5, then state 6.
        placeOrder(order, shared_from_this());
      } else {
        c.setCurrentOrderProgressState(6);
        const auto& client = c.project();
        // Tracking uses the quantity of the first line item, or 0 when there is none. It uses
        // product type 0 without a client project and the order total as a float.
        const std::int32_t quantity =
            order->lineItems.empty() || !order->lineItems.front() ? 0
                                                                   : static_cast<std::int32_t>(order->lineItems.front()->quantity.intValue());
        GLWTrackingHelper::eventPurchaseOfProduct(client ? client->productType() : 0, quantity,
                                                  static_cast<float>(order->total.doubleValue()));
        if (delegate) delegate->orderPlaced(order);
        std::string message;
        if (order->shippingOption == std::optional<std::string>("RA")) {
          message = text("Your order was submitted.\n%@\nWe will send an email when your order is ready for pickup.");
          const std::string pickup = c.retailStore() ? GLWUIUtils::pickupTimeString(*c.retailStore(), false) : "";
          // Only the first "%@" is replaced. Without a retail store it becomes empty text. Text
          // with no placeholder is shown unchanged.
          if (auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, pickup);
        } else {
          message = text("Your order was submitted.\nWe will send an email when your order ships.");
        }
        GLWWidgetController::postLocalNotification(message, "");
      }
    }
  }
  if (retrieved) {
    if (delegate) delegate->orderRetrieved(order);
    c.setServerOrder(order);
    // A guest order is flagged as dummy, so processOrderWithUpload does not treat it as a real
    // server order.
    if (isUsingDummyAccount) order->isDummyOrder = true;
  }
  // A background flow falls back to state 1, so a retry rebuilds the project.
  if (uploadInBackground) c.setCurrentOrderProgressState(1);
}

void GLWOrderWrapper::saveOrderFailedWithError(const platform::Error& error) {
  // Clearing the server order sends a later processOrderWithUpload down the path without one. The
  // failure is reported as a retrieval failure even in place-order mode.
  controller().setServerOrder(nullptr);
  if (delegate) delegate->orderRetrievalFailedWithError(error);
}

void GLWOrderWrapper::updateQuantity(std::int32_t quantity, const std::shared_ptr<GLWOrder>& order,
                                     std::size_t lineItemIndex, std::shared_ptr<GLWTaskDelegate> saveDelegate) {
  auto& c = controller();
  // An index with no line item reports an invalid-input error, and nothing is saved.
  if (!order || lineItemIndex >= order->lineItems.size() || !order->lineItems[lineItemIndex]) {
    if (delegate)
      delegate->orderRetrievalFailedWithError(GLWPublisherError(
          kGLWErrorInvalidInput,
          Value(platform::Dict{{"errorDescription", Value("The order has no line item " + std::to_string(lineItemIndex))}})));
    return;
  }
  auto copy = GLWOrder::withOrder(*order);
  // The coupon is keyed by the controller's server order, not by the order passed in. "RA" selects
  // "PickfromStore" and anything else selects "MailOrder"; a missing or empty coupon clears the
  // code.
  const bool pickup = c.serverOrder() && c.serverOrder()->shippingOption == std::optional<std::string>("RA");
  const auto& coupons = c.couponDic();
  auto coupon = coupons.find(pickup ? "PickfromStore" : "MailOrder");
  if (coupon == coupons.end() || coupon->second.empty())
    copy->couponCode.reset();
  else
    copy->couponCode = coupon->second;
  auto& item = copy->lineItems[lineItemIndex];
  item->quantity = Value(static_cast<std::int64_t>(quantity));
  // The line item takes the controller's server project id when one exists. Otherwise it keeps its
  // own.
  if (c.serverProject()) item->projectId = c.serverProject()->projectId;
  std::make_shared<GLWSaveOrderTask>(auth, copy, std::move(saveDelegate))->start();
}

void GLWOrderWrapper::retryOrder() {
  auto& c = controller();
  // Re-enters at the step the state names: 0 is a full start with upload, 1 builds the project, 2
  // uploads, 4 creates the order, 5 places the server order (not for guests). States 3 and 6 do
  // nothing.
  switch (c.currentOrderProgressState()) {
    case 0: processOrderWithUpload(true); break;
    case 1: _createProject(); break;
    case 2: _uploadImagesToProject(); break;
    case 4: createOrderForProject(project, shared_from_this()); break;
    case 5:
      if (!isUsingDummyAccount) placeOrder(c.serverOrder(), shared_from_this());
      break;
    default: break;
  }
}

void GLWOrderWrapper::startBackgroundUpload() {
  auto& c = controller();
  const auto& client = c.project();
  // Only a client project that is not yet on the server and not mail-for-me gets a background
  // worker. The controller keeps the worker so it outlives this call.
  if (!client || client->serverProjectId() || isMailForMe(client)) return;
  auto worker = std::make_shared<GLWBackgroundProcessWrapper>();
  worker->startBackgroundThread();
  c.setBackProcess(worker);
}

void GLWOrderWrapper::_ignoreItemsWithZeroPrice(GLWOrder& order) {
  // Null line items are removed, along with those whose price reads as 0 through intValue.
  std::erase_if(order.lineItems, [](const auto& item) { return !item || item->itemPrice.intValue() == 0; });
}

// ---- guest photo ids ----

std::string GLWOrderWrapper::dummyKey(const char* kind, std::int64_t mrchId) const {
  // A guest key joins the guest email, the kind and the merchant id: email "g", kind "PhotoId" and
  // merchant 42 give "DummyAcct_g_PhotoId_42".
  return std::string("DummyAcct_") + controller().dummyEmailAddress().value_or("") + "_" + kind + "_" +
         std::to_string(mrchId);
}

void GLWOrderWrapper::_loadDummyIdState() {
  // The in-memory map is replaced, and non-text values are dropped. When the store holds no
  // dictionary, the empty map is written back under the key.
  dummyPhotoIds.clear();
  const Value stored = controller().objectForKey(kGLWDummyPhotoAlbumIdsKey);
  if (!stored.isDict()) {
    _saveDummyIdState();
    return;
  }
  for (const auto& [key, value] : stored.dict())
    if (value.isText()) dummyPhotoIds[key] = value.text();
}

void GLWOrderWrapper::_saveDummyIdState() {
  platform::Dict out;
  for (const auto& [key, value] : dummyPhotoIds) out[key] = Value(value);
  // Writes the whole map, replacing everything stored under the key.
  controller().setObject(Value(std::move(out)), kGLWDummyPhotoAlbumIdsKey);
}

void GLWOrderWrapper::_setPhotoId(const std::string& photoId, const std::string& albumId, std::int64_t mrchId) {
  dummyPhotoIds[dummyKey("PhotoId", mrchId)] = photoId;
  dummyPhotoIds[dummyKey("AlbumId", mrchId)] = albumId;
  // A second save for the same merchant id overwrites both ids, which are persisted at once.
  _saveDummyIdState();
}

std::optional<std::string> GLWOrderWrapper::_getPhotoIdForMrchId(std::int64_t mrchId) {
  // Reloads on every read, so ids saved by another wrapper are seen.
  _loadDummyIdState();
  auto it = dummyPhotoIds.find(dummyKey("PhotoId", mrchId));
  return it == dummyPhotoIds.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::optional<std::string> GLWOrderWrapper::_getAlbumIdForMrchId(std::int64_t mrchId) {
  _loadDummyIdState();
  auto it = dummyPhotoIds.find(dummyKey("AlbumId", mrchId));
  return it == dummyPhotoIds.end() ? std::nullopt : std::optional<std::string>(it->second);
}

void GLWOrderWrapper::_resetPhotoIds() {
  // Clears the ids of every guest and merchant, not just one.
  dummyPhotoIds.clear();
  _saveDummyIdState();
}

// ---- the task layer's operations ----

bool GLWOrderWrapper::respondsTo(std::string_view s) const {
  return s == kGLWSaveProjectSucceeded || s == kGLWSaveProjectFailed || s == kGLWProjectImageUploadSucceeded ||
         s == kGLWProjectImageUploadFailed || s == kGLWProjectImageUploadDidSendBytes ||
         s == kGLWProjectImageUploadReceivedData || s == kGLWSaveOrderSucceeded || s == kGLWSaveOrderFailed ||
         s == kGLWProjectSpecSucceeded || s == kGLWProjectSpecFailed || s == kGLWSaveAddressBookSucceeded ||
         s == kGLWSaveAddressBookFailed || s == kGLWTaskDidStopped;
}

void GLWOrderWrapper::performWithObject(std::string_view s, const Value& object) {
  if (s == kGLWSaveProjectSucceeded) {
    // A success payload of the wrong type turns into a kGLWErrorNoRequest failure for project
    // saves and order saves. The other successes pass a possibly null pointer on.
    if (auto p = object.object<GLWProject>()) return saveProjectSucceededWithData(p);
    return saveProjectFailedWithError(GLWPublisherError(kGLWErrorNoRequest));
  }
  if (s == kGLWProjectImageUploadSucceeded) return projectImageUploadSucceededWithData(object.object<GLWUserPhotoImage>());
  if (s == kGLWSaveOrderSucceeded) {
    if (auto o = object.object<GLWOrder>()) return saveOrderSucceededWithData(o);
    return saveOrderFailedWithError(GLWPublisherError(kGLWErrorNoRequest));
  }
  if (s == kGLWProjectSpecSucceeded) return projectSpecSucceededWithData(object.object<GLWProjectSpec>());
  if (s == kGLWSaveAddressBookSucceeded) return saveAddressBookSuccededWithData(object.object<GLWAddressBook>());
}

void GLWOrderWrapper::performWithError(std::string_view s, const platform::Error& error) {
  // Failures are routed by selector. Selectors not listed here are ignored.
  if (s == kGLWSaveProjectFailed) return saveProjectFailedWithError(error);
  if (s == kGLWProjectImageUploadFailed) return projectImageUploadFailedWithError(error);
  if (s == kGLWSaveOrderFailed) return saveOrderFailedWithError(error);
  if (s == kGLWProjectSpecFailed) return projectSpecFailedWithError(error);
  if (s == kGLWSaveAddressBookFailed) return saveAddressBookFailedWithError(error);
}

void GLWOrderWrapper::performWithIntegers(std::string_view s, std::int64_t a, std::int64_t b, std::int64_t c) {
  // Only byte progress arrives as integers, and it is passed straight to the delegate.
  if (s == kGLWProjectImageUploadDidSendBytes) projectImageUploadDidSendBytes(a, b, c);
}
