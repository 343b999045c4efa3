// QMFileOperationView: the overlay the folder browser lays over itself when
// its "more" button is tapped: a blurred snapshot of the host with three
// buttons, "上传", "新建文件夹" and "选择文件" (images above their titles,
// 80 × 85 at y 60, at x m, m + s and m + 2s: m 20 on a phone, on a tablet
// max((W − 420) / 2, 20); s = (W − 240 − 2m) / 2 + 80, W the main screen's
// width, taken anew by `layoutButtons`). A tap on a button records its usage event (3043, 3046, 3047) and
// sends its operation to the delegate; the overlay stays, the delegate
// removes it. A tap elsewhere removes the overlay and tells the delegate
// `operationViewDissmissed`.
//
// `showInView` blurs the host's snapshot (radius 30, 2 iterations, white
// tint) into `backgroundView` (aspect fill), adds the overlay to the host
// and pins it to the host's edges; `dismiss` removes it from its host.
//
// QMPopupView: the nib "QMPopupView" (its last top-level object, made by
// `getInstanceDelegate`) with three buttons whose actions send `popUpload`,
// `popNew` and `popEdit` to its delegate. Nothing in the application makes
// one; it is kept for the nib.
//
// Threads: main thread only. Ownership: the delegates are held weakly; the
// host holds a shown overlay. Failure: none; a host of empty bounds gives
// no background picture.
#pragma once

#include <array>
#include <memory>

#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/view.h"

inline constexpr double kQMFileOperationBlurRadius = 30;
inline constexpr int kQMFileOperationBlurIterations = 2;
inline constexpr unsigned long kQMFileOperationUploadEvent = 3043;
inline constexpr unsigned long kQMFileOperationCreateEvent = 3046;
inline constexpr unsigned long kQMFileOperationSelectEvent = 3047;

class QMFileOperationViewDelegate {
 public:
  virtual ~QMFileOperationViewDelegate() = default;
  virtual void operationUploadFile() {}
  virtual void operationCreateNewFolder() {}
  virtual void operationSelectFiles() {}
  virtual void operationViewDissmissed() {}
};

class QMFileOperationView : public platform::View {
 public:
  explicit QMFileOperationView(const platform::Rect& frame);

  std::shared_ptr<QMFileOperationViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<QMFileOperationViewDelegate> delegate) { delegate_ = std::move(delegate); }

  platform::ImageView& backgroundView() const { return *backgroundView_; }
  platform::Button& uploadButton() const { return *uploadButton_; }
  platform::Button& createButton() const { return *createButton_; }
  platform::Button& editButton() const { return *editButton_; }

  // The x of the three buttons for a screen `width` points wide.
  static std::array<double, 3> buttonOrigins(double width, bool tablet);
  // Places the buttons for the main screen's width now (as the overlay is
  // made, and again when the screen turned).
  void layoutButtons();

  void showInView(const std::shared_ptr<platform::View>& host);
  void dismiss();
  void layoutSubviews() override;

 private:
  void build();
  void tapped(platform::GestureRecognizer& recognizer);
  void buttonTapped(int which);

  std::shared_ptr<platform::ImageView> backgroundView_;
  std::shared_ptr<platform::Button> uploadButton_;
  std::shared_ptr<platform::Button> createButton_;
  std::shared_ptr<platform::Button> editButton_;
  std::weak_ptr<QMFileOperationViewDelegate> delegate_;
  bool built_ = false;
};

class QMPopupViewDelegate {
 public:
  virtual ~QMPopupViewDelegate() = default;
  virtual void popUpload() {}
  virtual void popNew() {}
  virtual void popEdit() {}
};

class QMPopupView : public platform::View {
 public:
  QMPopupView();
  static std::shared_ptr<QMPopupView> getInstanceDelegate(std::weak_ptr<QMPopupViewDelegate> delegate);

  platform::Button& editButton() const { return *editButton_; }
  void innerUpload();
  void innerNew();
  void innerEdit();

 private:
  std::weak_ptr<QMPopupViewDelegate> delegate_;
  std::shared_ptr<platform::Button> uploadButton_;
  std::shared_ptr<platform::Button> newButton_;
  std::shared_ptr<platform::Button> editButton_;
};

// Registers the nib "QMPopupView" (called by the browser's registering call).
void QMRegisterPopupViewNib();
