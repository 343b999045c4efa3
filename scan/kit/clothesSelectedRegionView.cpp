/*
 * Parses a "left,right,top,bottom" text into edges scaled by 320/512 and draws a dashed white
 * frame along them. Callers set cropRegion and then call toDrawSelectedRegion. That call stores
 * the four edges and asks for a redraw, which drawRect carries out with the stored values.
 */
#include "scan/kit/clothesSelectedRegionView.h"

#include "platform/core/log.h"
#include "platform/image/graphics_context.h"
#include "platform/text/string_ops.h"

namespace {
constexpr platform::LogCategory kLog{"scan-kit"};
}  // namespace

clothesSelectedRegionView::clothesSelectedRegionView(const platform::Rect& frame) : View(frame) {
  setBackgroundColor(platform::Color::clearColor());
}

void clothesSelectedRegionView::toDrawSelectedRegion() {
  const auto parts = platform::componentsSeparatedByString(cropRegion_, ",");
  if (parts.size() < 4) {
    platform::logWarning(kLog, "a selected region needs four numbers: \"" + cropRegion_ + "\"");
    return;
  }
  // For example, 512 becomes 320 and 256 becomes 160; any parts after the fourth are ignored.
  const double scale = 320.0 / 512.0;
  left_ = platform::doubleValue(parts[0]) * scale;
  right_ = platform::doubleValue(parts[1]) * scale;
  top_ = platform::doubleValue(parts[2]) * scale;
  bottom_ = platform::doubleValue(parts[3]) * scale;
  setNeedsDisplay();
}

void clothesSelectedRegionView::drawRect(const platform::Rect&) {
  auto context = platform::currentContext();
  if (!context) return;
  context->setStrokeColor(platform::Color::whiteColor());
  context->setLineWidth(8);
  context->setLineDash(0, {40, 8});
  // The ends shifted by 4, half of the 8-point stroke, move where neighbouring strokes meet at the
  // corners.
  context->strokeLine({left_, top_}, {right_, top_});
  context->strokeLine({right_, top_ - 4}, {right_, bottom_});
  context->strokeLine({right_ + 4, bottom_}, {left_, bottom_});
  context->strokeLine({left_ + 4, bottom_ + 4}, {left_ + 4, top_});
}
