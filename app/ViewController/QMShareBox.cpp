/*
 * Keeps the installed box in one function-local static, so shared() returns whatever install last
 * stored, or null before that.
 */
#include "app/ViewController/QMShareBox.h"

namespace {

std::shared_ptr<QMShareBox>& slot() {
  static std::shared_ptr<QMShareBox> box;
  return box;
}

}  // namespace

std::shared_ptr<QMShareBox> QMShareBox::shared() { return slot(); }

void QMShareBox::install(std::shared_ptr<QMShareBox> box) { slot() = std::move(box); }
