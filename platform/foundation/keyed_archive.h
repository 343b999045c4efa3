// Keyed archives: the platform's way to keep object graphs as bytes (in a
// database column or a file) and get them back in a later run or build.
//
// What is archived is a Value tree: null, bools, integers, reals, text, bytes,
// dates, lists and dictionaries. Live objects (Value::object) have no archive
// form; archiving them fails.
//
// Archiving a C++ object. A class makes itself archivable by turning its
// fields into a Dict that names the class under "$class":
//
//   Value QMLocalPhotoToAlbumOperation::archived() const {
//     return archivedObject("QMLocalPhotoToAlbumOperation", {{"albumId", Value(albumId)}});
//   }
//   static std::shared_ptr<QMLocalPhotoToAlbumOperation> unarchived(const Value& v) {
//     if (archivedClassName(v) != "QMLocalPhotoToAlbumOperation") return nullptr;
//     ... read v["albumId"] ...
//   }
//
// Field values may themselves be archived objects (nested Dicts with their own
// "$class"). Keys beginning with "$" are reserved for the archive. A reader
// must tolerate missing keys (use the field's default) and ignore keys it does
// not know, so that archives written by an older or newer build still read.
//
// Format (little-endian): the magic "PLKA", one byte format version, one byte
// oldest reader version able to read it, a varint length of further header
// fields (skipped by readers that do not know them), then the root value, then
// a CRC-32 of everything before it. A value is a one-byte tag, a varint payload
// length and the payload, so that a reader skips value kinds it does not know
// (an unknown value reads as null in a list and is left out of a dictionary).
//
// Threads: any; no shared state.
// Failure: never throws or crashes on input; truncated, corrupted or
// too-deeply nested (over 512 levels) archives, and archives needing a newer
// reader, answer nothing and fill `error` ("NSCocoaErrorDomain" 3840; writing a
// value without archive form: 3852; file errors as in file_util.h).
#pragma once

#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace platform {

inline constexpr const char* kArchiveClassKey = "$class";

// A Dict holding `fields` and the class name under "$class".
Value archivedObject(std::string className, Dict fields = {});
// The "$class" of an archived object, or "" when `v` is none.
std::string archivedClassName(const Value& v);

class KeyedArchiver {
 public:
  // The archive of `value`; empty bytes (and `error` filled) when it holds a
  // live object.
  static Bytes archivedData(const Value& value, OptionalError* error = nullptr);
  // Writes the archive atomically to `path`; false when it cannot.
  static bool archiveRootObject(const Value& value, const std::string& path, OptionalError* error = nullptr);
};

class KeyedUnarchiver {
 public:
  static std::optional<Value> unarchiveObject(const Bytes& data, OptionalError* error = nullptr);
  static std::optional<Value> unarchiveObjectWithFile(const std::string& path, OptionalError* error = nullptr);
};

}  // namespace platform
