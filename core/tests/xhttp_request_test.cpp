// The head of a tunnel's POST request and the user-agent pick.
#include <gtest/gtest.h>

#include "test_support.h"
#include "transport/xhttp/request.h"
#include "transport/xhttp/user_agent.h"

namespace quenvex::transport::xhttp {
namespace {

// The headers are compared as an ordered list, so the same pairs in another order fail the test.
TEST(XhttpRequest, PostHeadInTheCarrierOrder) {
  auto head = build_post_request("cdn.example.net", "UA/1", "/");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->method, "POST");
  EXPECT_EQ(head->scheme, "https");
  EXPECT_EQ(head->authority, "cdn.example.net");
  EXPECT_EQ(head->path, "/");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"content-type", "application/octet-stream"},
      {"accept", "application/octet-stream"},
      {"accept-encoding", "identity"},
      {"user-agent", "UA/1"}};
  EXPECT_EQ(head->headers, expected);
}

// A newline, DEL or NUL anywhere replaces the whole agent with "Mozilla/5.0". A tab, UTF-8 bytes
// above 0x7f and an empty agent are sent unchanged. The DEL literal is split because the hex
// escape would otherwise also take in the "A" that follows it.
TEST(XhttpRequest, UserAgentWithControlBytesFallsBack) {
  const struct {
    std::string ua;
    std::string sent;
  } cases[] = {
      {"Bad\nAgent", "Mozilla/5.0"},
      {"Bad\x7f"
       "Agent",
       "Mozilla/5.0"},
      {std::string("Nul\0", 4), "Mozilla/5.0"},
      {"Tab\tAgent", "Tab\tAgent"},
      {"Caf\xc3\xa9 Agent", "Caf\xc3\xa9 Agent"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto head = build_post_request("h", c.ua, "/");
    ASSERT_TRUE(head);
    // The user-agent is the last header, as the ordered test above requires.
    EXPECT_EQ(head->headers.back().second, c.sent) << test::hex(to_hex(as_bytes(c.ua))).size();
  }
}

TEST(XhttpRequest, UnbuildableUriIsAnHttpError) {
  // An empty authority, a space, a slash and CR/LF each give the same Http-kind error and message.
  for (const char* authority : {"", "bad host", "a/b", "x\r\ny"}) {
    auto head = build_post_request(authority, "UA", "/");
    ASSERT_FALSE(head) << authority;
    EXPECT_EQ(head.error().kind(), XhttpError::Kind::Http);
    EXPECT_EQ(head.error().display(), "HTTP error: invalid uri authority");
  }
  // A bracketed IPv6 address with a port must be accepted.
  EXPECT_TRUE(build_post_request("[2001:db8::1]:443", "UA", "/"));
  // A path without a leading slash fails with its own message, checked here through debug().
  EXPECT_EQ(build_post_request("h", "UA", "no-slash").error().debug(), "Http(\"invalid uri path\")");
}

TEST(XhttpUserAgent, PicksADesktopBrowserString) {
  // The two pushed values must make random_user_agent return two different strings.
  test::ScriptedRandom random;
  random.push(0);
  random.push(4);
  const auto first = random_user_agent(random);
  const auto second = random_user_agent(random);
  EXPECT_NE(first, second);
  for (const auto& ua : {first, second}) {
    EXPECT_TRUE(ua.starts_with("Mozilla/5.0 (Windows NT 10.0; Win64; x64)")) << ua;
    EXPECT_NE(ua.find("Chrome/"), std::string::npos);
  }
}

}  // namespace
}  // namespace quenvex::transport::xhttp
