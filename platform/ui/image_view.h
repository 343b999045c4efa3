// ImageView: a view that shows an image, a highlighted image while
// highlighted, or a sequence of animation images.
//
// What it shows (`displayedImage`): while animating, the current animation
// frame; otherwise the highlighted image while highlighted and one is set,
// else the image. The shown image is the layer's contents (layer.h), placed
// by the content mode (ScaleToFill by default) in snapshots (snapshot.h).
// `sizeThatFits` is the image's point size (zero without one);
// `ImageView(image)` takes the image's size as its frame. Like the
// platform's, an image view takes no user interaction by default.
//
// Animation: `startAnimating` with at least one animation image shows the
// first frame at once and steps to the next every `animationDuration` /
// number of images seconds of the platform clock (virtual in tests); the
// duration defaults to 1/30 s per image. With a repeat count n above 0 it
// stops by itself after n rounds (then `isAnimating` is false and the image
// shows again); 0 repeats until `stopAnimating`. Changing the animation
// images stops a running animation.
//
// Loading from the network (`setImageWithURL`, web_image.h): the placeholder
// at once, then the image from the shared image cache or the downloader; a
// later call or `cancelCurrentImageLoad` cancels the earlier load, whose
// image then never shows.
//
// A new image marks the superview and its superview for layout (a cell's
// content view and the cell, a button), so they place it again.
//
// A dump shows `image="name"` (a named image) or `image=WxH` (its point
// size), and "animating" while it animates.
//
// Threads: main thread only. Ownership: made with std::make_shared (the
// animation and loads refer to it weakly); it holds its images and its
// current load. Failure: none.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/image/image.h"
#include "platform/ui/view.h"
#include "platform/ui/web_image.h"

namespace platform {

class Timer;

class ImageView : public View {
 public:
  ImageView();
  explicit ImageView(const Rect& frame);
  explicit ImageView(ImagePtr image, ImagePtr highlightedImage = nullptr);
  ~ImageView() override;

  const ImagePtr& image() const { return image_; }
  void setImage(ImagePtr image);
  const ImagePtr& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(ImagePtr image);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);

  const std::vector<ImagePtr>& animationImages() const { return animationImages_; }
  void setAnimationImages(std::vector<ImagePtr> images);
  // Seconds of one round; 0 means 1/30 s per image.
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
  int animationRepeatCount() const { return repeatCount_; }
  void setAnimationRepeatCount(int count) { repeatCount_ = count; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animationTimer_ != nullptr; }

  // The image shown now (see above), or nullptr.
  ImagePtr displayedImage() const;

  // Loads from the network (web_image.h).
  void setImageWithURL(const std::string& url, ImagePtr placeholder = nullptr, WebImageCompletion completion = {});
  void cancelCurrentImageLoad();

  Size sizeThatFits(Size size) const override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  // Shows `displayedImage`; `resized`: the image's size may have changed.
  void showCurrent(bool resized = false);
  void tick();

  ImagePtr image_;
  ImagePtr highlightedImage_;
  bool highlighted_ = false;
  std::vector<ImagePtr> animationImages_;
  double animationDuration_ = 0;
  int repeatCount_ = 0;
  std::shared_ptr<Timer> animationTimer_;
  std::size_t frame_ = 0;
  std::size_t ticks_ = 0;
  std::shared_ptr<ImageLoad> load_;
};

// "\"name\"" for a named image, else "WxH" (its point size), for dumps.
std::string imageDumpText(const Image& image);

}  // namespace platform
