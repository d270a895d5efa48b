// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {

// Writes one compact JSON document. Keys are written in the order given: callers give them
// sorted. Strings carry only the escapes JSON requires; text beyond ASCII stays plain UTF-8.
//
//   JsonWriter json;
//   json.beginObject().key("at").number(0.5).key("units").integer(3);
//   json.endObject().text() == R"({"at":0.5,"units":3})"
class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view name);
  JsonWriter& string(std::string_view value);
  JsonWriter& integer(std::int64_t value);
  // The shortest decimal form that reads back to the identical double.
  JsonWriter& number(double value);
  // A number already written as JSON number text, such as an exact decimal.
  JsonWriter& numberText(std::string_view text);
  JsonWriter& null();

  const std::string& text() const { return out_; }

 private:
  void beforeValue();

  std::string out_;
  std::vector<bool> empty_;  // per open container: nothing written in it yet
  bool afterKey_ = false;
};

}  // namespace quorvel::cli
