/*
 * Builds and reads the older login protocol. encode wraps a complete LoginDataEntityInput as an
 * ACTION/PARA dictionary, and decode reads bytes as JSON and lets LoginParser copy ERRNO and DATA
 * into a LoginDataEntityOutput. BaseParser keeps the null-entity and absent-byte checks and
 * forwards to the inner virtual methods, whose base versions answer nothing. Reading is lenient:
 * missing keys, wrong types and non-JSON bytes give absent fields rather than failures.
 */
#include "service/Models/LoginParser.h"

#include "service/Core/Common/CommonUtil.h"
#include "service/XRFramework/APIClient/XRAPIModel.h"
#include "platform/foundation/json.h"

std::optional<platform::Value> ParserUtils::getProtocolAction(const OptionalText& action,
                                                             const std::optional<platform::Value>& para) {
  // A null para counts as absent too, so the dictionary is only built when there is something to
  // send.
  if (!action || !para || para->isNull()) return std::nullopt;
  return platform::Value(platform::Dict{{"ACTION", platform::Value(*action)}, {"PARA", *para}});
}

std::optional<platform::Value> ParserUtils::parserData(const platform::Bytes& data, platform::OptionalError* error) {
  return platform::JSONSerialization::JSONObjectWithData(data, 0, error);
}

std::optional<platform::Value> ParserUtils::parserData(const platform::Bytes& data) {
  return parserData(data, nullptr);
}

platform::Value ParserUtils::getProtocolData(const platform::Value& dict) { return dict["DATA"]; }

platform::Value ParserUtils::getPtotocolError(const platform::Value& dict) { return dict["ERRNO"]; }

// Only the exact text "0" passes, so "00" and absent text fail; a numeric ERRNO 0 passes once
// XRAPITextFromJSON has printed it as "0".
bool ParserUtils::checkProtocolResultError(const OptionalText& text) { return text && *text == "0"; }

// --- BaseParser ---

std::optional<platform::Value> BaseParser::encode(const std::shared_ptr<DataEntity>& entity,
                                                  platform::OptionalError* error) {
  if (!entity) return std::nullopt;
  return innerEncode(entity, error);
}

std::shared_ptr<DataEntity> BaseParser::decode(const std::optional<platform::Bytes>& data,
                                               platform::OptionalError* error) {
  if (!data) return nullptr;
  auto answer = ParserUtils::parserData(*data, error);
  // Bytes that are not JSON still reach innerDecode as a null value, so LoginParser answers an
  // output with absent fields while error keeps the reader's complaint.
  return innerDecode(answer ? *answer : platform::Value(), error);
}

std::optional<platform::Value> BaseParser::innerEncode(const std::shared_ptr<DataEntity>&, platform::OptionalError*) {
  return std::nullopt;
}

std::shared_ptr<DataEntity> BaseParser::innerDecode(const platform::Value&, platform::OptionalError*) {
  return nullptr;
}

// --- LoginParser ---

std::optional<platform::Value> LoginParser::innerEncode(const std::shared_ptr<DataEntity>& entity,
                                                        platform::OptionalError* error) {
  auto input = std::dynamic_pointer_cast<LoginDataEntityInput>(entity);
  // All four fields are required, and an entity of another type fails the same way; error is only
  // written when the caller passed a place for it.
  if (!input || !input->user || !input->passwd || !input->version || !input->channelId) {
    if (error) *error = platform::Error("LoginParserErrorDomain", 1, std::string("incomplete login input"));
    return std::nullopt;
  }
  platform::Value para = platform::Dict{{"user", platform::Value(*input->user)},
                                        {"pwd", platform::Value(*input->passwd)},
                                        {"ver", platform::Value(*input->version)},
                                        {"v", platform::Value(*input->channelId)}};
  return ParserUtils::getProtocolAction(input->action(), para);
}

std::shared_ptr<DataEntity> LoginParser::innerDecode(const platform::Value& answer, platform::OptionalError*) {
  // XRAPITextFromJSON gives text, or a number's or boolean's printed form, and nothing for missing
  // keys, lists and objects; indexing the null value of unreadable bytes yields absent fields too.
  auto text = [](const platform::Value& d, std::string_view key) { return XRAPITextFromJSON(d[key]); };
  auto out = std::make_shared<LoginDataEntityOutput>();
  out->errId = XRAPITextFromJSON(ParserUtils::getPtotocolError(answer));

  const platform::Value data = ParserUtils::getProtocolData(answer);
  out->errMsg = text(data, "msg");
  out->userId = text(data, "uid");
  out->sessionId = text(data, "sid");
  // The upload list stays empty and the download list stays absent unless the answer holds a real
  // list there; entries stay JSON values and are not turned into UpUrlInfo.
  if (data["upList"].isList()) out->upListArr = data["upList"].list();
  out->upUrl = text(data, "upUrl");
  out->upgradeUrl = text(data, "upgradeUrl");
  out->email = text(data, "email");
  out->phone = text(data, "phone");
  out->emAct = text(data, "emAct");
  out->phAct = text(data, "phAct");
  out->logined = text(data, "logined");
  out->uploadRwd = text(data, "uploadRwd");
  if (data["dlList"].isList()) out->dlListArr = data["dlList"].list();

  const platform::Value& up = data["upInfo"];
  // The three nested objects are made even when the answer lacks them, so users can dereference
  // upInfo, vipInfo and medalInfo after any decode that returns an output.
  auto upInfo = std::make_shared<UpInfo>();
  upInfo->upType = text(up, "upType");
  upInfo->toVer = text(up, "toVer");
  upInfo->dlUrl = text(up, "dlUrl");
  upInfo->md5 = text(up, "md5");
  upInfo->fileSize = text(up, "fileSize");
  // A non-text note, or text that decodeBase64Str cannot decode, leaves the note absent.
  if (up["note"].isText()) upInfo->note = CommonUtil::decodeBase64Str(up["note"].text());
  out->upInfo = upInfo;

  out->nickName = text(data, "nickName");
  out->icon = text(data, "icon");
  out->iconHost = text(data, "iconHost");

  const platform::Value& vip = data["vipInfo"];
  auto vipInfo = std::make_shared<VipInfo>();
  // vipType is read from the key "upType" inside vipInfo; a "vipType" key there is ignored.
  vipInfo->vipType = text(vip, "upType");
  vipInfo->bVip = text(vip, "bVip");
  vipInfo->bPreVip = text(vip, "bPreVip");
  vipInfo->growth = text(vip, "growth");
  // These keys are lower-case in the answer ("daygrow", "hisday", "delday"), unlike the field
  // names.
  vipInfo->dayGrow = text(vip, "daygrow");
  vipInfo->vipLevel = text(vip, "vipLevel");
  vipInfo->hisDay = text(vip, "hisday");
  vipInfo->delDay = text(vip, "delday");
  vipInfo->monthSpace = text(vip, "monthSpace");
  vipInfo->monthVip = text(vip, "monthVip");
  vipInfo->endTime = text(vip, "endTime");
  out->vipInfo = vipInfo;

  const platform::Value& medal = data["medalInfo"];
  auto medalInfo = std::make_shared<MedalInfo>();
  medalInfo->bYear = text(medal, "bYear");
  medalInfo->bFile = text(medal, "bFile");
  medalInfo->bFound = text(medal, "bFound");
  medalInfo->spaceType = text(medal, "spaceType");
  medalInfo->bOpenFound = text(medal, "bOpenFound");
  out->medalInfo = medalInfo;

  out->linked = text(data, "linked");
  out->openXpVip = text(data, "openXpVip");
  return out;
}
