// Stored pictures (`QMPicture`) by fast hash, for the camera-roll scan and the
// display photos. The picture table has no index on "fastHash" (its stored
// shape is kept), so any query by hash reads every row; these read only each
// row's number and hash (and id, when ids are asked for too), and make
// records of the pictures wanted alone, rather than binding every hash to an
// "IN" list that the database first copies into a temporary index and then
// probes once per row.
//
// Threads: any; the reads run on the record layer's database queue (at once
// when called on it). Ownership: the answers are the caller's; the records are
// the layer's live objects. The views given stay the caller's: answers view
// the same texts. Failure: as the record layer: nothing found when no
// database is open or a statement fails (logged there).
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/TextViewIndex.h"

// The hashes of `hashes` that at least one stored picture holds (views of
// the texts of `hashes`).
std::unordered_set<std::string_view> heldFastHashes(const std::unordered_set<std::string_view>& hashes);

// Gives each hash of `byHash` (its entries empty) that a stored picture holds
// the first such picture: the lowest row, the one "fastHash = ?" finds first.
// Entries of the other hashes stay empty.
void findFirstPicturesOfFastHashes(TextViewIndex<std::shared_ptr<QMPicture>>& byHash);

// The same, and in the same pass the stored pictures whose ids `isWantedId`
// accepts (`wantedIds` of them at most, so the pass may stop once all are
// found; "photoID IN (...)" of those ids would find the same), appended to
// `byId` in row order. The pass reads the pictures' row numbers, ids (when
// any is wanted) and hashes in row order; then the records of the rows
// wanted alone are made, in one statement (QMExtension::instancesOfRows: their
// range of row numbers when the pass met no other row between them). A
// picture both asked for and first of a hash is answered in both.
void findPicturesByIdAndFirstOfFastHashes(const std::function<bool(std::string_view)>& isWantedId,
                                          std::size_t wantedIds,
                                          TextViewIndex<std::shared_ptr<QMPicture>>& byHash,
                                          std::vector<std::shared_ptr<QMPicture>>& byId);
