/*
 * Writes JSON strings, numbers and ready documents for JsonWriter. One 256-entry table decides
 * each byte's escape, and both json_string_length and string() read it, so a counting writer and a
 * writing one agree byte for byte. Text waits in the buffer until pass_on() or finish() hands it
 * to the output.
 */
#include "commands/json_write.h"

#include <array>
#include <charconv>

namespace keldrin {
namespace {

// What each byte becomes inside a JSON string: 0 for itself, a letter for a two-character
// escape, 'u' for \u00XX. The same choices as Boost.JSON's serialiser.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

char escape_of(char c) {
  return kEscapes[static_cast<unsigned char>(c)];
}

}  // namespace

std::size_t json_string_length(std::string_view text) {
  std::size_t length = text.size() + 2;
  for (char c : text) {
    const char e = escape_of(c);
    if (e != 0) length += e == 'u' ? 5 : 1;
  }
  return length;
}

void JsonWriter::string(std::string_view text) {
  if (length_) {
    *length_ += json_string_length(text);
    return;
  }
  std::string& out = *text_;
  out.push_back('"');
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char e = escape_of(text[i]);
    if (e == 0) continue;
    // Each unescaped run goes out as one block, up to the escaped byte.
    out.append(text.data() + plain_from, i - plain_from);
    plain_from = i + 1;
    out.push_back('\\');
    if (e != 'u') {
      out.push_back(e);
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      const auto c = static_cast<unsigned char>(text[i]);
      const char escaped[] = {'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(escaped, sizeof escaped);
    }
  }
  out.append(text.data() + plain_from, text.size() - plain_from);
  out.push_back('"');
  pass_on();
}

void JsonWriter::number(std::uint64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  raw(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void JsonWriter::value(const json::value& v) {
  raw(json::serialize(v));
}

void JsonWriter::flush() {
  // Once the output has refused a piece, later pieces are cleared without being handed on, and
  // finish() returns false.
  if (!failed_ && !text_->empty() && !output_(*text_)) failed_ = true;
  text_->clear();
}

bool JsonWriter::finish() {
  if (output_) flush();
  return !failed_;
}

}  // namespace keldrin
