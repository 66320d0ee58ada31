// Fuzzes the text-mode line read and the entry loop of the catalogue with
// arbitrary source files, against a model of the rules and the catalogue's
// own properties. Any difference aborts.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "catalogue.h"

namespace {

std::string scratch() {
  static std::string dir = [] {
    // In memory where the system has it: each input is written, synced
    // and read back twice.
    char shm[] = "/dev/shm/zemfuzz.XXXXXX", tmp[] = "/tmp/zemfuzz.XXXXXX";
    char* tmpl = mkdtemp(shm) != nullptr ? shm : mkdtemp(tmp);
    if (tmpl == nullptr)
      abort();
    // The exit handler must be a plain function and so cannot capture; a static string gives it
    // the path. Being constructed before the handler is registered, it is destroyed only after the
    // handler has run.
    static std::string made = tmpl;
    std::atexit([] {
      unlink((made + "/in").c_str());
      unlink((made + "/out").c_str());
      rmdir(made.c_str());
    });
    // The progress counter is of no interest here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
      abort();
    return std::string(tmpl);
  }();
  return dir;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property broken: %s\n", what);
    abort();
  }
}

// The catalogue the rules give for a source, computed on its own terms.
std::string model(const uint8_t* data, size_t size, const CatalogueSource& src,
                  long* count) {
  std::string text;
  // Carriage returns go before any limit is applied, so they never use up a read's count.
  for (size_t i = 0; i < size && data[i] != 0x1a; i++)
    if (data[i] != '\r')
      text += static_cast<char>(data[i]);
  size_t pos = 0;
  bool met_end = false;
  // The end is noted only when a read tries to go past the last character. A read that stops at
  // its line feed or its limit leaves met_end false even if nothing follows; the next entry's
  // first read then finds nothing.
  auto read = [&](int limit, std::string* line) {
    std::string got;
    while (static_cast<int>(got.size()) < limit) {
      if (pos == text.size()) {
        met_end = true;
        break;
      }
      got += text[pos++];
      if (got.back() == '\n')
        break;
    }
    if (got.empty())
      return false;
    *line = got.substr(0, got.find('\0'));
    if (!line->empty() && line->back() == '\n')
      line->pop_back();
    *line += "\r\n";
    return true;
  };
  std::string out;
  *count = 0;
  while (!met_end) {
    std::string entry =
                    std::string(src.kind_line, std::strlen(src.kind_line) - 1) +
                    "\r\n",
                line;
    for (int l = 0; l < 4; l++) {
      // An entry lacking any of its four lines is dropped whole, while one whose last line merely
      // has no line feed is kept.
      if (!read(l == 0 ? src.first_limit : src.other_limit, &line))
        return out;
      entry += line;
    }
    out += entry;
    ++*count;
  }
  return out;
}

void properties(const std::string& cat, const CatalogueSource& src,
                long count) {
  long lines = 0;
  for (size_t at = 0; at < cat.size(); lines++) {
    size_t end = cat.find("\r\n", at);
    check(end != std::string::npos, "every line ends in CR LF");
    std::string line = cat.substr(at, end - at);
    // The explicit length 3 keeps the NUL in the set; a plain C string would end before it.
    check(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos,
          "no CR, LF or NUL inside a line");
    // Output lines run in fives: 0 is the kind line, 1 is read with the first limit, 2 to 4 with
    // the other.
    int limit = lines % 5 == 1 ? src.first_limit : src.other_limit;
    if (lines % 5 == 0)
      check(line + "\n" == src.kind_line, "each entry begins with its kind");
    else
      check(static_cast<int>(line.size()) <= limit, "lines within the limit");
    at = end + 2;
  }
  check(lines == 5 * count, "entries of five lines, all counted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in_name = scratch() + "/in", out_name = scratch() + "/out";
  {
    // The inner block closes the stream, so the input is flushed to the file before it is opened
    // for reading.
    std::ofstream f(in_name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data),
            static_cast<std::streamsize>(size));
  }
  for (const CatalogueSource* src : {&kActionSource, &kTalkTypeSource}) {
    InStream in;
    OutStream out;
    check(in.open(in_name.c_str()) && out.open(out_name.c_str()), "open");
    TextReader reader(in);
    TextWriter writer(out);
    long count = 0, total = 0;
    check(copy_entries(reader, writer, *src, &count, &total) == EntryLoop::done,
          "the loop ends as at the end of the file");
    // Finishing the output comes before the read back, which compares what the file holds.
    check(in.close() && out.finish(), "close");
    std::ifstream f(out_name, std::ios::binary);
    std::string cat(std::istreambuf_iterator<char>(f), {});
    long want_count;
    // This call also sets want_count, so it must come before the count is checked.
    check(cat == model(data, size, *src, &want_count), "the model's catalogue");
    check(count == want_count && total == count, "the count");
    properties(cat, *src, count);
  }
  return 0;
}
