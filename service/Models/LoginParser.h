// The older layer's parser family: ParserUtils, DataParserProtocol,
// BaseParser and LoginParser, which encodes the older login request and
// decodes the login answer into a LoginDataEntityOutput.
//
// Threads: a parser is not synchronised; use one per thread.
// Failure: bad bytes never throw. `decode` of absent bytes answers nothing;
// of bytes that are not JSON it answers an output whose text fields are absent
// (with the reader's error in `error`). `encode` of an incomplete login input
// answers nothing with an error in domain "LoginParserErrorDomain".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "service/Models/LoginDataEntity.h"

class ParserUtils {
 public:
  // {"ACTION": action, "PARA": para} when both are present, else nothing.
  static std::optional<platform::Value> getProtocolAction(const OptionalText& action,
                                                         const std::optional<platform::Value>& para);
  // The bytes read as JSON, or nothing with `error` set.
  static std::optional<platform::Value> parserData(const platform::Bytes& data, platform::OptionalError* error);
  static std::optional<platform::Value> parserData(const platform::Bytes& data);
  // The "DATA" / "ERRNO" of an answer dictionary.
  static platform::Value getProtocolData(const platform::Value& dict);
  static platform::Value getPtotocolError(const platform::Value& dict);
  // True when the text equals "0"; false for no text.
  static bool checkProtocolResultError(const OptionalText& text);
};

class DataParserProtocol {
 public:
  virtual ~DataParserProtocol() = default;
  virtual std::optional<platform::Value> encode(const std::shared_ptr<DataEntity>& entity,
                                                platform::OptionalError* error) = 0;
  virtual std::shared_ptr<DataEntity> decode(const std::optional<platform::Bytes>& data,
                                             platform::OptionalError* error) = 0;
  virtual std::shared_ptr<DataEntity> getDataEntity() const = 0;
  virtual void setDataEntity(std::shared_ptr<DataEntity> entity) = 0;
};

class BaseParser : public DataParserProtocol {
 public:
  // innerEncode of the entity; nothing for no entity.
  std::optional<platform::Value> encode(const std::shared_ptr<DataEntity>& entity,
                                        platform::OptionalError* error) override;
  // Nothing for absent bytes; else innerDecode of what parserData read.
  std::shared_ptr<DataEntity> decode(const std::optional<platform::Bytes>& data,
                                     platform::OptionalError* error) override;
  virtual std::optional<platform::Value> innerEncode(const std::shared_ptr<DataEntity>& entity,
                                                     platform::OptionalError* error);
  virtual std::shared_ptr<DataEntity> innerDecode(const platform::Value& answer, platform::OptionalError* error);
  std::shared_ptr<DataEntity> getDataEntity() const override { return dataEntity; }
  void setDataEntity(std::shared_ptr<DataEntity> entity) override { dataEntity = std::move(entity); }

  std::shared_ptr<DataEntity> dataEntity;
};

class LoginParser : public BaseParser {
 public:
  // A LoginDataEntityInput becomes {"ACTION": "login_s3", "PARA": {"user",
  // "pwd", "ver", "v"}}; all four fields must be present.
  std::optional<platform::Value> innerEncode(const std::shared_ptr<DataEntity>& entity,
                                             platform::OptionalError* error) override;
  // The answer dictionary (or null) becomes a LoginDataEntityOutput.
  std::shared_ptr<DataEntity> innerDecode(const platform::Value& answer, platform::OptionalError* error) override;
};
