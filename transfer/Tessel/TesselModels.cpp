/*
 * Key maps that tell the JSON model layer which answer path fills each model member. Each map is
 * built once, on the first call of its model's accessor, and returned by reference after that.
 * Whole-answer models start from a shared map of the base's "code" and "msg" and add their payload
 * under "data.". List-entry models map top-level keys, since each is one element of a list.
 * `TesselChunkInfo` nests the `TesselVDXInfo` map for its list of storage locations.
 */
#include "transfer/Tessel/TesselModels.h"

namespace {

// The base's member pointers are mapped into a map of the derived type T, so that each
// whole-answer model shares the same two entries.
template <typename T>
platform::JSONKeyMap<T> baseMap() {
  platform::JSONKeyMap<T> m;
  m.map("code", &TesselAPIBaseModel::code).map("msg", &TesselAPIBaseModel::msg);
  return m;
}

}  // namespace

const platform::JSONKeyMap<TesselToken>& TesselToken::JSONKeyPathsByPropertyKey() {
  // A function-local static is built once, and its first initialisation is thread-safe under
  // C++11, so later calls only return the same map.
  static const auto m = baseMap<TesselToken>()
                            .map("data.token", &TesselToken::token)
                            .map("data.createTime", &TesselToken::createTime)
                            .map("data.expireTime", &TesselToken::expireTime);
  return m;
}

const platform::JSONKeyMap<TesselTransaction>& TesselTransaction::JSONKeyPathsByPropertyKey() {
  // The service's "data.id" fills `tesselId`; the other names match their members one to one.
  static const auto m = baseMap<TesselTransaction>()
                            .map("data.chunkNumber", &TesselTransaction::chunkNumber)
                            .map("data.createTime", &TesselTransaction::createTime)
                            .map("data.ext", &TesselTransaction::ext)
                            .map("data.id", &TesselTransaction::tesselId)
                            .map("data.gcid", &TesselTransaction::gcid)
                            .map("data.md5", &TesselTransaction::md5)
                            .map("data.size", &TesselTransaction::size)
                            .map("data.status", &TesselTransaction::status)
                            .map("data.type", &TesselTransaction::type)
                            .map("data.name", &TesselTransaction::name)
                            .map("data.appKey", &TesselTransaction::appKey);
  return m;
}

const platform::JSONKeyMap<TesselTaskStatus>& TesselTaskStatus::JSONKeyPathsByPropertyKey() {
  // The same "status" key is read as an unsigned number here, while `TesselTransaction` reads it
  // as a 32-bit signed one.
  static const auto m = baseMap<TesselTaskStatus>()
                            .map("data.status", &TesselTaskStatus::status)
                            .map("data.progress", &TesselTaskStatus::progress);
  return m;
}

const platform::JSONKeyMap<TesselChunk>& TesselChunk::JSONKeyPathsByPropertyKey() {
  // The payload is not an object here: "data" itself is the chunk id string.
  static const auto m = baseMap<TesselChunk>().map("data", &TesselChunk::chunkId);
  return m;
}

const platform::JSONKeyMap<TesselFileMetadata>& TesselFileMetadata::JSONKeyPathsByPropertyKey() {
  // There is no base map and no "data." prefix, because each entry is one element of a list
  // answer.
  static const auto m = platform::JSONKeyMap<TesselFileMetadata>()
                            .map("chunkNumber", &TesselFileMetadata::chunkNumber)
                            .map("createTime", &TesselFileMetadata::createTime)
                            .map("ext", &TesselFileMetadata::ext)
                            .map("id", &TesselFileMetadata::tesselId)
                            .map("md5", &TesselFileMetadata::md5)
                            .map("size", &TesselFileMetadata::size)
                            .map("status", &TesselFileMetadata::status)
                            .map("type", &TesselFileMetadata::type)
                            .map("name", &TesselFileMetadata::appKey);
  return m;
}

const platform::JSONKeyMap<TesselChunkMetadata>& TesselChunkMetadata::JSONKeyPathsByPropertyKey() {
  // The file id of a chunk entry comes from "fileId", not "id" as in the file entries.
  static const auto m = platform::JSONKeyMap<TesselChunkMetadata>()
                            .map("fileId", &TesselChunkMetadata::tesselId)
                            .map("timestamp", &TesselChunkMetadata::timestamp)
                            .map("sequence", &TesselChunkMetadata::sequence)
                            .map("md5", &TesselChunkMetadata::md5)
                            .map("size", &TesselChunkMetadata::size)
                            .map("length", &TesselChunkMetadata::length)
                            .map("offset", &TesselChunkMetadata::offset)
                            .map("status", &TesselChunkMetadata::status);
  return m;
}

const platform::JSONKeyMap<TesselVDXInfo>& TesselVDXInfo::JSONKeyPathsByPropertyKey() {
  // This map is also reached through the "vdxList" entry of `TesselChunkInfo`, so its keys are
  // relative to one list element.
  static const auto m = platform::JSONKeyMap<TesselVDXInfo>()
                            .map("offset", &TesselVDXInfo::offset)
                            .map("length", &TesselVDXInfo::length)
                            .map("md5", &TesselVDXInfo::md5)
                            .map("vdxKey", &TesselVDXInfo::vdxKey);
  return m;
}

const platform::JSONKeyMap<TesselChunkInfo>& TesselChunkInfo::JSONKeyPathsByPropertyKey() {
  static const auto m = platform::JSONKeyMap<TesselChunkInfo>()
                            .map("chunkNo", &TesselChunkInfo::chunkNo)
                            .map("offset", &TesselChunkInfo::offset)
                            .map("chunSize", &TesselChunkInfo::chunSize)
                            .map("extensionType", &TesselChunkInfo::extensionType)
                            .map("md5", &TesselChunkInfo::md5)
                            .map("referenceKey", &TesselChunkInfo::referenceKey)
                            .map("vdxList", &TesselChunkInfo::vdxList, TesselVDXInfo::JSONKeyPathsByPropertyKey());
  return m;
}
