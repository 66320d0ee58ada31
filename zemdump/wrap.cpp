#include "wrap.h"

#include <algorithm>
#include <vector>

#include "os.h"
#include "upgraders.h"

namespace {

// Control characters: shown() and escaped() print none raw, so that the
// marks can never be part of a text.
constexpr char kOpen = '\x02';
constexpr char kClose = '\x03';

// The characters a terminal gives two columns: the wide and full-width
// blocks of East Asian scripts, and the pictographs.
bool wide(char32_t c) {
  static const char32_t ranges[][2] = {
      {0x1100, 0x115f},   {0x2e80, 0x303e},   {0x3041, 0x33ff},
      {0x3400, 0x4dbf},   {0x4e00, 0x9fff},   {0xa000, 0xa4cf},
      {0xac00, 0xd7a3},   {0xf900, 0xfaff},   {0xfe30, 0xfe4f},
      {0xff00, 0xff60},   {0xffe0, 0xffe6},   {0x1f300, 0x1f64f},
      {0x1f900, 0x1f9ff}, {0x20000, 0x3fffd},
  };
  for (const auto& r : ranges)
    if (c >= r[0] && c <= r[1])
      return true;
  return false;
}

// The first word of a command format: the program it runs.
std::string program_of(const char* command) {
  const std::string s = command;
  return s.substr(0, s.find(' '));
}

// Whether a quoted text is a command of this system: it begins with a
// program that the texts tell the operator to run.
bool is_command(const std::string& quoted) {
  static const std::vector<std::string> programs = [] {
    std::vector<std::string> p = {
        "zemdump", program_of(os::kFinishSwap), program_of(os::kRenameCommand),
        program_of(os::kWritableCommand), program_of(os::kWayBack)};
    for (const Upgrader* u : kUpgraders)
      p.push_back(u->name);
    return p;
  }();
  if (quoted.find(kOpen) != std::string::npos)
    return false;
  const std::string first = quoted.substr(0, quoted.find(' '));
  for (const std::string& p : programs)
    if (first == p)
      return true;
  return false;
}

// A piece of a line: a word with the spaces before it, or a command.
struct Piece {
  std::string gap;
  std::string text;
  bool command = false;
};

// The end of the quoted text that begins at line[at], or npos; a whole
// is passed over.
std::size_t closing_quote(const std::string& line, std::size_t at) {
  for (std::size_t i = at + 1; i < line.size(); i++) {
    if (line[i] == kOpen)
      i = std::min(line.find(kClose, i), line.size() - 1);
    else if (line[i] == '"' && line[i - 1] != '\\')
      return i;
  }
  return std::string::npos;
}

std::vector<Piece> pieces(const std::string& line, std::size_t from) {
  std::vector<Piece> out;
  Piece p;
  bool in_quote = false;
  const auto end_word = [&] {
    if (!p.text.empty())
      out.push_back(p);
    p = Piece{};
  };
  for (std::size_t i = from; i < line.size(); i++) {
    const char c = line[i];
    if (c == ' ') {
      if (!p.text.empty())
        end_word();
      p.gap += c;
    } else if (c == kOpen) {
      const std::size_t end = line.find(kClose, i);
      const std::size_t to = end == std::string::npos ? line.size() : end;
      p.text.append(line, i, to - i + (end == std::string::npos ? 0 : 1));
      i = to;
    } else if (c == '"' && !in_quote && (i == 0 || line[i - 1] != '\\')) {
      const std::size_t end = closing_quote(line, i);
      const std::string quoted =
          end == std::string::npos ? "" : line.substr(i + 1, end - i - 1);
      if (end != std::string::npos && is_command(quoted)) {
        end_word();
        out.push_back({"", quoted, true});
        i = end;
        // Punctuation after it would be taken as part of the command.
        if (i + 1 < line.size() && (line[i + 1] == ',' || line[i + 1] == ';'))
          i++;
        p.gap.clear();
        continue;
      }
      in_quote = end != std::string::npos;
      p.text += c;
    } else {
      if (c == '"' && in_quote && line[i - 1] != '\\')
        in_quote = false;
      p.text += c;
    }
  }
  end_word();
  return out;
}

std::string unmarked(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != kOpen && c != kClose)
      out += c;
  return out;
}

}  // namespace

std::string whole(const std::string& text) { return kOpen + text + kClose; }

std::size_t columns(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const std::size_t len = b < 0x80 ? 1 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
    char32_t c = len == 1 ? b : b & (0x7f >> len);
    for (std::size_t k = 1; k < len && i + k < text.size(); k++)
      c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    if (c != static_cast<unsigned char>(kOpen) &&
        c != static_cast<unsigned char>(kClose))
      n += wide(c) ? 2 : 1;
    i += len;
  }
  return n;
}

std::string wrapped(const std::string& line) {
  const std::size_t indent = line.find_first_not_of(' ');
  if (indent == std::string::npos)
    return line + "\n";
  const std::string more(indent + 2, ' ');
  std::string s, at = line.substr(0, indent);
  std::size_t col = indent;
  bool words = false;  // at holds a word
  const auto end_line = [&] {
    s += unmarked(at) + "\n";
    at = more;
    col = more.size();
    words = false;
  };
  for (const Piece& p : pieces(line, indent)) {
    if (p.command) {
      if (words)
        end_line();
      at += p.text;
      end_line();
      continue;
    }
    const std::size_t w = columns(p.text);
    if (words && col + p.gap.size() + w > kColumns)
      end_line();
    if (words) {
      at += p.gap;
      col += p.gap.size();
    }
    at += p.text;
    col += w;
    words = true;
  }
  if (words || s.empty())
    end_line();
  return s;
}
