// Photo upload (/iclock/fdata), ping and exchange.
#include <gtest/gtest.h>

#include "endpoint_fixture.h"

namespace servertest {
namespace {

std::string PhotoBody(std::string_view metadata, std::string_view photo) {
  std::string body(metadata);
  body.push_back('\0');
  body.append(photo);
  return body;
}

class PhotoUploadTest : public EndpointTest {
 protected:
  std::shared_ptr<RecordingPhotoHandler> photos = std::make_shared<RecordingPhotoHandler>();
};

TEST_F(PhotoUploadTest, ThePhotoGoesToTheHandlerUnderItsPIN) {
  Serve({server::WithAttendancePhotoHandler(photos), server::WithDeviceInfoHandler(devices)});
  const std::string photo("a\0c\0", 4);
  HttpResponse res = endpoint->Send("POST", "/iclock/fdata?SN=Q1&table=ATTPHOTO&filename=ignored.jpg",
                                    PhotoBody("PIN=20240105083000-7.jpg\nSN=OTHER\nsize=4\nCMD=uploadphoto\n", photo));
  ExpectBareOK(res);
  auto calls = photos->BinaryCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].serial, "Q1");
  EXPECT_EQ(calls[0].filename, "20240105083000-7.jpg");
  EXPECT_EQ(calls[0].data, photo);
  EXPECT_EQ(devices->Activity().size(), 1u);
  auto received = logs.endpointLog->WithMessage("Received /iclock/fdata request");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Field("filename_query"), "ignored.jpg");
  EXPECT_EQ(logs.endpointLog->WithMessage("Successfully parsed fdata payload").at(0).Field("binary_size"), "4");
}

TEST_F(PhotoUploadTest, MalformedBodiesGet400) {
  struct Case {
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {PhotoBody("PIN=1\nSN=X\nsize=4\nCMD=uploadphoto\n", "abc"),
       "Failed to parse fdata payload: PARSE_ERROR: fdata size mismatch: metadata size=4, actual binary data size=3"},
      {"PIN=1\nSN=X\nsize=3\nCMD=uploadphoto\nabc",
       "Failed to parse fdata payload: PARSE_ERROR: fdata payload missing null terminator separating metadata and "
       "binary data"},
      {PhotoBody("PIN=1\nSN=X\nsize=3\nCMD=uploaduserpic\n", "abc"),
       "Failed to parse fdata payload: PARSE_ERROR: unexpected CMD value in fdata metadata: expected 'uploadphoto', "
       "got 'uploaduserpic'"},
  };
  Serve({server::WithAttendancePhotoHandler(photos)});
  for (const Case& c : cases) {
    ExpectErrorReply(endpoint->Send("POST", "/iclock/fdata?SN=Q1", c.body), 400, c.message);
  }
  EXPECT_TRUE(photos->BinaryCalls().empty());
  EXPECT_EQ(logs.endpointLog->Count("Failed to parse fdata payload"), cases.size());
}

TEST_F(PhotoUploadTest, HandlerFailureAndMissingHandler) {
  const std::string body = PhotoBody("PIN=1\nSN=X\nsize=3\nCMD=uploadphoto", "abc");
  photos->FailWith(Error::New("disk full"));
  Serve({server::WithAttendancePhotoHandler(photos)});
  ExpectErrorReply(endpoint->Send("POST", "/iclock/fdata?SN=Q1", body), 500, "disk full");
  EXPECT_EQ(logs.endpointLog->Count("AttendancePhotoHandler HandleBinaryPhoto failed"), 1u);

  Serve();
  ExpectBareOK(endpoint->Send("POST", "/iclock/fdata?SN=Q1&table=ATTPHOTO", body));
  EXPECT_EQ(logs.endpointLog->WithMessage("No AttendancePhotoHandler configured for binary fdata").at(0).Field("table"),
            "ATTPHOTO");
}

using PingExchangeTest = EndpointTest;

TEST_F(PingExchangeTest, PingIsABareOK) {
  Serve({server::WithDeviceInfoHandler(devices)});
  ExpectBareOK(endpoint->Send("GET", "/iclock/ping?SN=P1"));
  ASSERT_EQ(devices->Activity().size(), 1u);
  EXPECT_EQ(devices->Activity()[0].first, "P1");
  EXPECT_EQ(logs.endpointLog->Count("Received /iclock/ping request"), 1u);
}

TEST_F(PingExchangeTest, ExchangeIsAPlaceholder) {
  Serve({server::WithDeviceInfoHandler(devices)});
  ExpectTextReply(endpoint->Send("POST", "/iclock/exchange?SN=A&type=pull", "anything"), "OK (Not Implemented)");
  auto logged = logs.endpointLog->WithMessage("Received /iclock/exchange request (Not Implemented)");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].Field("type"), "pull");
  EXPECT_EQ(logs.defaultLog->WithMessage("Exchange request body").at(0).Field("body"), "anything");
}

TEST_F(PingExchangeTest, MissingSNIsRejectedBeforeAnythingIsRecorded) {
  Serve({server::WithDeviceInfoHandler(devices)});
  logs.endpointLog->Clear();
  ExpectErrorReply(endpoint->Send("GET", "/iclock/ping"), 400, "Missing SN");
  ExpectErrorReply(endpoint->Send("POST", "/iclock/exchange?type=x", "body"), 400, "Missing SN");
  EXPECT_TRUE(logs.endpointLog->Entries().empty()) << "ping and exchange log nothing without SN";
  ExpectErrorReply(endpoint->Send("POST", "/iclock/fdata", "PIN=1"), 400, "Missing SN");
  EXPECT_EQ(logs.endpointLog->Count("Received /iclock/fdata missing SN"), 1u);
  EXPECT_TRUE(devices->Activity().empty());
}

}  // namespace
}  // namespace servertest
