/*
 * Runs texts through copy_entries over real files in a scratch directory and compares the result,
 * the entry count and the bytes written. The helper copy() does one such run: it opens both files,
 * sets an optional fault hook around the loop alone, and reads the output back once it is
 * finished. The tests feed it a table of edge cases, reads and writes that fail with EIO, and a
 * source of 40000 entries.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "catalogue.h"
#include "os.h"
#include "scratch.h"
#include "seam.h"

namespace {

struct Copied {
  EntryLoop result;
  long count;
  std::string out;
};

Copied copy(const std::string& source, const CatalogueSource& src,
            os::FaultHook hook = nullptr) {
  // Declared first and so destroyed last, after the streams that have files open in it.
  Scratch s;
  s.write("in", source);
  InStream in;
  OutStream out;
  EXPECT_TRUE(in.open(s.path("in").c_str()));
  EXPECT_TRUE(out.open(s.path("out").c_str()));
  TextReader reader(in);
  TextWriter writer(out);
  long count = 0, total = 0;
  testing::internal::CaptureStdout();
  // Set only after both files are open and cleared before out.finish(), so that a fault can strike
  // nothing but copy_entries.
  os::set_fault_hook(hook);
  EntryLoop r = copy_entries(reader, writer, src, &count, &total);
  os::set_fault_hook(nullptr);
  testing::internal::GetCapturedStdout();
  out.finish();
  // Both start at 0 and one source is copied, so the two counts must agree.
  EXPECT_EQ(count, total);
  return {r, count, s.read("out")};
}

struct EntryCase {
  const char* what;
  const CatalogueSource& src;
  std::string in;
  long count;
  std::string out;  // with LF line ends; the file holds CR LF
};

TEST(EntryLoop, GroupsFourLinesPerEntry) {
  const std::string x255(255, 'x'), x45(45, 'x');
  // A line that fills its limit before its LF leaves the rest as the next line. An action's first
  // line takes 10 bytes: "123456789" fits with its LF, but "1234567890" leaves an empty line
  // behind and shifts those after it. Lines that do not complete a group of four are dropped, as
  // the ninth of 9 is.
  const EntryCase cases[] = {
      {"empty", kActionSource, "", 0, ""},
      {"only Ctrl-Z", kActionSource, "\x1a", 0, ""},
      {"9 lines", kActionSource, "1\n2\n3\n4\n5\n6\n7\n8\n9\n", 2,
       "NORMAL\n1\n2\n3\n4\nNORMAL\n5\n6\n7\n8\n"},
      {"last line without LF", kActionSource, "a\nb\nc\nd", 1,
       "NORMAL\na\nb\nc\nd\n"},
      {"CR LF", kActionSource, "a\r\nb\r\nc\r\nd\r\n", 1,
       "NORMAL\na\nb\nc\nd\n"},
      {"Ctrl-Z cuts an entry", kActionSource, "a\nb\nc\nd\ne\nf\x1ag\nh\n", 1,
       "NORMAL\na\nb\nc\nd\n"},
      {"line 1 of 9 whole", kActionSource, "123456789\nb\nc\nd\n", 1,
       "NORMAL\n123456789\nb\nc\nd\n"},
      {"line 1 of 10 shifts", kActionSource, "1234567890\nb\nc\nd\ne\nf\ng\n",
       2, "NORMAL\n1234567890\n\nb\nc\nNORMAL\nd\ne\nf\ng\n"},
      {"talk type line 1 of 8 whole", kTalkTypeSource, "12345678\nb\nc\nd\n", 1,
       "TALKTYPE\n12345678\nb\nc\nd\n"},
      {"talk type line 1 of 9 shifts", kTalkTypeSource, "123456789\nb\nc\nd\n",
       1, "TALKTYPE\n123456789\n\nb\nc\n"},
      {"talk type lines 2-4 of 254 cut", kTalkTypeSource,
       "a\n" + std::string(254, 'z') + "\nc\nd\n", 1,
       "TALKTYPE\na\n" + std::string(254, 'z') + "\n\nc\n"},
      {"line 2 of 300", kActionSource, "a\n" + x255 + x45 + "\nc\nd\n", 1,
       "NORMAL\na\n" + x255 + "\n" + x45 + "\nc\n"},
      {"empty line shifts", kActionSource, "a\n\nb\nc\nd\ne\nf\ng\n", 2,
       "NORMAL\na\n\nb\nc\nNORMAL\nd\ne\nf\ng\n"},
      {"empty line after the last entry", kActionSource, "a\nb\nc\nd\n\n", 1,
       "NORMAL\na\nb\nc\nd\n"},
      {"NUL inside and at the start", kActionSource,
       std::string("ab\0cd\n\0x\nc\nd\n", 13), 1, "NORMAL\nab\n\nc\nd\n"},
      {"trailing blanks kept", kActionSource, "a  \nb\t\nc\nd \n", 1,
       "NORMAL\na  \nb\t\nc\nd \n"},
  };
  for (const auto& c : cases) {
    Copied r = copy(c.in, c.src);
    EXPECT_EQ(r.result, EntryLoop::done) << c.what;
    EXPECT_EQ(r.count, c.count) << c.what;
    EXPECT_EQ(r.out, crlf(c.out)) << c.what << "\n" << visible(r.out);
  }
}

// A hook returns the error to report for a step, or 0 to let it go ahead.
int fail_reads(os::Op op) { return op == os::Op::read ? EIO : 0; }
int fail_writes(os::Op op) { return op == os::Op::write ? EIO : 0; }

TEST(EntryLoop, ReportsFailuresOfTheSystem) {
  EXPECT_EQ(copy("a\nb\nc\nd\n", kActionSource, fail_reads).result,
            EntryLoop::read_failed);
  // The buffer reaches the file only when full: a large source makes the
  // loop meet the failed write itself.
  std::string big;
  for (int i = 0; i < 20000; i++)
    big += "line\n";
  Copied w = copy(big, kActionSource, fail_writes);
  EXPECT_EQ(w.result, EntryLoop::write_failed);
  // The source holds 20000 / 4 = 5000 entries, so a lower count shows that the loop stopped at the
  // failure.
  EXPECT_LT(w.count, 5000);
}

TEST(EntryLoop, CountsPastTheSixteenBitRange) {
  std::string big;
  for (int i = 0; i < 40000; i++)
    big += "a\nb\nc\nd\n";
  // A signed 16-bit count would have wrapped to -25536 here.
  EXPECT_EQ(copy(big, kActionSource).count, 40000);
}

}  // namespace
