/*
 * Calls the platform JSON serializer with option 0 in both directions. The serializer's error is
 * copied out only when the call fails and the caller passed somewhere to put it.
 */
#include "print/Networking/GLWJson.h"

#include "platform/foundation/json.h"

std::optional<platform::Value> GLWJson::JSONObjectWithData(const platform::Bytes& data,
                                                           platform::OptionalError* error) {
  platform::OptionalError failure;
  auto object = platform::JSONSerialization::JSONObjectWithData(data, 0, &failure);
  // On success the caller's error variable is left untouched.
  if (!object && error) *error = failure;
  return object;
}

std::optional<platform::Bytes> GLWJson::dataWithJSONObject(const platform::Value& object,
                                                           platform::OptionalError* error) {
  platform::OptionalError failure;
  auto data = platform::JSONSerialization::dataWithJSONObject(object, 0, &failure);
  if (!data && error) *error = failure;
  return data;
}
