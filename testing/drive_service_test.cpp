// The local drive behind the gateway, spoken to with a plain HTTP client.
#include "testing/drive_service.h"

#include <gtest/gtest.h>

#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/foundation/test_support.h"
#include "testing/gateway_call.h"
#include "testing/gateway_service.h"

namespace localsvc {
namespace {

using platform::List;
using platform::Value;

// Each test gets a fresh temporary data folder, and `start` can be called again to rebuild the
// service over that same folder, so the tests can check what survives on disk.
class DriveServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  // (Re)starts the service over the same data folder.
  void start() {
    // The old service is stopped before it is replaced. A new gateway is made each time, so the
    // session is opened again at the end.
    if (service_) service_->stop();
    service_ = std::make_unique<LocalService>();
    gateway_ = std::make_shared<GatewayService>(nullptr, "gw");
    // `folder_` lives as long as the test, so every restart points the drive at the same SQLite
    // files.
    drive_ = std::make_shared<DriveService>(gateway_, folder_.path());
    service_->addService(gateway_);
    service_->addService(drive_);
    ASSERT_TRUE(service_->start());
    sid_ = gateway_->openSession("U-1");
  }

  // {ERRNO, DATA} of one action of user U-1.
  std::pair<std::string, Value> call(const std::string& action, Value para, const std::string& uid = "U-1") {
    para["uid"] = uid;
    // U-1 reuses the session opened in `start`. Any other uid gets a new session on every call, so
    // callers can act as other users without setting anything up.
    para["sid"] = uid == "U-1" ? sid_ : gateway_->openSession(uid);
    return callGateway(service_->port(), action, para);
  }
  // A stamp of "0" asks for the full listing. Passing the folder's current stamp instead should
  // answer status "0" with no rows.
  Value listing(const std::string& path, const std::string& stamp = "0", int offset = 0, int limit = 50) {
    auto [errNo, data] = call("getFileListWithSorting", Value{{"orderType", "3"},
                                                              {"limitOffset", std::to_string(offset)},
                                                              {"limitNum", std::to_string(limit)},
                                                              {"path", gateway::encode(path)},
                                                              {"modiTime", stamp}});
    EXPECT_EQ(errNo, "0") << path;
    return data;
  }
  static std::vector<std::string> names(const Value& data) {
    std::vector<std::string> out;
    for (const auto& row : data["fList"].list()) {
      // The dereference assumes every name in the listing decodes as Base64.
      auto bytes = platform::base64Decode(row.at(0).text());
      out.emplace_back(bytes->begin(), bytes->end());
    }
    return out;
  }

  platform::TemporaryFolder folder_;
  std::unique_ptr<LocalService> service_;
  std::shared_ptr<GatewayService> gateway_;
  std::shared_ptr<DriveService> drive_;
  std::string sid_;
};

// Entries are added in mixed order so the test can check both rules: folders come first, then
// names sort within each group.
TEST_F(DriveServiceTest, ListsFoldersFirstByPagesWithTheFolderStamp) {
  ASSERT_TRUE(drive_->addFolder("U-1", "/d/zeta"));
  ASSERT_TRUE(drive_->addFile("U-1", "/d/b.txt", "GB", "TB", 3, 1'420'000'000));
  ASSERT_TRUE(drive_->addFile("U-1", "/d/a.txt", "GA", "TA", 5));
  ASSERT_TRUE(drive_->addFolder("U-1", "/d/alpha"));

  Value all = listing("/d");
  EXPECT_EQ(names(all), (std::vector<std::string>{"alpha", "zeta", "a.txt", "b.txt"}));
  EXPECT_EQ(all["status"].text(), "1");
  EXPECT_EQ(all["modiTime"].text(), drive_->folderStamp("U-1", "/d"));
  // Only files count toward "used": 3 bytes for b.txt plus 5 for a.txt gives 8.
  EXPECT_EQ(all["acInfo"]["used"].text(), "8");
  const auto b = drive_->entry("U-1", "/d/b.txt");
  // The expected row has eleven fields. Node ids are sent as text, while isDir, size, hostId and
  // the times are numbers. shareId is "0" because nothing is shared, and the modify time is the
  // one given when seeding.
  EXPECT_EQ(all["fList"].at(3), (Value(List{gateway::encode("b.txt"), 0, std::to_string(b->nodeId),
                                            std::to_string(drive_->entry("U-1", "/d")->nodeId), "GB", 3,
                                            b->uploadTime, "0", 0, 1'420'000'000, "TB"})));
  // Offset 1 with limit 2 over [alpha, zeta, a.txt, b.txt] takes the second and third rows: zeta
  // and a.txt.
  EXPECT_EQ(names(listing("/d", "0", 1, 2)), (std::vector<std::string>{"zeta", "a.txt"}));
  EXPECT_EQ(names(listing("/", "0")), (std::vector<std::string>{"d"}));

  // The current stamp: no rows. A change moves it.
  Value same = listing("/d", all["modiTime"].text());
  EXPECT_EQ(same["status"].text(), "0");
  EXPECT_TRUE(same["fList"].list().empty());
  // Renaming inside /d changes /d's direct entries, so only /d's stamp moves to the next revision.
  ASSERT_EQ(call("rename", Value{{"path", gateway::encode("/d/a.txt")}, {"newName", gateway::encode("c.txt")}, {"ifDir", "0"}}).first, "0");
  EXPECT_EQ(listing("/d", all["modiTime"].text())["status"].text(), "1");
  EXPECT_NE(drive_->folderStamp("U-1", "/d"), all["modiTime"].text());
  // The root's direct entries are the same as before, so its current stamp still answers "no
  // change".
  EXPECT_EQ(listing("/", drive_->folderStamp("U-1", "/"))["status"].text(), "0");  // the parent did not change
}

TEST_F(DriveServiceTest, TheTreeSurvivesARestart) {
  ASSERT_EQ(call("addDir", Value{{"path", gateway::encode("/kept")}}).first, "0");
  ASSERT_EQ(call("addFile", Value{{"path", gateway::encode("/kept/f.bin")}, {"gcid", "G"}, {"fileSize", "9"}, {"tesselid", "T"},
                                  {"uploadType", "0"}, {"hash", ""}})
                .first,
            "0");
  const std::string stamp = drive_->folderStamp("U-1", "/kept");
  // Restarting must keep both the entries and the folder stamp. Otherwise a client's cached stamp
  // would falsely report a change after every restart.
  start();
  Value after = listing("/kept");
  EXPECT_EQ(names(after), (std::vector<std::string>{"f.bin"}));
  EXPECT_EQ(after["modiTime"].text(), stamp);
}

// Pictures are recognised only by the extension after the last dot, in any case. The tree includes
// names that look similar but do not qualify.
TEST_F(DriveServiceTest, TheUserInfoCountsEveryFileAndThePicturesByName) {
  auto info = [&](const std::string& uid) {
    auto [errNo, data] = call("getUserInfoById", Value{{"sign", "s"}}, uid);
    EXPECT_EQ(errNo, "0");
    return data;
  };
  // An empty tree.
  EXPECT_EQ(info("U-1"), (Value{{"total", "10737418240"}, {"used", "0"}, {"pictureInfo", List{"0", "0"}}}));
  ASSERT_TRUE(drive_->addFolder("U-1", "/p/deep"));
  for (const auto& [path, size] : std::vector<std::pair<std::string, std::int64_t>>{{"/p/a.jpg", 10},
                                                                                     {"/p/deep/b.JPEG", 20},
                                                                                     {"/c.Png", 30},
                                                                                     {"/d.heic", 40},
                                                                                     {"/e.gif", 1},
                                                                                     {"/f.bmp", 2},
                                                                                     {"/notes.txt", 500},
                                                                                     {"/jpg", 7},
                                                                                     {"/x.jpg.zip", 9}})
    ASSERT_TRUE(drive_->addFile("U-1", path, "G" + path, "T" + path, size)) << path;
  // All nine files add up to 10+20+30+40+1+2+500+7+9 = 619 bytes. The six pictures add up to
  // 10+20+30+40+1+2 = 103 bytes. "/jpg" has no extension, and "x.jpg.zip" ends in .zip, so neither
  // is counted as a picture.
  EXPECT_EQ(info("U-1"), (Value{{"total", "10737418240"}, {"used", "619"}, {"pictureInfo", List{"6", "103"}}}));
  // Another user's tree is its own.
  EXPECT_EQ(info("U-2")["pictureInfo"], (Value(List{"0", "0"})));
}

TEST_F(DriveServiceTest, RefusesWhatATreeCannotHold) {
  ASSERT_TRUE(drive_->addFolder("U-1", "/a/inner"));
  ASSERT_TRUE(drive_->addFolder("U-1", "/b"));
  ASSERT_TRUE(drive_->addFile("U-1", "/a/f.txt", "G", "T", 1));
  // The source list holds a single [Base64 path, "1" for a folder or "0" for a file] pair.
  auto src = [](const std::string& p, const char* dir) { return List{Value(List{gateway::encode(p), dir})}; };
  const struct {
    const char* name;
    std::string action;
    Value para;
    std::string errNo;
  } cases[] = {
      {"folder exists", "addDir", Value{{"path", gateway::encode("/a/inner")}}, "10724"},
      {"file of that name", "addDir", Value{{"path", gateway::encode("/a/f.txt")}}, "10731"},
      {"no parent", "addDir", Value{{"path", gateway::encode("/none/x")}}, "10723"},
      {"dot-dot", "addDir", Value{{"path", gateway::encode("/a/..")}}, "10725"},
      {"long name", "addDir", Value{{"path", gateway::encode("/a/" + std::string(256, 'n'))}}, "10721"},
      {"rename with slash", "rename", Value{{"path", gateway::encode("/a/f.txt")}, {"newName", gateway::encode("x/y")}}, "10725"},
      {"rename to empty", "rename", Value{{"path", gateway::encode("/a/f.txt")}, {"newName", gateway::encode("")}}, "10725"},
      {"rename onto folder", "rename", Value{{"path", gateway::encode("/a/f.txt")}, {"newName", gateway::encode("inner")}}, "10724"},
      {"rename missing", "rename", Value{{"path", gateway::encode("/a/zz")}, {"newName", gateway::encode("q")}}, "10723"},
      {"move into itself", "move", Value{{"srcList", src("/a", "1")}, {"dstPath", gateway::encode("/a/inner")}}, "10715"},
      {"move where it is", "move", Value{{"srcList", src("/a/f.txt", "0")}, {"dstPath", gateway::encode("/a")}}, "10717"},
      {"copy name taken", "copy", Value{{"srcList", src("/a/f.txt", "0")}, {"dstPath", gateway::encode("/a")}}, "10731"},
      {"list a file", "getFileListWithSorting", Value{{"path", gateway::encode("/a/f.txt")}}, "10723"},
      {"parent of root", "getFileListWithSorting", Value{{"path", gateway::encode("/..")}}, "10723"},
  };
  // All cases run in order against the same tree. Each one must be refused, so none of them can
  // change what the next case finds.
  for (const auto& c : cases) EXPECT_EQ(call(c.action, c.para).first, c.errNo) << c.name;
  // A refused change leaves the tree as it was.
  EXPECT_EQ(drive_->names("U-1", "/a"), (std::vector<std::string>{"inner", "f.txt"}));
  // A uid containing ".." cannot become the name of a per-user file, so even a valid action
  // answers 10001.
  EXPECT_EQ(call("addDir", Value{{"path", gateway::encode("/x")}}, "../escape").first, "10001");
}

TEST_F(DriveServiceTest, CopyAndDeleteWholeFolders) {
  ASSERT_TRUE(drive_->addFolder("U-1", "/src/deep"));
  ASSERT_TRUE(drive_->addFile("U-1", "/src/deep/f", "G", "T", 1));
  ASSERT_TRUE(drive_->addFolder("U-1", "/dst"));
  // Copying the folder /src into /dst creates /dst/src with its whole subtree.
  ASSERT_EQ(call("copy", Value{{"srcList", List{Value(List{gateway::encode("/src"), "1"})}}, {"dstPath", gateway::encode("/dst")}}).first, "0");
  EXPECT_TRUE(drive_->entry("U-1", "/dst/src/deep/f"));
  // The delete list mixes a folder ("/src") with a path that does not exist ("/missing"). The
  // missing path is skipped and the call still answers "0".
  ASSERT_EQ(call("delete", Value{{"fList", List{List{gateway::encode("/src"), 1}, List{gateway::encode("/missing"), 0}}}}).first, "0");
  EXPECT_FALSE(drive_->entry("U-1", "/src"));
  EXPECT_FALSE(drive_->entry("U-1", "/src/deep/f"));
  // Deleting the source leaves the copy untouched, which shows the copy has its own entries.
  EXPECT_TRUE(drive_->entry("U-1", "/dst/src/deep/f"));
}

}  // namespace
}  // namespace localsvc

namespace localsvc {
namespace {

// The file share link: the fourteen fields checked, the key and the page.
TEST_F(DriveServiceTest, ShareLinksCheckTheirFieldsAndServeTheFilesPage) {
  ASSERT_TRUE(drive_->addFolder("U-1", "/Docs"));
  // The name contains "<" and ">" so the test can check that the share page escapes it.
  ASSERT_TRUE(drive_->addFile("U-1", "/Docs/a<b>.txt", "GA", "TA", 5, 1'420'000'000));
  httplib::Client client("127.0.0.1", service_->port());
  // This parameter set has all fourteen fields and passes every check. An empty "fileHost" is
  // accepted; only a missing one is refused.
  const httplib::Params full{{"userid", "U-1"},   {"sid", sid_},          {"m", "open"},
                             {"ip", "127.0.0.1"}, {"userName", "alice"},  {"gcid", "GA"},
                             {"tesselId", "TA"},  {"filePath", "/Docs/a<b>.txt"}, {"fileHost", ""},
                             {"fileSize", "5"},   {"updateTime", "1420000000"},   {"platform", "iphone"},
                             {"platformVersion", "7.000000"}, {"protocolVersion", "2"}};
  auto ask = [&](const httplib::Params& params) {
    auto r = client.Get("/interface/sharelink.php", params, httplib::Headers{});
    EXPECT_TRUE(r);
    return r ? platform::JSONSerialization::JSONObjectWithString(r->body).value_or(Value()) : Value();
  };
  struct Case {
    const char* what;
    const char* field;
    const char* value;  // nullptr: left out
  } const refused[] = {
      {"no m", "m", nullptr},           {"no fileHost", "fileHost", nullptr},
      {"no protocol", "protocolVersion", nullptr}, {"another m", "m", "close"},
      {"another platform", "platform", "android"}, {"a size that is no number", "fileSize", "5k"},
      {"a time that is no number", "updateTime", ""},
  };
  // Each refused case starts from the full set and removes one field. When a value is given, the
  // field is put back with that bad value; with nullptr it stays missing.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    httplib::Params params = full;
    params.erase(c.field);
    if (c.value) params.emplace(c.field, c.value);
    const Value answer = ask(params);
    EXPECT_EQ(answer["ret"], Value(false));
    // Every malformed request answers ret false with errorcode 10001. The code is read as a
    // number, not as text.
    EXPECT_EQ(answer["res"]["errorcode"].intValue(), 10001);
  }

  const Value answer = ask(full);
  ASSERT_EQ(answer["ret"], Value(true));
  const std::string key = answer["res"]["shareKey"].text();
  ASSERT_FALSE(key.empty());
  // The link points to /f/<key> on the loopback host and port the test is connected to. "code"
  // repeats the same key under its older name.
  EXPECT_EQ(answer["res"]["shareUrl"].text(), "http://127.0.0.1:" + std::to_string(service_->port()) + "/f/" + key);
  EXPECT_EQ(answer["res"]["code"].text(), key);

  auto page = client.Get("/f/" + key);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>文件分享</title>"), std::string::npos);
  // The file name shows up HTML-escaped in the page body.
  EXPECT_NE(page->body.find("a&lt;b&gt;.txt"), std::string::npos) << page->body;
  // A key that was never issued answers 404 instead of an empty page.
  auto unknown = client.Get("/f/0123456789abcdef");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);

  // The page outlives a restart of the service.
  start();
  // A new client is used because the restarted service may listen on a different port. The key is
  // found again through shares.sqlite in the same data folder.
  httplib::Client again("127.0.0.1", service_->port());
  auto kept = again.Get("/f/" + key);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 200);
}

}  // namespace
}  // namespace localsvc
