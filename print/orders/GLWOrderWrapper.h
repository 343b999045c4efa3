// GLWOrderWrapper: the order flow that turns the kit's current client
// project into a project and an order on the print service: it makes sure
// somebody is signed in (the user, or the guest account in dummy mode),
// fetches the product's detail sheet when the controller holds none,
// moves the chosen recipients and the return address into the account's
// address book, saves the server project (surface categories of numbered
// surfaces, the photos already on the service in them), has the photos
// uploaded (GLWUploadManager, through the kit's upload starter) or leaves
// them for later, creates the order with one line item and, in the
// foreground, places it (BROWSING, then CONFIRMED) with a local
// notification. It also updates a line item's quantity on a copy of an
// order, places a given order and resumes a broken flow by the progress
// state.
//
// The flow's state lives in the controller: `currentOrderProgressState`
//   0 not started (each new wrapper), 1 building the project, 2 uploading,
//   3 project saved and no foreground upload, 4 creating the order,
//   5 order saved, 6 order placed;
// `uploadStatus` (2 uploaded, 3 failed, 4 cancelled written here),
// `serverProject`, `serverOrder`, `projectSpec`.
//
// Where the flow cannot go on it says so to the delegate with an error:
// a failed detail sheet request (`orderRetrievalFailedWithError`), an
// index that names no line item (the same; nothing is saved), a failed
// project save or order save, a failed upload (`uploadFailed` with the last
// upload's error). A failed recipient transfer or return-address save shows
// the kit's alert and ends the flow (a return address whose save failed
// keeps its contact id). Transfer results are matched to the recipients by
// their position key. A print-service photo id without ";" is not taken as
// a stored photo: its surface stays empty and the upload adds it. Guest
// photo ids are kept in the per-user store under "Dummy_PhotoAlbumIds".
//
// Threads: main thread. Ownership: the caller may let go of the wrapper at
// once; every task, transfer and upload it starts holds it until it
// answers; it holds its delegate strongly. Failure: only through the
// delegate (and the kit's alerts); a logout answer throws GLWException.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "print/GLWLoginWrapper.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWProjectTasks.h"
#include "print/orders/GLWUploadManager.h"
#include "print/recipients/GLWAddressTransferWrapper.h"

inline constexpr const char* kGLWDummyPhotoAlbumIdsKey = "Dummy_PhotoAlbumIds";

class GLWOrderWrapperDelegate {
 public:
  virtual ~GLWOrderWrapperDelegate() = default;
  virtual void orderWrapperLoginFailedWithError(const platform::Error& error) = 0;
  virtual void projectCreated() {}
  virtual void uploadingImage(std::int32_t uploaded, std::int32_t outOf) {}
  virtual void uploadProgressUpdate(std::int64_t bytesSent, std::int64_t totalBytesSent,
                                    std::int64_t totalBytesExpectedToSend) {}
  virtual void projectImageUploadSucceededWithData(const std::shared_ptr<GLWUserPhotoImage>& image) {}
  virtual void uploadCompleted() {}
  virtual void uploadFailed(const platform::OptionalError& error) {}
  virtual void orderCreated() {}
  virtual void orderPlaced(const std::shared_ptr<GLWOrder>& order) {}
  virtual void orderRetrieved(const std::shared_ptr<GLWOrder>& order) {}
  virtual void orderFailedWithError(const platform::Error& error) {}
  virtual void orderRetrievalFailedWithError(const platform::Error& error) {}
};

// The seam through which the project-save step can be replaced.
class GLWOrderWrapperTaskFactory {
 public:
  virtual ~GLWOrderWrapperTaskFactory() = default;
  virtual std::shared_ptr<GLWSaveProjectTask> createSaveProjectTask(std::shared_ptr<GLWAuthentication> auth,
                                                                    std::shared_ptr<GLWProject> project,
                                                                    std::shared_ptr<GLWTaskDelegate> delegate) = 0;
};

class GLWOrderWrapper : public GLWTaskDelegate,
                        public GLWLoginWrapperDelegate,
                        public GLWUploadManagerDelegate,
                        public GLWAddressTransferWrapperDelegate,
                        public GLWOrderWrapperTaskFactory,
                        public std::enable_shared_from_this<GLWOrderWrapper> {
 public:
  // The only way to make one (a plain construction is refused).
  static std::shared_ptr<GLWOrderWrapper> create(std::shared_ptr<GLWProjectBase> product, std::int32_t quantity,
                                                 std::shared_ptr<GLWOrderWrapperDelegate> delegate, bool isDummy);

  // Flow operations.
  void processOrderWithUploadInBackground();
  void processOrderWithUpload(bool upload);
  void createOrderForProject(const std::shared_ptr<GLWProject>& project, std::shared_ptr<GLWTaskDelegate> delegate);
  void placeOrder(const std::shared_ptr<GLWOrder>& order, std::shared_ptr<GLWTaskDelegate> delegate);
  void updateQuantity(std::int32_t quantity, const std::shared_ptr<GLWOrder>& order, std::size_t lineItemIndex,
                      std::shared_ptr<GLWTaskDelegate> delegate);
  void retryOrder();
  void startBackgroundUpload();
  void setUploadFlag(bool upload) { doUpload = upload; }
  static void _ignoreItemsWithZeroPrice(GLWOrder& order);

  // Queries on the controller's client project.
  static bool isSignatureCard();
  static bool hasReturnAddress();
  static bool isReturnAddressRequired();

  // Guest photo ids.
  void _loadDummyIdState();
  void _saveDummyIdState();
  void _setPhotoId(const std::string& photoId, const std::string& albumId, std::int64_t mrchId);
  std::optional<std::string> _getPhotoIdForMrchId(std::int64_t mrchId);
  std::optional<std::string> _getAlbumIdForMrchId(std::int64_t mrchId);
  void _resetPhotoIds();

  // Steps (the retry re-enters at the project build and the upload).
  void verifyProjectSpec();
  void _createProject();
  std::vector<std::shared_ptr<GLWSurfaceCategory>> createSurfaceCategories() const;
  static std::shared_ptr<GLWSurface> addNewSurfaceWithNumber(std::int64_t number, const std::shared_ptr<GLWImage>& image);
  void _uploadImagesToProject();
  void addReturnAddressToAccount();
  // The parts of a new server project that come from the client project:
  // the rendering attribute, the attributes and the surface categories.
  static void fillServerProject(GLWProject& project, GLWProjectBase& client);

  // GLWOrderWrapperTaskFactory
  std::shared_ptr<GLWSaveProjectTask> createSaveProjectTask(std::shared_ptr<GLWAuthentication> auth,
                                                            std::shared_ptr<GLWProject> project,
                                                            std::shared_ptr<GLWTaskDelegate> delegate) override;

  // Answers: login.
  void loginWrapperLoginSucceeded() override;
  void loginWrapperLoginFailedWithError(const platform::Error& error) override;
  void loginWrapperLogoutSucceeded();
  void loginWrapperLogoutFailedWithError(const platform::Error& error);
  // Detail sheet, address book, project save, image upload, order save.
  void projectSpecSucceededWithData(const std::shared_ptr<GLWProjectSpec>& spec);
  void projectSpecFailedWithError(const platform::Error& error);
  void saveAddressBookSuccededWithData(const std::shared_ptr<GLWAddressBook>& contact);
  void saveAddressBookFailedWithError(const platform::Error& error);
  void saveProjectSucceededWithData(const std::shared_ptr<GLWProject>& project);
  void saveProjectFailedWithError(const platform::Error& error);
  void projectImageUploadSucceededWithData(const std::shared_ptr<GLWUserPhotoImage>& image);
  void projectImageUploadFailedWithError(const platform::Error& error);
  void saveOrderSucceededWithData(const std::shared_ptr<GLWOrder>& order);
  void saveOrderFailedWithError(const platform::Error& error);
  // GLWAddressTransferWrapperDelegate
  void addressTransferSucceded(const GLWContacts& contacts) override;
  void addressTransferFailed(const GLWAddressTransferResults& results) override;
  // GLWUploadManagerDelegate
  void imageUploadsSuccessful() override;
  void imageUploadsFailed(const platform::Value& failed, const platform::OptionalError& error) override;
  void imageUploadsCancelled(const platform::Value& cancelled) override;
  void projectImageUploadDidSendBytes(std::int64_t bytesSent, std::int64_t totalBytesSent,
                                      std::int64_t totalBytesExpectedToSend) override;
  bool respondsToUploadingImage() const override { return true; }
  void uploadingImage(std::int32_t uploaded, std::int32_t outOf) override;
  // GLWTaskDelegate
  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;
  void performWithIntegers(std::string_view selector, std::int64_t a, std::int64_t b, std::int64_t c) override;
  void perform(std::string_view selector) override {}

  // Fields.
  std::shared_ptr<GLWOrderWrapperDelegate> delegate;
  std::shared_ptr<GLWProjectBase> projectBase;
  std::int32_t initialQuantity = 0;
  std::shared_ptr<GLWProject> project;
  std::shared_ptr<GLWAuthentication> auth;
  bool isUsingDummyAccount = false;
  std::map<std::string, std::string> dummyPhotoIds;
  std::string shippingOption;
  bool doUpload = false;
  bool uploadInBackground = false;
  bool isPlaceOrderMode = false;
  bool shouldCancelOrder = false;
  // Makes the save-project task; the wrapper itself unless replaced.
  std::shared_ptr<GLWOrderWrapperTaskFactory> taskFactory() const;
  void setTaskFactory(std::shared_ptr<GLWOrderWrapperTaskFactory> factory) { taskFactory_ = std::move(factory); }

 private:
  GLWOrderWrapper() = default;
  void startRecipientTransfer();
  void afterRecipients();
  std::string dummyKey(const char* kind, std::int64_t mrchId) const;

  // Held weakly: the wrapper is its own factory by default.
  std::weak_ptr<GLWOrderWrapperTaskFactory> selfFactory_;
  std::shared_ptr<GLWOrderWrapperTaskFactory> taskFactory_;
  std::optional<std::string> savedReturnContactId_;
};
