#include "text.h"

#include <cstdint>
#include <cstdio>

#include "os.h"
#include "record.h"

std::string text_at(const unsigned char* rec, std::size_t at,
                    std::size_t room) {
  return std::string(reinterpret_cast<const char*>(rec + at),
                     text_length(rec + at, room));
}

std::string date_text(const os::Date& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::string text_of(const unsigned char* rec, const layout::Text& t) {
  return text_at(rec, t.at, t.room);
}

namespace {

// What each byte of a record text is shown as: a character, or kNone
// for a byte shown as its number.
constexpr char32_t kNone = 0xFFFFFFFF;
char32_t g_chars[256];
int g_codepage = 0;
bool g_console_failed = false;

bool control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Without a code page, printable ASCII alone is shown as itself.
char32_t char_of(unsigned char b) {
  if (g_codepage != 0)
    return g_chars[b];
  return b >= 0x20 && b < 0x7f ? static_cast<char32_t>(b) : kNone;
}

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3f));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

void put_hex(std::string& out, const char* format, unsigned n) {
  char hex[8];
  std::snprintf(hex, sizeof hex, format, n);
  out += hex;
}

// A record text for a line, as a JSON string, or as the text of a line
// inside a JSON string (its backslashes escaped once more).
enum class Form { text, json, quoted };

std::string render(const std::string& s, Form form) {
  std::string out;
  for (unsigned char b : s) {
    const char32_t c = char_of(b);
    if (c == '"' || c == '\\') {
      out += form == Form::quoted ? "\\\\\\" : "\\";
      out += static_cast<char>(c);
    } else if (c != kNone) {
      put_utf8(out, c);
    } else {
      put_hex(out, form == Form::text ? "\\x%02x" : "\\u%04x", b);
    }
  }
  return out;
}

// The character of the valid UTF-8 sequence at s[i], its length in *n;
// kNone where none begins there.
char32_t decode(const std::string& s, std::size_t i, std::size_t* n) {
  const auto at = [&](std::size_t k) {
    return static_cast<unsigned char>(s[i + k]);
  };
  const unsigned char b = at(0);
  if (b < 0x80) {
    *n = 1;
    return b;
  }
  const std::size_t len = b >= 0xc2 && b <= 0xdf   ? 2
                          : b >= 0xe0 && b <= 0xef ? 3
                          : b >= 0xf0 && b <= 0xf4 ? 4
                                                   : 0;
  if (len == 0 || i + len > s.size())
    return kNone;
  char32_t c = b & (0x7f >> len);
  for (std::size_t k = 1; k < len; k++) {
    if ((at(k) & 0xc0) != 0x80)
      return kNone;
    c = c << 6 | (at(k) & 0x3f);
  }
  // No longer form than needed, no surrogate, nothing past U+10FFFF.
  if ((len == 3 && c < 0x800) || (len == 4 && c < 0x10000) ||
      (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
    return kNone;
  *n = len;
  return c;
}

std::string name_form(const std::string& s, bool in_json) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = 1;
    const char32_t c = decode(s, i, &n);
    if (c == kNone || control(c)) {
      put_hex(out, in_json ? "\\u%04x" : "\\x%02x",
              c == kNone ? static_cast<unsigned char>(s[i])
                         : static_cast<unsigned>(c));
    } else if (in_json && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  return out;
}

}  // namespace

bool use_codepage(int number) {
  char32_t chars[256];
  if (!os::code_page(number, chars))
    return false;
  // A byte the converter rejects or makes a control character is shown as
  // it is without a code page, so that every system shows the same.
  for (int b = 0; b < 256; b++)
    g_chars[b] =
        chars[b] != os::kNoChar && !control(chars[b]) ? chars[b] : kNone;
  g_codepage = number;
  return true;
}

int codepage() { return g_codepage; }

std::string escaped(const std::string& s) { return render(s, Form::text); }

std::string json(const std::string& s) {
  return "\"" + render(s, Form::json) + "\"";
}

std::string json_quoted(const std::string& s) {
  return render(s, Form::quoted);
}

std::string shown(const std::string& name) { return name_form(name, false); }

std::string json_line(const std::string& line) { return name_form(line, true); }

std::string json_name(const std::string& name) {
  return "\"" + json_line(name) + "\"";
}

void out(const std::string& text) {
  if (!os::write_text(stdout, text.data(), text.size()))
    g_console_failed = true;
}

void err(const std::string& text) {
  (void)os::write_text(stderr, text.data(), text.size());
}

bool output_failed() { return g_console_failed; }

namespace {
constexpr std::size_t kPiece = 1 << 16;
}

Printer& Printer::operator<<(const std::string& s) {
  buf_ += s;
  if (buf_.size() >= kPiece)
    flush();
  return *this;
}

Printer& Printer::operator<<(char c) {
  buf_ += c;
  if (buf_.size() >= kPiece)
    flush();
  return *this;
}

void Printer::flush() {
  if (!buf_.empty())
    out(buf_);
  buf_.clear();
}

std::string grouped(long long n) {
  const std::string digits = std::to_string(n < 0 ? -n : n);
  std::string s = n < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); i++) {
    if (i > 0 && (digits.size() - i) % 3 == 0)
      s += ',';
    s += digits[i];
  }
  return s;
}
