// MS-DOS text mode over raw-byte streams: reading drops every carriage
// return and stops for good at the first Ctrl-Z; writing turns every line
// feed into CR LF and adds no end mark.
#pragma once

#include <cstddef>

#include "stream.h"

class TextReader {
 public:
  explicit TextReader(InStream& in) : in_(in) {}

  enum class Line { got, nothing, error };

  // Reads the characters of one line up to and including its line feed,
  // but at most limit of them (the line feed counts), into buf, which must
  // hold limit + 1 bytes; the text is zero-terminated, so a NUL byte read
  // ends it early. got: at least one character; nothing: no character left;
  // error: the system failed, even part way through a line.
  Line read_line(char* buf, int limit);

  // True once a read has met the end of the file (or a Ctrl-Z).
  bool at_end() const { return end_; }

 private:
  InStream& in_;
  bool end_ = false;
};

class TextWriter {
 public:
  explicit TextWriter(OutStream& out) : out_(out) {}

  // Writes the zero-terminated text, each line feed as CR LF. False once
  // any write of the stream has failed.
  bool put(const char* text);

 private:
  OutStream& out_;
};
