#pragma once

// JSON written as it is made, piece by piece to a sink, in exactly the form json_output_text
// gives a whole document (indented by two spaces, one newline at the end): output too large to
// hold at once, such as the layout of a million pages, never is.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hostx {

// Where streamed text goes: takes each piece in order, or fails with the reason it cannot.
using TextSink = std::function<std::expected<void, std::string>(std::string_view)>;

// A string as a JSON string token, quoted and escaped as json_output_text writes it.
[[nodiscard]] std::string json_string_token(std::string_view text);

class JsonStream {
 public:
  explicit JsonStream(TextSink sink);

  JsonStream& begin_object();
  JsonStream& end_object();
  JsonStream& begin_array();
  JsonStream& end_array();
  // The key of the next member of the object being written: one of the tool's field names,
  // written as it is.
  JsonStream& key(std::string_view name);

  JsonStream& number(std::uint64_t value);
  JsonStream& string(std::string_view text);
  JsonStream& null();
  // A value already written as a JSON token (json_string_token), for one written many times.
  JsonStream& token(std::string_view json);

  // Whether the sink has failed: nothing written from then on reaches it, so a writer of many
  // records may stop early.
  [[nodiscard]] bool failed() const { return !failure_.empty(); }

  // Ends the document with its newline and hands the rest to the sink. Fails with the sink's
  // first failure, after which nothing more was handed to it.
  [[nodiscard]] std::expected<void, std::string> finish();

 private:
  // Starts a value: after a key nothing; in an array the separator and the indentation.
  void begin_value();
  void open(char bracket);
  void close(char bracket);
  void flush_if_full();

  TextSink sink_;
  std::string pending_;
  std::vector<bool> empty_;  // per open object or array: nothing written in it yet
  bool after_key_ = false;
  std::string failure_;
};

}  // namespace hostx
