#include "text.h"

#include <cstdio>

std::string text_at(const unsigned char* rec, std::size_t at,
                    std::size_t room) {
  std::size_t n = 0;
  while (n < room && rec[at + n] != 0)
    n++;
  return std::string(reinterpret_cast<const char*>(rec + at), n);
}

std::string text_of(const unsigned char* rec, const layout::Text& t) {
  return text_at(rec, t.at, t.room);
}

// The text with '"' and '\\' after a backslash and every byte outside
// printable ASCII written in hex_format.
static std::string escape(const std::string& s, const char* hex_format) {
  std::string out;
  char hex[8];
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, hex_format, c);
      out += hex;
    }
  }
  return out;
}

std::string escaped(const std::string& s) { return escape(s, "\\x%02x"); }

std::string json(const std::string& s) {
  return "\"" + escape(s, "\\u%04x") + "\"";
}
