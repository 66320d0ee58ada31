// How zemdump writes what it did not make itself: the texts of a record,
// as the file holds them or as the characters of a code page, and the
// names of files and directories, so that no byte reaches a terminal raw.
#pragma once

#include <cstddef>
#include <string>

#include "layout.h"
#include "os.h"

// A date as "2026-12-22".
std::string date_text(const os::Date& d);

// A text: its bytes up to the first zero, or the whole room.
std::string text_at(const unsigned char* rec, std::size_t at, std::size_t room);
std::string text_of(const unsigned char* rec, const layout::Text& t);

// Shows the record texts from now on as the characters of DOS code page
// number, through the system's converter. False, and nothing changed, when
// the converter knows no such code page.
bool use_codepage(int number);
// The code page in use; 0 for none.
int codepage();

// A record text for a line: '"' and '\\' after a backslash, printable
// ASCII (with a code page: every character it gives that is no control
// character) as itself, and every other byte as \xHH.
std::string escaped(const std::string& s);

// A record text as a JSON string: the same, but \u00HH for such a byte.
std::string json(const std::string& s);

// A record text as escaped() shows it, ready to stand inside a JSON
// string of a line that quotes it: json_line(s + escaped(t)) but for the
// bytes that \xHH shows, which are \u00HH as in json().
std::string json_quoted(const std::string& s);

// A name (a path, an account, an argument) for a line: its UTF-8
// characters as themselves, but control characters (U+0000-U+001F,
// U+007F-U+009F) and each byte of an invalid sequence as \xHH.
std::string shown(const std::string& name);

// A line of UTF-8 text as the inside of a JSON string, without the
// quotes: '"' and '\\' after a backslash, control characters and each
// byte of an invalid sequence as \u00HH.
std::string json_line(const std::string& line);

// json_line between quotes: a whole JSON string.
std::string json_name(const std::string& name);

// A count for a line of text, its thousands grouped: 2840 as "2,840".
// JSON gives the plain number.
std::string grouped(long long n);

// Writes UTF-8 text to standard output (or standard error): to a console
// as its characters, to a file or a pipe as the bytes. A failed write to
// a file or a pipe is left in the stream's error flag; output_failed
// tells of one to a console.
void out(const std::string& text);
void err(const std::string& text);
bool output_failed();

// Standard output written as out() writes it, a piece at a time, so that
// no output is held whole: a large installation has a line for every cut
// text. Each piece given is written whole, never split: a character of
// more than one byte must be given as one piece.
class Printer {
 public:
  Printer() = default;
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;
  ~Printer() { flush(); }
  Printer& operator<<(const std::string& s);
  Printer& operator<<(char c);
  void flush();

 private:
  std::string buf_;
};
