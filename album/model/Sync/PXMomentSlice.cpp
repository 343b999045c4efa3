/*
 * Builds, measures and archives a slice of moment value objects; unarchived reads what archived
 * writes, so both must keep the same class name and keys.
 */
#include "album/model/Sync/PXMomentSlice.h"

#include <algorithm>

#include "platform/foundation/keyed_archive.h"

namespace {

constexpr const char* kClassName = "PXMomentSlice";

}  // namespace

std::shared_ptr<PXMomentSlice> PXMomentSlice::sliceWithMoments(std::vector<std::shared_ptr<PXMomentVO>> moments) {
  auto slice = std::make_shared<PXMomentSlice>();
  slice->moments = std::move(moments);
  return slice;
}

double PXMomentSlice::maxModifyAt() const {
  double latest = 0;
  bool first = true;
  for (const auto& vo : moments) {
    if (!vo) continue;
    // The first non-null moment sets the value outright, so a slice whose times are all negative
    // answers its greatest one rather than 0; null entries are skipped.
    latest = first ? vo->modifyAt : std::max(latest, vo->modifyAt);
    first = false;
  }
  return latest;
}

platform::Value PXMomentSlice::archived() const {
  platform::List list;
  for (const auto& vo : moments)
    if (vo) list.push_back(vo->archived());
  return platform::archivedObject(kClassName, {{"moments", platform::Value(std::move(list))},
                                               {"alreadySaved", platform::Value(alreadySaved)}});
}

std::shared_ptr<PXMomentSlice> PXMomentSlice::unarchived(const platform::Value& archive) {
  if (platform::archivedClassName(archive) != kClassName) return nullptr;
  auto slice = std::make_shared<PXMomentSlice>();
  if (const platform::Value* list = archive.find("moments"); list && list->isList())
    for (const auto& item : list->list())
      if (auto vo = PXMomentVO::unarchived(item)) slice->moments.push_back(std::move(vo));
  slice->alreadySaved = archive["alreadySaved"].boolValue();
  return slice;
}
