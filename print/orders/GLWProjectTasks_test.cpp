// The project calls and the photo upload task against the local print
// service: save (POST, then PUT), read, the multipart upload with names the
// service chose freely, the upload by address, and the project's recipients.
#include <gtest/gtest.h>

#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWProjectTasks.h"
#include "print/recipients/GLWAddress.h"
#include "print/orders/test_support.h"

using platform::Bytes;
using platform::Value;

namespace {

// Fills four bytes per pixel with 0x40 and encodes the bitmap as a JPEG at quality 0.9. For
// example, 40×30 gives 4800 pixel bytes before encoding. If encoding fails, the result is empty
// bytes rather than an error.
Bytes projectJpeg(int width, int height) {
  platform::Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.pixels.assign(static_cast<std::size_t>(4 * width * height), 0x40);
  return platform::imageJPEGRepresentation(*platform::Image::withBitmap(std::move(bitmap)), 0.9).value_or(Bytes{});
}

// A project of one category with `surfaces` surfaces.
std::shared_ptr<GLWProject> projectWith(const std::string& category, int surfaces) {
  // The constructor's arguments are fixed and the tests rely on none of them. Only the one
  // category and its surfaces matter here.
  auto project = std::make_shared<GLWProject>(std::string("Prints"), 1001, 1, 1.0);
  auto c = std::make_shared<GLWSurfaceCategory>();
  c->name = category;
  // The surfaces list is optional, so it is created empty first; the push_back calls below go
  // through it.
  c->surfaces.emplace();
  for (int i = 1; i <= surfaces; ++i) {
    c->surfaces->push_back(std::make_shared<GLWSurface>());
    // Surfaces are numbered from 1, so the uploads, which always target surface 1, find a surface
    // in every project built here.
    c->surfaces->back()->surfaceNumber = Value(i);
  }
  project->surfaceCategories = std::vector<std::shared_ptr<GLWSurfaceCategory>>{c};
  return project;
}

// Hears the success and the failure of an upload only.
class HeardUpload : public HeardTask {
 public:
  // Answering only the two final selectors keeps progress and received-data reports out of
  // `calls`. Because of this, `upload` can expect exactly one report.
  bool respondsTo(std::string_view s) const override {
    return s == kGLWProjectImageUploadSucceeded || s == kGLWProjectImageUploadFailed;
  }
};

class GLWProjectTasksTest : public PrintOrdersTest {
 protected:
  // Starts the task directly instead of through `run`. It waits for the first report with a limit
  // of 10, then drains the main loop, so a second, duplicate report would show up in the check
  // that `calls` is 1.
  std::shared_ptr<HeardTask> upload(GLWUploadImage image, std::int64_t id, const std::string& category,
                                    const std::string& layout) {
    auto heard = std::make_shared<HeardUpload>();
    std::make_shared<GLWProjectImageUploadTask>(std::move(image), id, category, 1, layout, controller().auth(), heard)
        ->start();
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return heard->calls > 0; }, 10));
    platform::MainLoop::shared().runUntilIdle();
    EXPECT_EQ(heard->calls, 1);
    return heard;
  }
  std::shared_ptr<GLWProject> save(const std::shared_ptr<GLWProject>& project) {
    // On failure, the error's description is printed next to the failed selector check.
    auto heard = run([&](auto d) { return std::make_shared<GLWSaveProjectTask>(controller().auth(), project, d); });
    EXPECT_EQ(heard->selector, kGLWSaveProjectSucceeded) << (heard->error ? heard->error->localizedDescription() : "");
    // Callers assert on the result, since a failed save leaves no project in `object`.
    return heard->object.object<GLWProject>();
  }
};

// The first save has no project id, so it is posted to the base path. The second save carries the
// id the service assigned, so it is put on that id.
TEST_F(GLWProjectTasksTest, ANewProjectIsPostedThenPutOnItsIdAndReadBack) {
  auto saved = save(projectWith("Prints", 2));
  ASSERT_TRUE(saved);
  ASSERT_TRUE(saved->projectId.isInteger());
  auto requests = restRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().method, "POST");
  EXPECT_EQ(requests.back().path, kGLWProjectPath);
  // The posted body must not name a project id at all, not even a null one.
  EXPECT_FALSE(body(requests.back()).find("projectId"));

  saved->quantity = 3;
  auto again = save(saved);
  ASSERT_TRUE(again);
  // For example, a saved id of 7 makes the expected PUT path
  // "/services/rest/v2/project/@me/@self/7".
  const std::string id = std::to_string(saved->projectId.intValue());
  EXPECT_EQ(restRequests().back().method, "PUT");
  EXPECT_EQ(restRequests().back().path, std::string(kGLWProjectPath) + "/" + id);
  // The changed quantity of 3 comes back in the saved reply, so the PUT body carried it.
  EXPECT_EQ(again->quantity, 3u);

  auto read = run([&](auto d) {
    return std::make_shared<GLWReadProjectTask>(controller().auth(), saved->projectId.intValue(), d);
  });
  EXPECT_EQ(read->selector, kGLWReadProjectSucceeded);
  ASSERT_TRUE(read->object.object<GLWProject>());
  EXPECT_EQ(restRequests().back().method, "GET");

  // Id 99 is one the local service has not assigned in this test, so the read is reported as a
  // failure carrying an error.
  auto unknown = run([&](auto d) { return std::make_shared<GLWReadProjectTask>(controller().auth(), 99, d); });
  EXPECT_EQ(unknown->selector, kGLWReadProjectFailed);
  EXPECT_TRUE(unknown->error);
}

// The category holds a space, quotes, a line end, a backslash and a slash. In the path each
// becomes its percent escape (%20, %22, %0A, %5C, %2F), so the whole name stays one segment.
TEST_F(GLWProjectTasksTest, ServiceGivenNamesStayInTheirSegmentAndGiveAWellFormedPartHeader) {
  const std::string category = "Front \"A\"\nB\\C/D";
  auto saved = save(projectWith(category, 1));
  ASSERT_TRUE(saved);
  const std::int64_t id = saved->projectId.intValue();
  auto photo = std::make_shared<const Bytes>(projectJpeg(40, 30));
  // This task is never started and has no delegate. Only its computed path and file name are
  // checked.
  auto task = std::make_shared<GLWProjectImageUploadTask>(photo, id, category, 1, "L 1", controller().auth(), nullptr);
  EXPECT_EQ(task->uploadPath(), std::string(kGLWProjectPath) + "/" + std::to_string(id) +
                                    "/surfaceCategory/Front%20%22A%22%0AB%5CC%2FD/surface/1/userPhotoImage/L%201");
  // The file name drops the quotes, the line end and the backslash but keeps the slash, giving
  // "Front ABC/D".
  EXPECT_EQ(task->uploadFileName(),
            "project_" + std::to_string(id) + "_surfaceCategory_Front ABC/D_surface_1_userPhotoImage_L 1");

  // A name the service's path can carry: the part arrives as sent.
  const std::string plain = "Front \"A\"\nB";
  // This name has no slash or backslash, so the upload is actually sent. Its quotes and line end
  // still show up in the path escaped and are dropped from the file name.
  auto second = save(projectWith(plain, 1));
  ASSERT_TRUE(second);
  const std::int64_t secondId = second->projectId.intValue();
  auto heard = upload(photo, secondId, plain, "L 1");
  ASSERT_EQ(heard->selector, kGLWProjectImageUploadSucceeded)
      << (heard->error ? heard->error->localizedDescription() : "");
  auto reply = heard->object.object<GLWUserPhotoImage>();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->layoutId, std::optional<std::string>("L 1"));
  const auto uploads = print->photoUploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].kind, "jpeg");
  EXPECT_EQ(uploads[0].category, plain);
  EXPECT_EQ(uploads[0].layoutId, "L 1");
  EXPECT_EQ(uploads[0].fileName, "project_" + std::to_string(secondId) + "_surfaceCategory_Front AB_surface_1_userPhotoImage_L 1");
  // The service receives exactly the JPEG's byte count, so the bytes are sent as given, not
  // encoded again.
  EXPECT_EQ(uploads[0].size, photo->size()) << "the bytes as given";
  const auto sent = service.requests().back();
  // The declared length exceeds the image size because it counts the whole multipart document,
  // including boundaries and the part header.
  EXPECT_GT(std::stoull(sent.header("Content-Length")), photo->size()) << "the document's length";
  // `rfind` at position 0 tests for a prefix: the Content-Type must start with the multipart type
  // and its boundary parameter.
  EXPECT_EQ(sent.header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);

  // The photo is on the surface when the project is read again.
  auto read = run([&](auto d) { return std::make_shared<GLWReadProjectTask>(controller().auth(), secondId, d); });
  // Reading the project back shows the service put the photo on the first surface of the only
  // category.
  auto project = read->object.object<GLWProject>();
  ASSERT_TRUE(project);
  EXPECT_EQ(project->surfaceCategories->at(0)->surfaces->at(0)->userPhotoImages->at(0)->layoutId,
            std::optional<std::string>("L 1"));
}

TEST_F(GLWProjectTasksTest, AnUploadByAddressSendsOnlyTheExternalUrl) {
  auto saved = save(projectWith("Prints", 1));
  ASSERT_TRUE(saved);
  const std::int64_t id = saved->projectId.intValue();
  // A URL variant makes the task send JSON instead of a multipart document.
  auto heard = upload(*platform::URL::parse("https://photos.example.com/a.jpg"), id, "Prints", "Prints_1");
  ASSERT_EQ(heard->selector, kGLWProjectImageUploadSucceeded);
  const auto sent = service.requests().back();
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_TRUE(sent.parts.empty());
  // The body is exactly the one key, with nothing else from the task.
  EXPECT_EQ(text(body(sent)), R"({"externalUrl":"https://photos.example.com/a.jpg"})");
  EXPECT_EQ(print->photoUploads().back().kind, "externalUrl");

  // Bytes that are no JPEG are refused by the service and reported.
  auto refused = upload(std::make_shared<const Bytes>(Bytes{1, 2, 3}), id, "Prints", "Prints_1");
  EXPECT_EQ(refused->selector, kGLWProjectImageUploadFailed);
  EXPECT_TRUE(refused->error);
}

TEST_F(GLWProjectTasksTest, RecipientsFromTheSelectedContactsAndTheReturnAddress) {
  // Passing null builds an address-book entry with no contact id, used for the return address.
  auto contact = [](const char* id) {
    auto c = std::make_shared<GLWAddressBook>();
    if (id) c->contactId = id;
    return c;
  };
  auto client = GLWProjectBase::create<GLWProjectPrints>(1);
  controller().setProject(client);
  GLWProject project;
  GLWProjectWrapper::addRecipientsToProject(project);
  // With no selected contacts and no return address required, the recipients optional stays unset.
  EXPECT_FALSE(project.recipients) << "no contacts and no return address leave the recipients as they were";

  controller().setSelectedContactsList(GLWWidgetController::ContactList{contact("c1"), contact("c2")});
  controller().setReturnAddress(contact(nullptr));
  // Two contacts, and a return address the product does not need, give two "legacy" entries.
  GLWProjectWrapper::addRecipientsToProject(project);
  ASSERT_TRUE(project.recipients);
  EXPECT_EQ(project.recipients->size(), 2u) << "the return address only when the product needs one";

  client->setDeliveryOption(std::string(kGLWDeliveryMailForMe));
  EXPECT_TRUE(GLWProjectWrapper::isReturnAddressRequired());
  // Calling again replaces the list rather than appending to it: three entries result, not five.
  // The contacts come first in selection order, and the return address comes last.
  GLWProjectWrapper::addRecipientsToProject(project);
  ASSERT_EQ(project.recipients->size(), 3u);
  EXPECT_EQ(project.recipients->at(0)->type, std::optional<std::string>("legacy"));
  EXPECT_EQ(project.recipients->at(1)->address_id, std::optional<std::string>("c2"));
  EXPECT_EQ(project.recipients->at(2)->type, std::optional<std::string>("return_addr"));
  EXPECT_FALSE(project.recipients->at(2)->address_id) << "a return address without id still gives its entry";
}

TEST_F(GLWProjectTasksTest, WithoutASignedInUserNothingIsSent) {
  // After logout, the save fails locally, so the service's request count must not change.
  controller().auth()->logout();
  const std::size_t before = service.requests().size();
  auto heard = run([&](auto d) {
    return std::make_shared<GLWSaveProjectTask>(controller().auth(), projectWith("Prints", 1), d);
  });
  EXPECT_EQ(heard->selector, kGLWSaveProjectFailed);
  ASSERT_TRUE(heard->error);
  // Error code 19 is the code for a task started without a signed-in user.
  EXPECT_EQ(heard->error->code, 19);
  EXPECT_EQ(service.requests().size(), before);
}

}  // namespace
