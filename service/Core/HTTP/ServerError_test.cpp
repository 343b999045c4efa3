/*
 * Checks how serverErrorWithCode reads its code and message. Checks that each table entry and some
 * neighbouring numbers map to the expected text. Checks how predefinedServerMessage picks a text
 * by domain.
 */
#include "service/Core/HTTP/ServerError.h"

#include <gtest/gtest.h>

#include "platform/core/url_error.h"

namespace {

TEST(ServerError, ErrorFromCodeAndMessage) {
  // The code arrives as text; its integer value, 10401, becomes the error code.
  platform::Error e = serverErrorWithCode(platform::Value("10401"), std::string("bad ip"));
  EXPECT_EQ(e.domain, "QMRPCServerErrorDomain");
  EXPECT_EQ(e.code, 10401);
  EXPECT_EQ(e.userInfo[QMRPCServerErrorMessageKey], platform::Value("bad ip"));

  // With no code and no message, the code falls back to 1 and the user info stays null.
  platform::Error noCode = serverErrorWithCode(platform::Value(), std::nullopt);
  EXPECT_EQ(noCode.code, 1);
  EXPECT_TRUE(noCode.userInfo.isNull());
  EXPECT_EQ(serverErrorWithCode(platform::Value(203), std::nullopt).code, 203);
}

TEST(ServerError, MessageTable) {
  struct Case {
    std::int64_t code;
    const char* message;
  };
  // Codes that share a message are listed one by one, so a dropped case label shows up as a
  // mismatch. Numbers between listed codes, plus 0 and -1, must reach the default text.
  const Case cases[] = {
      {-1000, "网络连接超时"},
      {201, "此邮箱暂不支持作为账号名，请更换其他邮箱"},
      {202, "此邮箱暂不支持作为账号名，请更换其他邮箱"},
      {203, "账号已注册，请直接登录"},
      {206, "该邮箱已经注册维迪账号，请直接登录"},
      {213, "该邮箱已经注册维迪账号，请直接登录"},
      {10201, "账号已注册，可直接登录"},
      {10246, "验证码不正确"},
      {10401, "ip与上次的ip不匹配"},
      {10715, "这个就是原来的文件夹哦"},
      {10717, "这个就是原来的目录哦"},
      {10721, "名称过长"},
      {10722, "名称过长"},
      {10723, "名称不存在"},
      {10724, "同名文件夹已存在"},
      {10730, "同名文件夹已存在"},
      {10725, "名称不允许"},
      {10731, "同名文件已存在"},
      {11702, "相册名称不能为空"},
      {11703, "同名相册已存在"},
      {14501, "共享文件夹之间不能相互移动，移动失败"},
      {18002, "该电视已经绑定"},
      // Codes the table lacks.
      {10716, "服务器开小差了，请重试"},
      {10718, "服务器开小差了，请重试"},
      {10719, "服务器开小差了，请重试"},
      {10720, "服务器开小差了，请重试"},
      {10726, "服务器开小差了，请重试"},
      {10727, "服务器开小差了，请重试"},
      {10728, "服务器开小差了，请重试"},
      {10729, "服务器开小差了，请重试"},
      {0, "服务器开小差了，请重试"},
      {-1, "服务器开小差了，请重试"},
  };
  for (const auto& c : cases) EXPECT_EQ(predefinedServerMessageForCode(c.code), c.message) << c.code;
}

TEST(ServerError, MessageOfAnyError) {
  EXPECT_EQ(predefinedServerMessage(serverErrorWithCode(platform::Value(-1000), std::nullopt)), "网络连接超时");
  EXPECT_EQ(predefinedServerMessage(serverErrorWithCode(platform::Value(99999), std::nullopt)),
            "服务器开小差了，请重试");
  // Each URL-domain code gets the same network text, even -1000, which the server table also
  // knows, because the domain is checked first.
  for (std::int64_t code : {-1000, -1001, -1009, -999, -1013})
    EXPECT_EQ(predefinedServerMessage(platform::Error(platform::kURLErrorDomain, code)), "网络不可用哦~") << code;
  // A domain that is neither the server nor the URL domain gives no message at all.
  EXPECT_EQ(predefinedServerMessage(platform::Error("NSCocoaErrorDomain", 3840)), std::nullopt);
}

}  // namespace
