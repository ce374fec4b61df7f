/*
 * Reads the server-groups JSON in one streaming pass. nlohmann's SAX parser calls the Reader once
 * per token. expect_ holds what may come next, frames_ holds the open containers with the keys
 * already seen in each, and skip_depth_ counts the containers inside a skipped value. Each value
 * the Reader accepts calls done_value to set the next expectation. The first error is kept, and
 * returning false stops the parse.
 */
#include "client/client/server_groups_json.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quenvex::client {

namespace {

using json = nlohmann::json;

// Fields of a server object, in the order they are reported when missing.
constexpr std::array<std::string_view, 4> kServerFields = {"type", "server_addr", "decoy_sni",
                                                           "signing_key_hex"};

// A SAX reader that builds the groups directly: the DOM parser would
// silently keep the last of two equal keys.
class Reader {
 public:
  // Grows while parsing; it is read only when no error was recorded.
  std::vector<JsonServerGroup> groups;
  std::string error;

  bool null() { return scalar("null"); }
  bool boolean(bool) { return scalar("a boolean"); }
  bool number_integer(json::number_integer_t) { return scalar("an integer"); }
  bool number_unsigned(json::number_unsigned_t) { return scalar("an integer"); }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar("a number"); }
  bool binary(json::binary_t&) { return scalar("binary data"); }

  // In a server object the string goes to the field its key chose; anywhere else it is a type
  // error.
  bool string(json::string_t& s) {
    if (skip_depth_ > 0 || expect_ == Expect::SkipValue) return done_value();
    if (expect_ == Expect::ServerField) {
      server_field(field_) = std::move(s);
      return done_value();
    }
    return fail_type("a string");
  }

  // enter runs before the skip check, so nested containers in skipped values count toward the
  // depth limit too.
  bool start_object(std::size_t) {
    if (!enter()) return false;
    if (skipping_now()) return true;
    if (expect_ == Expect::Group) {
      frames_.push_back({Frame::Group, {}});
      groups.emplace_back();
      return true;
    }
    if (expect_ == Expect::Server) {
      frames_.push_back({Frame::Server, {}});
      groups.back().servers.emplace_back();
      return true;
    }
    return fail_type("an object");
  }

  bool key(json::string_t& k) {
    if (skip_depth_ > 0) return true;
    auto& frame = frames_.back();
    // Keys are tracked per open object, so the same key in two sibling objects is allowed.
    if (!frame.keys.insert(k).second) return fail(fmt::format("duplicate field `{}`", k));
    if (frame.kind == Frame::Group) {
      expect_ = k == "servers" ? Expect::ServersArray : Expect::SkipValue;
    } else {
      auto it = std::find(kServerFields.begin(), kServerFields.end(), k);
      expect_ = it == kServerFields.end() ? Expect::SkipValue : Expect::ServerField;
      // An unknown key gives index 4, which is never used because expect_ is then SkipValue.
      field_ = static_cast<std::size_t>(it - kServerFields.begin());
    }
    return true;
  }

  // Missing fields are checked when the object closes and reported in kServerFields order; for
  // example, {"type":"cdn"} fails with "missing field `server_addr`".
  bool end_object() {
    --depth_;
    if (skip_depth_ > 0) return leave_skipped();
    auto frame = std::move(frames_.back());
    frames_.pop_back();
    if (frame.kind == Frame::Group && !frame.keys.contains("servers")) return fail("missing field `servers`");
    if (frame.kind == Frame::Server) {
      for (auto f : kServerFields)
        if (!frame.keys.contains(std::string(f))) return fail(fmt::format("missing field `{}`", f));
    }
    return done_value();
  }

  // Only the top level and the value of "servers" may be arrays; for example, a top-level {} fails
  // with "invalid type: an object, expected an array of server groups".
  bool start_array(std::size_t) {
    if (!enter()) return false;
    if (skipping_now()) return true;
    if (expect_ == Expect::TopArray) {
      frames_.push_back({Frame::TopArray, {}});
      expect_ = Expect::Group;
      return true;
    }
    if (expect_ == Expect::ServersArray) {
      frames_.push_back({Frame::ServersArray, {}});
      expect_ = Expect::Server;
      return true;
    }
    return fail_type("an array");
  }

  bool end_array() {
    --depth_;
    if (skip_depth_ > 0) return leave_skipped();
    // Pops the top array or a servers array. Popping the top array leaves no frames, so expect_
    // becomes Nothing.
    frames_.pop_back();
    return done_value();
  }

  // An earlier error from the Reader takes precedence over the parser's own message.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (error.empty()) error = e.what();
    return false;
  }

 private:
  enum class Frame { TopArray, Group, ServersArray, Server };
  enum class Expect { TopArray, Group, ServersArray, Server, ServerField, SkipValue, Nothing };
  struct FrameState {
    Frame kind;
    std::set<std::string> keys;
  };

  std::vector<FrameState> frames_;
  Expect expect_ = Expect::TopArray;
  std::size_t field_ = 0;
  std::size_t depth_ = 0;
  // Zero means nothing is being skipped.
  std::size_t skip_depth_ = 0;

  bool fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }

  std::string_view expected_text() const {
    switch (expect_) {
      case Expect::TopArray: return "an array of server groups";
      case Expect::Group: return "a server group object";
      case Expect::ServersArray: return "an array of servers";
      case Expect::Server: return "a server object";
      case Expect::ServerField: return "a string";
      default: return "nothing";
    }
  }

  bool fail_type(std::string_view got) {
    return fail(fmt::format("invalid type: {}, expected {}", got, expected_text()));
  }

  bool enter() {
    // With kMaxJsonDepth at 128, the 129th nested container fails.
    if (++depth_ > kMaxJsonDepth) return fail("recursion limit exceeded");
    return true;
  }

  // A container inside a skipped value, or a skipped value that is itself a
  // container.
  bool skipping_now() {
    // For example, an unknown key "meta": {"a":[1]} raises skip_depth_ to 1 at the object and 2 at
    // the array, and brings it back to 0 at the object's end.
    if (skip_depth_ > 0 || expect_ == Expect::SkipValue) {
      ++skip_depth_;
      return true;
    }
    return false;
  }

  bool leave_skipped() {
    // The skipped value ends once its outermost container closes.
    if (--skip_depth_ == 0) return done_value();
    return true;
  }

  bool scalar(std::string_view what) {
    if (skip_depth_ > 0 || expect_ == Expect::SkipValue) return done_value();
    return fail_type(what);
  }

  // After a value inside an object, the next thing is a key or the end;
  // inside an array, the next element.
  bool done_value() {
    if (skip_depth_ > 0) return true;
    if (frames_.empty()) {
      expect_ = Expect::Nothing;
    } else {
      switch (frames_.back().kind) {
        case Frame::TopArray: expect_ = Expect::Group; break;
        case Frame::ServersArray: expect_ = Expect::Server; break;
        // Inside an object a key must come before any value, so no value is expected until key
        // sets one.
        default: expect_ = Expect::Nothing; break;
      }
    }
    return true;
  }

  std::string& server_field(std::size_t i) {
    auto& s = groups.back().servers.back();
    switch (i) {
      case 0: return s.type;
      case 1: return s.server_addr;
      case 2: return s.decoy_sni;
      default: return s.signing_key_hex;
    }
  }
};

}  // namespace

// strict rejects trailing text. An empty input or a top-level [] gives no groups here and is
// refused later as NoServerGroups.
std::expected<std::vector<JsonServerGroup>, std::string> read_server_groups_json(std::string_view json) {
  Reader reader;
  const bool ok = json::sax_parse(json.begin(), json.end(), &reader, json::input_format_t::json,
                                  /*strict=*/true);
  if (!ok || !reader.error.empty()) {
    // "invalid JSON" covers a failed parse that left no message.
    return std::unexpected(reader.error.empty() ? std::string("invalid JSON") : reader.error);
  }
  return std::move(reader.groups);
}

}  // namespace quenvex::client
