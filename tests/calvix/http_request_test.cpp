#include <gtest/gtest.h>

#include "calvix/http_request.h"

namespace calvix {
namespace {

TEST(CalvixHeaders, NamesTakeTheirCanonicalForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"content-type", "Content-Type"}, {"X-API-KEY", "X-Api-Key"}, {"authorization", "Authorization"},
      {"x-1a", "X-1a"},                 {"a--b", "A--B"},           {"bad name", "bad name"},
      {"ünïcode", "ünïcode"},           {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(CanonicalHeaderKey(in), out) << in;
}

TEST(CalvixHeaders, LaterHeaderOfTheSameNameReplacesTheEarlier) {
  auto req = Request::New("POST", "http://127.0.0.1:8080/x", "");
  ASSERT_TRUE(req.ok()) << req.error().Text();
  req->SetHeader("Content-Type", "application/x-www-form-urlencoded");
  req->SetHeader("x-token", "a");
  req->SetHeader("CONTENT-TYPE", "text/plain");
  req->SetHeader("X-Token", "b");
  EXPECT_EQ(req->headers(), (Request::Headers{{"Content-Type", "text/plain"}, {"X-Token", "b"}}));
}

TEST(CalvixHeaders, HeaderValidation) {
  EXPECT_FALSE(ValidateHeader("X-Token", "a\tb c"));
  EXPECT_EQ(ValidateHeader("bad name", "v").Text(), "invalid header field name \"bad name\"");
  EXPECT_EQ(ValidateHeader("X-Token", "a\r\nX-Evil: 1").Text(), "invalid header field value for \"X-Token\"");
}

TEST(CalvixRequest, MethodAndURLAreChecked) {
  struct Case {
    const char* method;
    const char* url;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {"POST", "http://hr.example.com/api/activity/new", ""},
      {"PUT", "https://hr.example.com:8443/new", ""},
      {"PO ST", "http://hr.example.com/new", "invalid method \"PO ST\""},
      {"", "http://hr.example.com/new", "invalid method \"\""},
      {"POST", "hr.example.com/new", "invalid URL: Bad scheme"},
      {"POST", "ftp://hr.example.com/new", "unsupported protocol scheme \"ftp\""},
      {"POST", "http://", "invalid URL: No host part in the URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto req = Request::New(c.method, c.url, "body");
    if (*c.error == '\0') {
      ASSERT_TRUE(req.ok()) << req.error().Text();
      EXPECT_EQ(req->url(), c.url);
      EXPECT_EQ(req->body(), "body");
    } else {
      ASSERT_FALSE(req.ok());
      EXPECT_EQ(req.error().Text(), c.error);
    }
  }
}

TEST(CalvixRequest, PasswordInTheURLIsHiddenInItsMessageForm) {
  auto req = Request::New("POST", "https://svc:s3cret@hr.example.com/new", "");
  ASSERT_TRUE(req.ok()) << req.error().Text();
  EXPECT_EQ(req->url(), "https://svc:s3cret@hr.example.com/new");
  EXPECT_EQ(req->redactedURL(), "https://svc:***@hr.example.com/new");
}

}  // namespace
}  // namespace calvix
