// The file-storage service's answer models, each with the key map that fills
// it from an answer (platform/foundation/json_model.h: dotted key paths,
// numbers converted to the property's type, a missing key leaves zero or
// empty, a value of the wrong kind fails the mapping).
//
// The models that map a whole answer (`TesselToken`, `TesselTransaction`,
// `TesselTaskStatus`, `TesselChunk`) extend `TesselAPIBaseModel` ("code",
// "msg") and read their payload under "data"; the others are one entry of the
// "data" list of a list answer. Models are plain values.
//
// Threads: the key maps are built once and may be used from any thread.
// Ownership: models are plain values, copied freely; `ext` holds its own copy
// of the answer's dictionary.
// Failure: a mapping fails with the mapping layer's error
// (JSONModelErrorDomain) when a value has the wrong kind; a list answer
// leaves such an entry out (HttpTesselClient logs it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/foundation/json_model.h"

struct TesselAPIBaseModel {
  std::int32_t code = 0;
  std::string msg;
};

// The token answer.
struct TesselToken : TesselAPIBaseModel {
  std::string token;            // "data.token"
  std::uint64_t createTime = 0;  // "data.createTime", ms since 1970
  std::uint64_t expireTime = 0;  // "data.expireTime", ms since 1970
  static const platform::JSONKeyMap<TesselToken>& JSONKeyPathsByPropertyKey();
};

// The service's record of a stored file (head query, uploads).
struct TesselTransaction : TesselAPIBaseModel {
  std::uint64_t chunkNumber = 0;
  std::uint64_t createTime = 0;
  platform::Value ext;  // a dictionary
  std::string tesselId;  // "data.id"
  std::string gcid;
  std::string md5;
  std::uint64_t size = 0;
  std::int32_t status = 0;  // kTesselStatusUploaded: the service already holds the file
  std::int32_t type = 0;
  std::string name;
  std::string appKey;
  static const platform::JSONKeyMap<TesselTransaction>& JSONKeyPathsByPropertyKey();
};

// A transcoding task.
struct TesselTaskStatus : TesselAPIBaseModel {
  std::uint64_t status = 0;
  double progress = 0;
  static const platform::JSONKeyMap<TesselTaskStatus>& JSONKeyPathsByPropertyKey();
};

struct TesselChunk : TesselAPIBaseModel {
  std::string chunkId;  // "data"
  static const platform::JSONKeyMap<TesselChunk>& JSONKeyPathsByPropertyKey();
};

// One entry of the file metadata answer.
struct TesselFileMetadata {
  std::int32_t chunkNumber = 0;
  std::uint64_t createTime = 0;
  platform::Value ext;
  std::string tesselId;  // "id"
  std::string md5;
  std::uint64_t size = 0;
  std::int32_t status = 0;
  std::int32_t type = 0;
  std::string appKey;  // "name"
  static const platform::JSONKeyMap<TesselFileMetadata>& JSONKeyPathsByPropertyKey();
};

// One entry of the chunk metadata answer.
struct TesselChunkMetadata {
  std::string tesselId;  // "fileId"
  std::uint64_t timestamp = 0;
  std::int32_t sequence = 0;
  std::string md5;
  std::uint64_t size = 0;
  std::uint64_t length = 0;
  std::uint64_t offset = 0;
  std::int32_t status = 0;
  static const platform::JSONKeyMap<TesselChunkMetadata>& JSONKeyPathsByPropertyKey();
};

// One storage location of a chunk.
struct TesselVDXInfo {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string md5;
  std::string vdxKey;
  static const platform::JSONKeyMap<TesselVDXInfo>& JSONKeyPathsByPropertyKey();
};

// One entry of the chunk information answer.
struct TesselChunkInfo {
  std::int32_t chunkNo = 0;
  std::uint64_t offset = 0;
  std::uint64_t chunSize = 0;
  std::int32_t extensionType = 0;
  std::string md5;
  std::string referenceKey;
  std::vector<TesselVDXInfo> vdxList;  // "vdxList"; entries that fail to map are left out
  static const platform::JSONKeyMap<TesselChunkInfo>& JSONKeyPathsByPropertyKey();
};
