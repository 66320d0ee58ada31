/*
 * Checks text input and output against real files in a scratch directory. The reading tests write
 * raw bytes, open them through an InStream and take lines from a TextReader until it stops giving
 * any; the writing test goes the other way, through a TextWriter on an OutStream, and compares the
 * bytes on disk. End of file and a failed read must come back as different results.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "os.h"
#include "scratch.h"
#include "seam.h"
#include "textio.h"

namespace {

struct LineCase {
  const char* what;
  std::string bytes;
  // Counts the line feed but not a terminating NUL: with limit 10, nine digits and their LF fit,
  // while ten digits fill it and leave "\n" for the next read.
  int limit;
  std::vector<std::string> reads;
};

TEST(TextReader, ReadsLinesAsDosTextMode) {
  const std::string l254(254, 'x'), l255(255, 'x'), l300(300, 'y');
  const LineCase cases[] = {
      {"bare LF", "ab\ncd\n", 10, {"ab\n", "cd\n"}},
      {"CR LF", "ab\r\ncd\r\n", 10, {"ab\n", "cd\n"}},
      {"CR inside a line vanishes", "a\rb\r\r\n", 10, {"ab\n"}},
      {"9 of limit 10 whole", "123456789\n", 10, {"123456789\n"}},
      {"10 of limit 10 cut", "1234567890\n", 10, {"1234567890", "\n"}},
      {"8 of limit 9 whole", "12345678\n", 9, {"12345678\n"}},
      {"9 of limit 9 cut", "123456789\n", 9, {"123456789", "\n"}},
      {"254 of limit 255 whole", l254 + "\n", 255, {l254 + "\n"}},
      {"255 of limit 255 cut", l255 + "\n", 255, {l255, "\n"}},
      {"300 of limit 255",
       l300 + "\n",
       255,
       {std::string(255, 'y'), std::string(45, 'y') + "\n"}},
      {"CRs do not count", "12345678\r\r\r9\n", 10, {"123456789\n"}},
      {"last line without LF", "ab\ncd", 10, {"ab\n", "cd"}},
      {"Ctrl-Z ends the file",
       "ab\ncd\x1a"
       "ef\n",
       10,
       {"ab\n", "cd"}},
      {"only Ctrl-Z", "\x1a", 10, {}},
      {"empty file", "", 10, {}},
      {"empty lines", "\n\n", 10, {"\n", "\n"}},
      {"NUL ends the text", std::string("a\0bc\nd\n", 7), 10, {"a", "d\n"}},
      {"NUL counts against the limit",
       std::string("\0"
                   "23456789\nz\n",
                   12),
       10,
       {"", "z\n"}},
      {"high bytes pass", "\x80\xff\n", 10, {"\x80\xff\n"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    Scratch s;
    s.write("in", c.bytes);
    InStream in;
    ASSERT_TRUE(in.open(s.path("in").c_str()));
    TextReader r(in);
    char buf[300];
    // Either nothing or error ends the loop. Since strlen measures the buffer, a NUL in the input
    // cuts the text there: "a\0bc\n" is collected as "a", and the next read starts at "d".
    while (r.read_line(buf, c.limit) == TextReader::Line::got)
      got.emplace_back(buf, std::strlen(buf));
    EXPECT_EQ(got, c.reads) << c.what;
  }
}

TEST(TextReader, EndIsMetOnlyByReadingPastTheLastCharacter) {
  Scratch s;
  s.write("in", "ab\ncd");
  InStream in;
  ASSERT_TRUE(in.open(s.path("in").c_str()));
  TextReader r(in);
  char buf[16];
  ASSERT_EQ(r.read_line(buf, 10), TextReader::Line::got);
  // The LF completed this line, so nothing past it has been tried yet. "cd" has no LF, so the next
  // read has to run into the end to finish it.
  EXPECT_FALSE(r.at_end());
  ASSERT_EQ(r.read_line(buf, 10), TextReader::Line::got);
  EXPECT_TRUE(r.at_end());
  EXPECT_EQ(r.read_line(buf, 10), TextReader::Line::nothing);
}

int fail_reads(os::Op op) { return op == os::Op::read ? EIO : 0; }

TEST(TextReader, AFailedReadIsNotTheEnd) {
  Scratch s;
  s.write("in", "ab\n");
  InStream in;
  ASSERT_TRUE(in.open(s.path("in").c_str()));
  TextReader r(in);
  char buf[16];
  // Set only after the open, so that the failure falls on read_line, and cleared before the check
  // so that later tests read normally.
  os::set_fault_hook(fail_reads);
  TextReader::Line got = r.read_line(buf, 10);
  os::set_fault_hook(nullptr);
  EXPECT_EQ(got, TextReader::Line::error);
}

TEST(TextWriter, WritesEveryLineFeedAsCrLfAndNoEndMark) {
  Scratch s;
  {
    OutStream out;
    ASSERT_TRUE(out.open(s.path("out").c_str()));
    TextWriter w(out);
    EXPECT_TRUE(w.put("NORMAL\n"));
    EXPECT_TRUE(w.put("\n\nx\ry"));
    EXPECT_TRUE(w.put(""));
    EXPECT_TRUE(out.finish());
  }
  // Three line feeds went in, so three CR LF pairs come out; the lone CR between x and y stays as
  // it is, the empty put adds nothing, and no Ctrl-Z follows.
  EXPECT_EQ(s.read("out"), "NORMAL\r\n\r\n\r\nx\ry");
}

}  // namespace
