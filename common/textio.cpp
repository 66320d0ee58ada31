/*
 * Reads lines with carriage returns dropped, and writes text with each line feed turned into CR
 * LF. The reader tells watch_, where set, of the lines it got, the bytes lost behind a zero byte
 * and the offset of a closing Ctrl-Z.
 */
#include "textio.h"

#include <cstring>

static constexpr int kCtrlZ = 0x1a;

TextReader::Line TextReader::read_line(char* buf, int limit) {
  // buf needs limit + 1 bytes, as the closing zero byte goes behind a full line.
  int n = 0;
  while (n < limit && !end_) {
    int c = in_.get();
    if (c == InStream::kError)
      return Line::error;
    if (c == kCtrlZ && watch_ != nullptr)
      watch_->ended(offset_);
    if (c == InStream::kEnd || c == kCtrlZ) {
      end_ = true;
      break;
    }
    offset_++;
    if (c == '\r')
      continue;
    buf[n++] = static_cast<char>(c);
    if (c == '\n')
      break;
  }
  buf[n] = '\0';
  bool line_end = n > 0 && buf[n - 1] == '\n';
  if (n > 0 && watch_ != nullptr) {
    watch_->read(line_, n, limit, line_end);
    int text = static_cast<int>(std::strlen(buf));
    // A zero byte hides the rest of a line: "ab", zero, "cd" and a line feed give n 6 and text 2,
    // so 3 bytes count as dropped.
    if (text < n)
      watch_->dropped(line_, n - text - (line_end ? 1 : 0));
  }
  if (line_end)
    line_++;
  return n > 0 ? Line::got : Line::nothing;
}

bool TextWriter::write(const char* bytes, std::size_t n) {
  written_ += n;
  if (into_ != nullptr)
    into_->append(bytes, n);
  return out_ == nullptr || out_->write(bytes, n);
}

bool TextWriter::put(const char* text) {
  static const char crlf[2] = {'\r', '\n'};
  while (*text != '\0') {
    const char* lf = std::strchr(text, '\n');
    std::size_t run =
        lf ? static_cast<std::size_t>(lf - text) : std::strlen(text);
    if (!write(text, run))
      return false;
    if (lf == nullptr)
      break;
    if (!write(crlf, 2))
      return false;
    text = lf + 1;
  }
  return true;
}
