// The album tests' fixture: the album model fixture (a real database file)
// with the local gateway, drive, photo service and album service on loopback,
// the gateway client signed in as "U-album", virtual time; helpers to read
// what the service received and to run the main loop until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "album/model/Client/QMPictureClient.h"
#include "album/model/Models/QMAlbum.h"
#include "album/model/test_support.h"
#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/test_support.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/QMRPCClient.h"
#include "testing/album_service.h"
#include "testing/drive_service.h"
#include "testing/gateway_call.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/photo_service.h"
#include "testing/storage_service.h"

namespace albumtest {

// The photo service fixture with the album service beside it.
class AlbumServiceTest : public PhotoServiceTest {
 protected:
  void addServices() override {
    albums_ = std::make_shared<localsvc::AlbumService>(gateway_, photos_, data_.path());
    service_.addService(albums_);
  }

  void TearDown() override {
    for (const auto& action : held_) gateway_->releaseAction(action);
    PhotoServiceTest::TearDown();
  }

  static platform::MainLoop& loop() { return platform::MainLoop::shared(); }

  // Runs the main loop until `pred` holds (at most `seconds` of real time).
  static bool runUntil(const std::function<bool()>& pred, double seconds = 20) {
    return loop().runUntil(pred, seconds);
  }

  // Holds the action's calls at the gateway (released at the end).
  void hold(const std::string& action) {
    gateway_->holdAction(action);
    held_.push_back(action);
  }

  // The PARA of the calls of the action, without the session, oldest first.
  std::vector<platform::Value> paras(const std::string& action) const {
    std::vector<platform::Value> out;
    for (const auto& c : gateway_->calls()) {
      if (c.action != action) continue;
      platform::Dict d = c.para.dict();
      d.erase("uid");
      d.erase("sid");
      out.emplace_back(std::move(d));
    }
    return out;
  }

  // A call made at the gateway as another client would (album setup).
  platform::Value call(const std::string& action, platform::Value para) {
    para["uid"] = kAlbumUid;
    para["sid"] = sid_;
    auto [errNo, data] = localsvc::callGateway(service_.port(), action, para, "127.0.0.1");
    EXPECT_EQ(errNo, "0") << action;
    return data;
  }
  // A new album at the service, holding `members` there; answers its id.
  std::int64_t serviceAlbum(const std::string& name, const std::vector<std::string>& members = {}) {
    const auto id = call("addAlbum", platform::Value{{"name", CommonUtil::encBase64Str(name)}})["albumId"].intValue();
    if (!members.empty()) {
      platform::List ids(members.begin(), members.end());
      call("setAlbumPhotoByPhotoId", platform::Value{{"albumId", id}, {"setType", 1}, {"photoIdList", ids}});
    }
    return id;
  }

  // A stored picture record of the photo id, saved.
  static std::shared_ptr<QMPicture> picture(const std::string& id, const std::string& gcid,
                                            const std::optional<std::string>& tessel = std::nullopt) {
    auto p = QMPicture::findOrCreateByPrimaryKey(platform::Value(id));
    p->gcid = gcid;
    p->tesselId = tessel.value_or("T-" + gcid);
    p->time = 1'500'000'000;
    EXPECT_TRUE(p->save());
    return p;
  }
  // A stored album record.
  static std::shared_ptr<QMAlbum> album(std::int64_t remoteID, const std::string& name, std::uint64_t count = 0) {
    auto a = QMAlbum::create();
    a->remoteID = remoteID;
    a->name = name;
    a->pictureCount = count;
    EXPECT_TRUE(a->save());
    return a;
  }

  std::shared_ptr<localsvc::AlbumService> albums_;
  std::vector<std::string> held_;
};

}  // namespace albumtest
