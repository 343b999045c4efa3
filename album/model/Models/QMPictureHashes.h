// Stored pictures (`QMPicture`) by fast hash, for the camera-roll scan and the
// display photos. The picture table has no index on "fastHash" (its stored
// shape is kept), so any query by hash reads every row; these read only each
// row's number and hash, and make records of the pictures wanted alone,
// rather than binding every hash to an "IN" list that the database first
// copies into a temporary index and then probes once per row.
//
// Threads: any; the reads run on the record layer's database queue (at once
// when called on it). Ownership: the answers are the caller's; the records are
// the layer's live objects. The views given stay the caller's: answers view
// the same texts. Failure: as the record layer: nothing found when no
// database is open or a statement fails (logged there).
#pragma once

#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/TextViewIndex.h"

// The hashes of `hashes` that at least one stored picture holds (views of
// the texts of `hashes`).
std::unordered_set<std::string_view> heldFastHashes(const std::unordered_set<std::string_view>& hashes);

// Gives each hash of `byHash` (its entries empty) that a stored picture holds
// the first such picture: the lowest row, the one "fastHash = ?" finds first.
// Entries of the other hashes stay empty.
void findFirstPicturesOfFastHashes(TextViewIndex<std::shared_ptr<QMPicture>>& byHash);
