// Snapshots: a view's layer tree composited into an image through the
// canvas (platform/image/graphics_context.h), and the placement of an
// image in a rectangle by a view's content mode.
//
// `renderLayerInContext` draws a layer and its sublayers into the context's
// current user space, in tree order (back to front), the layer's own bounds
// mapped onto that space: for each layer, its background colour filled over
// its bounds, then its contents (layer.h) placed by its view's content mode
// (a stand-alone layer's fill the bounds), then its sublayers, each moved
// by its position, anchor point, bounds origin and affine transform (a
// shear is left out: a transform is taken as translation, turn and scale).
// Hidden layers and layers of no opacity are skipped; opacity multiplies
// down the tree, each fill and image drawn with the product (overlapping
// children of a half-transparent view are not flattened first); a layer
// that masks to its bounds clips its sublayers. Borders, corners, shadows,
// masks and text are not drawn, nor what `drawRect` draws.
//
// `snapshotView` is an image of the view's bounds at `scale` (0: the
// device's screen scale): a transparent canvas of the bounds' size, the
// view's own layer rendered into it (its own position, transform and
// hidden flag do not count; its opacity does).
//
// Threads: main thread only (the tree is read as it stands).
// Ownership: the answer is a new image owned by the caller.
// Failure: a view of empty bounds or a scale below 0 gives nullptr.
#pragma once

#include "platform/image/graphics_context.h"
#include "platform/image/image.h"
#include "platform/ui/geometry.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"

namespace platform {

void renderLayerInContext(const Layer& layer, GraphicsContext& context);
ImagePtr snapshotView(const View& view, double scale);

// Where an image of `imageSize` goes in `bounds` under `mode` (Redraw and
// ScaleToFill fill the bounds).
Rect imageRectForContentMode(Size imageSize, const Rect& bounds, ContentMode mode);

}  // namespace platform
