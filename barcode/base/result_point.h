// ResultPoint: a point of a QR symbol in image coordinates (pixels, float),
// the base of the finder and alignment patterns. A plain value type; the
// default point is (0, 0). Any thread.
#pragma once

class ResultPoint {
 public:
  ResultPoint() = default;
  ResultPoint(float x, float y) : x_(x), y_(y) {}
  virtual ~ResultPoint() = default;
  virtual float getX() const { return x_; }
  virtual float getY() const { return y_; }

 protected:
  float x_ = 0;
  float y_ = 0;
};
