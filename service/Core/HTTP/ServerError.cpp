/*
 * Builds errors in the server domain from a gateway error number and turns any error into the text
 * a screen shows. predefinedServerMessage picks by domain first and, for server errors, looks the
 * code up in the fixed table.
 */
#include "service/Core/HTTP/ServerError.h"

#include "platform/core/url_error.h"

platform::Error serverErrorWithCode(const platform::Value& code, const std::optional<std::string>& message) {
  // A null code becomes 1, so an answer without an error number still gives a nonzero failure
  // code.
  std::int64_t n = code.isNull() ? 1 : code.intValue();
  platform::Value info;
  // Without a message the user info stays null rather than an empty dictionary.
  if (message) info = platform::Dict{{QMRPCServerErrorMessageKey, platform::Value(*message)}};
  return platform::Error(QMRPCServerErrorDomain, n, std::move(info));
}

std::string predefinedServerMessageForCode(std::int64_t code) {
  switch (code) {
    case -1000: return "网络连接超时";
    case 201:
    case 202: return "此邮箱暂不支持作为账号名，请更换其他邮箱";
    case 203: return "账号已注册，请直接登录";
    case 206:
    case 213: return "该邮箱已经注册维迪账号，请直接登录";
    case 10201: return "账号已注册，可直接登录";
    case 10246: return "验证码不正确";
    case 10401: return "ip与上次的ip不匹配";
    case 10715: return "这个就是原来的文件夹哦";
    case 10717: return "这个就是原来的目录哦";
    case 10721:
    case 10722: return "名称过长";
    case 10723: return "名称不存在";
    case 10724:
    case 10730: return "同名文件夹已存在";
    case 10725: return "名称不允许";
    case 10731: return "同名文件已存在";
    case 11702: return "相册名称不能为空";
    case 11703: return "同名相册已存在";
    case 14501: return "共享文件夹之间不能相互移动，移动失败";
    case 18002: return "该电视已经绑定";
    default: return "服务器开小差了，请重试";
  }
}

std::optional<std::string> predefinedServerMessage(const platform::Error& error) {
  // The domain is checked before the code: -1000 here gives the timeout text, while -1000 in the
  // URL domain gives the network-unavailable text.
  if (error.domain == QMRPCServerErrorDomain) return predefinedServerMessageForCode(error.code);
  if (error.domain == platform::kURLErrorDomain) return std::string("网络不可用哦~");
  return std::nullopt;
}
