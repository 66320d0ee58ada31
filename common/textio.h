// MS-DOS text mode over raw-byte streams: reading drops every carriage
// return and stops for good at the first Ctrl-Z; writing turns every line
// feed into CR LF and adds no end mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "stream.h"

// Told of every read of a TextReader, so that a plan of the run can say
// which lines its read limits cut.
class ReadWatcher {
 public:
  virtual ~ReadWatcher() = default;
  // A read of at most limit characters that began on line (counted from
  // 1) got count of them, the last one its line feed when line_feed.
  virtual void read(long line, int count, int limit, bool line_feed) = 0;
  // A read of line got count bytes after a zero byte, which end its
  // text: they are lost (the zero byte with them, the line feed not).
  virtual void dropped(long line, int count) {
    (void)line;
    (void)count;
  }
  // A Ctrl-Z at byte offset of the file ended it there.
  virtual void ended(std::uint64_t offset) { (void)offset; }
  // The lines read so far are written, as an entry of the catalogue.
  virtual void entry_written() {}
};

class TextReader {
 public:
  explicit TextReader(InStream& in, ReadWatcher* watch = nullptr)
      : in_(in), watch_(watch) {}

  enum class Line { got, nothing, error };

  // Reads the characters of one line up to and including its line feed,
  // but at most limit of them (the line feed counts), into buf, which must
  // hold limit + 1 bytes; the text is zero-terminated, so a NUL byte read
  // ends it early. got: at least one character; nothing: no character left;
  // error: the system failed, even part way through a line.
  Line read_line(char* buf, int limit);

  // True once a read has met the end of the file (or a Ctrl-Z).
  bool at_end() const { return end_; }

  // Tells the watcher that the lines read so far are written.
  void entry_written() {
    if (watch_ != nullptr)
      watch_->entry_written();
  }

 private:
  InStream& in_;
  ReadWatcher* watch_;
  long line_ = 1;             // the line the next read begins on
  std::uint64_t offset_ = 0;  // of the next byte of the file
  bool end_ = false;
};

class TextWriter {
 public:
  explicit TextWriter(OutStream& out) : out_(&out) {}
  // A writer that writes nowhere and only counts, for a plan of the run.
  TextWriter() : out_(nullptr) {}
  // A writer that appends to into, for a proof of the run.
  explicit TextWriter(std::string& into) : out_(nullptr), into_(&into) {}

  // Writes the zero-terminated text, each line feed as CR LF. False once
  // any write of the stream has failed.
  bool put(const char* text);

  // The bytes put so far, line ends as written.
  std::uint64_t written() const { return written_; }
  // Why the stream's first failed call failed.
  os::Failure failure() const {
    return out_ != nullptr ? out_->failure() : os::Failure{};
  }

 private:
  bool write(const char* bytes, std::size_t n);

  OutStream* out_;
  std::string* into_ = nullptr;
  std::uint64_t written_ = 0;
};
