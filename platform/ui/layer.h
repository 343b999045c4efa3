// Layer: what the screen shows of a view, or a stand-alone layer added into
// a view's layer: geometry, appearance, sublayers and recorded animations.
//
// Every view has one layer (its backing layer, `view()` answers the view);
// the view's geometry and its alpha, hidden flag and background colour live
// in that layer, so setting them through the layer or through the view is the
// same change (only the view's setters are observable and animated, see
// view.h). A view's subviews' layers are sublayers of its layer, in the same
// order, with any stand-alone sublayers among them.
//
// Geometry: `position` is where the anchor point (relative to the bounds,
// (0.5, 0.5) by default) lies in the superlayer; the affine transform turns
// and scales the bounds about that point. `frame` is derived: the bounding
// box, in the superlayer, of the transformed bounds. Setting the frame with
// the identity transform sets the position and the bounds' size (the bounds'
// origin stays). With another transform (the platform leaves this undefined;
// this model defines it): the position moves so that the anchor point keeps
// its relative place in the new frame, and the bounds' size becomes the size
// whose transformed bounding box is the frame's size, where that has one
// solution (scales, and turns by multiples of a right angle); otherwise the
// size stays.
//
// Animations (see animation.h): `addAnimation` attaches a copy under a key
// (an empty key is allowed and never replaces another); an animation under a
// key that is already used replaces the earlier one. The delegate hears
// `animationDidStart` and `animationDidStop` on later main-loop turns, never
// inside the call that caused them. At the end of its active duration an
// animation stops with finished true and is taken off the layer, unless
// `removedOnCompletion` is false (then it stays, finished, until removed).
// Removing an animation before its end (`removeAnimationForKey`,
// `removeAllAnimations`, replacement, or taking the layer off its superlayer
// with `removeFromSuperlayer`) stops it with finished false. Animations that
// repeat forever end only by removal.
//
// Contents: an image the layer shows over its background colour, filling
// its bounds (a view's content mode places it, see snapshot.h); image views
// and bars set their layer's contents.
//
// Threads: main thread only. Ownership: layers are made with
// std::make_shared; a layer holds its sublayers, its mask and its
// animations; the superlayer is a plain back pointer.
// Failure: none; adding a layer into itself or its own sublayer tree, or
// inserting relative to a layer that is not a sublayer, is ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "platform/ui/animation.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

namespace platform {

class View;

// The view animation that made a layer animation (view_animation.cpp): told
// at once when the layer drops that animation before its end.
class LayerAnimationOwner {
 public:
  virtual ~LayerAnimationOwner() = default;
  virtual void layerAnimationRemoved() = 0;
};

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  Layer();
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // The view this layer backs; nullptr for a stand-alone layer.
  View* view() const { return view_; }
  // What a dump shows of a stand-alone sublayer of a view, on a line of its
  // own under the view ("" shows nothing, the base's answer).
  virtual std::string dumpDescription() const { return {}; }

  // Geometry (see above).
  const Rect& bounds() const { return bounds_; }
  void setBounds(const Rect& bounds);
  Point position() const { return position_; }
  void setPosition(Point position);
  Point anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(Point anchorPoint);
  const AffineTransform& affineTransform() const { return transform_; }
  void setAffineTransform(const AffineTransform& transform);
  Rect frame() const;
  void setFrame(const Rect& frame);
  // Maps a point of this layer's bounds into its superlayer, and back.
  Point pointToSuperlayer(Point p) const;
  Point pointFromSuperlayer(Point p) const;

  // Appearance.
  double opacity() const { return opacity_; }
  void setOpacity(double opacity) { opacity_ = opacity; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  const Color& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const Color& color) { backgroundColor_ = color; }
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius) { cornerRadius_ = radius; }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks) { masksToBounds_ = masks; }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width) { borderWidth_ = width; }
  const Color& borderColor() const { return borderColor_; }
  void setBorderColor(const Color& color) { borderColor_ = color; }
  const Color& shadowColor() const { return shadowColor_; }
  void setShadowColor(const Color& color) { shadowColor_ = color; }
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double opacity) { shadowOpacity_ = opacity; }
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size offset) { shadowOffset_ = offset; }
  const ImagePtr& contents() const { return contents_; }
  void setContents(ImagePtr contents) { contents_ = std::move(contents); }
  const std::shared_ptr<Layer>& mask() const { return mask_; }
  void setMask(std::shared_ptr<Layer> mask) { mask_ = std::move(mask); }

  // The tree. Adding a layer that has a superlayer moves it (its animations
  // go on); `removeFromSuperlayer` takes it off and stops its animations and
  // those of its sublayers.
  Layer* superlayer() const { return superlayer_; }
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  void addSublayer(std::shared_ptr<Layer> layer);
  void insertSublayerAtIndex(std::shared_ptr<Layer> layer, std::size_t index);
  void insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling);
  void insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling);
  void removeFromSuperlayer();

  // Animations (see above).
  void addAnimation(const Animation& animation, const std::string& key);
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();
  // The attached copy, or nullptr.
  std::shared_ptr<const Animation> animationForKey(const std::string& key) const;
  // Keys of the attached animations that have one, in order of adding.
  std::vector<std::string> animationKeys() const;

  struct AttachedAnimation {
    std::string key;
    std::shared_ptr<const Animation> animation;
    double startedAt = 0;  // platform clock (monotonic) seconds
    double endsAt = 0;     // infinity for an animation that repeats forever
    bool finished = false;
  };
  // Every attached animation, keyed or not, in order of adding.
  std::vector<AttachedAnimation> attachedAnimations() const;

  // For view animations (view_animation.cpp): attaches an animation that
  // `owner` ends itself (no end of its own, no delegate calls), starting after
  // `delay`, or replaces the values of the one under `key` if `owner`
  // already attached it.
  void addOwnedAnimation(const Animation& animation, const std::string& key,
                         const std::shared_ptr<LayerAnimationOwner>& owner, double delay);
  // Takes off every animation of `owner` without telling anyone.
  void removeAnimationsOwnedBy(const LayerAnimationOwner* owner);

 private:
  friend class View;
  struct Attached;

  void detachFromSuperlayer();
  void insertSublayer(std::shared_ptr<Layer> layer, std::size_t index);
  bool isAncestorOrSelf(const Layer* layer) const;
  void removeAttached(std::size_t index, bool tellDelegate);
  void stopAnimationsInTree();
  void animationEnded(std::uint64_t serial);

  View* view_ = nullptr;
  Layer* superlayer_ = nullptr;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  Rect bounds_;
  Point position_;
  Point anchorPoint_{0.5, 0.5};
  AffineTransform transform_;
  double opacity_ = 1;
  bool hidden_ = false;
  bool masksToBounds_ = false;
  Color backgroundColor_;
  double cornerRadius_ = 0;
  double borderWidth_ = 0;
  Color borderColor_ = Color::blackColor();
  Color shadowColor_ = Color::blackColor();
  double shadowOpacity_ = 0;
  Size shadowOffset_{0, -3};
  std::shared_ptr<Layer> mask_;
  ImagePtr contents_;
  std::vector<Attached> animations_;
};

}  // namespace platform
