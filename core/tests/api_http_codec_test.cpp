/*
 * Table-driven tests of the API client's HTTP/1.1 codec: method and path checks, caller-supplied
 * header lines, the size limit on those lines, the byte layout of encoded requests, response
 * decoding and UTF-8 error texts. Each row pairs an input with the exact display text expected,
 * where an empty text means success. A change to any message's wording, or to the order in which
 * checks run, therefore shows up here. outcome turns a result into that text, and as_text copies
 * bytes into a string for comparison.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/api/http_codec.h"

namespace quenvex::client::api {
namespace {

std::string as_text(const Bytes& b) { return {b.begin(), b.end()}; }

// "" when the call succeeds, else the failure's display text.
template <typename T>
std::string outcome(const ApiResult<T>& r) {
  // A failure whose display text is empty would read as success here; every expected failure in
  // these tables has non-empty text.
  return r ? "" : r.error().display();
}

class HttpCodec : public ::testing::Test {};

TEST_F(HttpCodec, MethodAndPathRules) {
  // From these rows, a method may hold letters, '_' and '-', but no digit or space, and must not
  // be empty. A path must start with '/'. It may hold spaces, '#', '%' and high bytes, but no CR
  // or LF.
  struct Case {
    std::string method, path, error;
  } cases[] = {
      {"GET", "/v1/users", ""},
      {"post", "/x", ""},  // lower case passes unchanged
      {"M_-x", "/", ""},
      {"GET ", "/x", "api protocol error: invalid HTTP method"},
      {"", "/x", "api protocol error: invalid HTTP method"},
      {"G3T", "/x", "api protocol error: invalid HTTP method"},
      {"GET", "x", "api protocol error: invalid HTTP path"},
      {"GET", "", "api protocol error: invalid HTTP path"},
      {"GET", "/a b?c#d%e\xc3\xa9", ""},
      {"GET", "/a\r\nHost: evil", "api protocol error: invalid HTTP path"},
      {"GET", "/a\n", "api protocol error: invalid HTTP path"},
  };
  // SCOPED_TRACE labels any failing EXPECT with the row's method and path, since all rows share
  // one test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    EXPECT_EQ(outcome(validate_http_request_parts(c.method, c.path)), c.error);
  }
}

TEST_F(HttpCodec, ExtraHeaderRules) {
  // Lines are split on CRLF, so a trailing CRLF or a doubled one makes an empty line. A name may
  // not contain a space or a high byte, nor sit before a space ahead of the colon. Values allow
  // tab and high bytes but no other control byte, DEL included.
  struct Case {
    std::string lines, error;
  } cases[] = {
      {"", ""},
      {"X-Trace: abc", ""},
      {"X-Trace:abc", ""},
      {"A: 1\r\nB: 2", ""},
      {"X-Trace: abc\r\n", "empty header line"},
      {"A: 1\r\n\r\nB: 2", "empty header line"},
      {"NoColon", "header missing colon"},
      {": value", "empty header name"},
      {"X Trace: v", "invalid header name"},
      {"X-Trace : v", "invalid header name"},
      {"X-\xc3\xa9: v", "invalid header name"},
      {"X-Tab: a\tb", ""},
      {"X-Ctl: a\x01"
       "b",
       "invalid header value"},
      {"X-Del: a\x7f", "invalid header value"},
      {"X-Lf: a\nInjected: 1", "invalid header value"},
      {"X-High: \xc3\xa9", ""},
      {"X-Two:  leading", ""},                       // only one blank is dropped; the second is a plain byte
      {"A: 1\r\nbad line", "header missing colon"},  // first failure in line order
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    // The table keeps only the detail, and the shared prefix is added here; an empty row error
    // stays "" for success.
    auto want = c.error.empty() ? "" : "api protocol error: " + c.error;
    EXPECT_EQ(outcome(validate_extra_headers(c.lines)), want);
  }
}

TEST_F(HttpCodec, ExtraHeadersSizeLimitComesFirst) {
  const std::string prefix = "X-Pad: ";
  // Exactly kMaxExtraHeaderBytes bytes: the prefix padded with 'a' up to the limit, which must
  // pass.
  const std::string exact = prefix + std::string(kMaxExtraHeaderBytes - prefix.size(), 'a');
  EXPECT_EQ(outcome(validate_extra_headers(exact)), "");
  // These literals match only when the limit is 4096. A 4096-byte input ending in a control byte
  // reports that byte, while 4097 bytes of anything, even all CR, report the size first.
  EXPECT_EQ(outcome(validate_extra_headers(exact.substr(0, 4095) + "\x01")),
            "api protocol error: invalid header value");
  EXPECT_EQ(outcome(validate_extra_headers(exact + "a")),
            "api protocol error: extra headers exceed size limit");
  EXPECT_EQ(outcome(validate_extra_headers(std::string(4097, '\r'))),
            "api protocol error: extra headers exceed size limit");
}

TEST_F(HttpCodec, RequestBytesInOrder) {
  // Host, User-Agent, Accept, Connection and Content-Length come in this fixed order even with an
  // empty body. Content-Type appears only when there is a body, and the caller's lines come last
  // with no deduplication, so two content-type lines are sent.
  EXPECT_EQ(as_text(encode_http_request("GET", "/v1/me", "api.test", {}, "")),
            "GET /v1/me HTTP/1.1\r\nHost: api.test\r\nUser-Agent: quenvex/0.1\r\nAccept: application/json\r\n"
            "Connection: close\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(
      as_text(encode_http_request("post", "/a b", "api.test", as_bytes("{}"), "content-type: text/plain")),
      "post /a b HTTP/1.1\r\nHost: api.test\r\nUser-Agent: quenvex/0.1\r\nAccept: application/json\r\n"
      "Connection: close\r\nContent-Length: 2\r\nContent-Type: application/json\r\n"
      "content-type: text/plain\r\n\r\n{}");
}

TEST_F(HttpCodec, ResponseDecoding) {
  // The rows show these rules. The body is cut to Content-Length and extra bytes are dropped. A
  // later Content-Length wins, and a name with a space before its colon is not recognised. Lines
  // without a colon are skipped. With no length, the whole rest is the body. A Transfer-Encoding
  // that lists chunked in any letter case is refused.
  struct Case {
    std::string response;
    std::string error;  // empty: success with `status` and `body`
    std::uint16_t status = 0;
    std::string body;
  } cases[] = {
      {"HTTP/1.1 204 No Content\r\n\r\n", "", 204, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA", "", 200, "ok"},
      {"HTTP/1.1 200 OK\r\ncontent-length:  4 \r\n\r\nbody", "", 200, "body"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\nContent-Length: 1\r\n\r\nxy", "", 200,
       "x"},                                                                             // the later wins
      {"HTTP/1.1 200 OK\r\nContent-Length : 9\r\n\r\nall of it", "", 200, "all of it"},  // name not trimmed
      {"HTTP/1.1 500 Oops\r\nX: y\r\nno colon line\r\n\r\nrest", "", 500, "rest"},
      {"HTTP/1.0   +404   Not Found\r\n\r\n", "", 404, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nfour", "HTTP body truncated"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\n", "HTTP body length overflow"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n",
       "invalid Content-Length: number too large to fit in target type"},
      {"HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\n",
       "invalid Content-Length: invalid digit found in string"},
      {"HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n",
       "invalid Content-Length: cannot parse integer from empty string"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, ChUnKeD\r\nContent-Length: 1\r\n\r\nx",
       "chunked HTTP responses are not supported"},
      {"HTTP/1.1 200 OK\r\n", "HTTP response headers missing"},
      {"\r\n\r", "HTTP response headers missing"},
      {"\r\n\r\n", "HTTP version missing"},
      {"HTTP/ 200\r\n\r\n", "", 200, ""},
      {"HTTP 200\r\n\r\n", "invalid HTTP status line"},
      {"http/1.1 200\r\n\r\n", "invalid HTTP status line"},
      {"HTTP/1.1\r\n\r\n", "HTTP status missing"},
      {"HTTP/1.1 70000 Big\r\n\r\n", "invalid HTTP status: number too large to fit in target type"},
      {"HTTP/1.1 -1 Neg\r\n\r\n", "invalid HTTP status: invalid digit found in string"},
      {"HTTP/1.1 + Plus\r\n\r\n", "invalid HTTP status: invalid digit found in string"},
      {"HTTP/1.1 200 \xff\r\n\r\n",
       "HTTP headers are not UTF-8: invalid utf-8 sequence of 1 bytes from index 13"},
      {"HTTP/1.1 200 \xe2\x82\r\n\r\n",
       "HTTP headers are not UTF-8: incomplete utf-8 byte sequence from index 13"},
      {"HTTP/1.1 200 \xe2\x82!\r\n\r\n",
       "HTTP headers are not UTF-8: invalid utf-8 sequence of 2 bytes from index 13"},
      {"HTTP/1.1 200 OK\r\n\r\n\xff\xfe", "", 200, "\xff\xfe"},  // the body is not text
  };
  // The index 13 in the UTF-8 rows is the offset just past "HTTP/1.1 200 ", whose 13 bytes come
  // before the bad byte.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    // The u64 maximum parses as a length but is refused as an overflow, while one more than it
    // fails to parse at all; a status must fit 16 bits, so 70000 fails.
    auto r = decode_http_response(as_bytes(c.response));
    if (!c.error.empty()) {
      EXPECT_EQ(outcome(r), "api protocol error: " + c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(as_text(r->body), c.body);
  }
}

TEST_F(HttpCodec, Utf8DecoderTexts) {
  struct Case {
    // An input that ends inside a sequence reports "incomplete". A sequence broken by a byte that
    // cannot continue it reports "invalid", with the number of bytes taken before the break.
    std::string bytes, error;
  } cases[] = {
      {"plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", ""},
      {"\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},       // overlong
      {"a\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 1"},  // surrogate
      {"\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"},
      {"\xf0\x9f\x98x", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xf5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(utf8_error(as_bytes(c.bytes)).value_or(""), c.error);
  }
}

}  // namespace
}  // namespace quenvex::client::api
