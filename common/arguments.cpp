#include "arguments.h"

#include <cstdarg>
#include <cstdio>

#include "names.h"
#include "os.h"

namespace {

// Longer than any of the texts below once formatted.
constexpr int kRoom = 2048;

// The program whose --layout word a is, other than u.
const Upgrader* other_word(const Upgrader& u, const std::string& a) {
  for (const Upgrader* o : kUpgraders)
    if (o != &u && a == o->word)
      return o;
  return nullptr;
}

// Writes what format gives to stream; false when it did not get there.
bool print(std::FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
bool print(std::FILE* stream, const char* format, ...) {
  char text[kRoom];
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0 || n >= kRoom)
    return false;
  return os::write_text(stream, text, static_cast<std::size_t>(n)) &&
         std::fflush(stream) == 0 && !std::ferror(stream);
}

// An answer on standard output: status 0, or 1 where it is not written.
int answer(const Upgrader& u, bool written) {
  if (written)
    return 0;
  (void)print(stderr, msg::kCantWriteOutput, u.name);
  return 1;
}

int refuse(const Upgrader& u, const std::string& a) {
  if (const Upgrader* o = other_word(u, a))
    (void)print(stderr, msg::kOthersLayout, u.name, a.c_str(), o->reads->name,
                o->name, o->name, a.c_str());
  else
    (void)print(stderr, msg::kNoArguments, u.name, u.name);
  return 2;
}

}  // namespace

int take_arguments(const std::vector<std::string>& args, const Upgrader& u,
                   bool* told) {
  *told = false;
  if (args.size() <= 1)
    return -1;
  const std::string& a = args[1];
  if (args.size() > 2)
    return refuse(u, "");
  if (a == "-h" || a == "--help" || os::is_help_switch(a.c_str()))
    return answer(u, print(stdout, "%s", u.usage));
  if (a == "--version")
    return answer(u, print(stdout, msg::kVersion, u.name, ZEM_VERSION));
  if (a != u.word)
    return refuse(u, a);
  *told = true;
  // Said before the banner, so that a log of the run keeps what it was
  // told; a run does not hang on its standard error.
  (void)print(stderr, msg::kTold, u.name, a.c_str(), u.reads->name);
  return -1;
}
