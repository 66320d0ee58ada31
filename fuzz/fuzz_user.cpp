// Fuzzes the conversion of one old user record with arbitrary bytes,
// against the record layout written out here on its own terms. Any
// difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os.h"
#include "seam.h"
#include "users.h"

namespace {

os::Date day() { return {2026, 12, 22}; }

bool white(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// A field of the old record as the new record holds it: up to its zero
// byte, at most room bytes, trailing white space cut.
std::string text(const unsigned char* old, size_t at, size_t len, size_t room) {
  std::string t;
  for (size_t i = 0; i < len && i < room && old[at + i] != 0; i++)
    t += static_cast<char>(old[at + i]);
  while (!t.empty() && white(static_cast<unsigned char>(t.back())))
    t.pop_back();
  return t;
}

struct Field {
  size_t old_at, old_len, at, room;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char old[787] = {};
  std::memcpy(old, data, size < sizeof old ? size : sizeof old);

  Field fields[2 + 1 + 4 * 4];
  int n = 0;
  fields[n++] = {0, 15, 41, 15};   // text_a
  fields[n++] = {15, 40, 0, 40};   // text_b
  fields[n++] = {57, 70, 72, 62};  // text_c
  for (int j = 0; j < 4; j++) {
    fields[n++] = {127u + 165u * j, 15, 135u + 196u * j, 10};
    for (int k = 0; k < 3; k++)
      fields[n++] = {142u + 165u * j + 50u * k, 50, 146u + 196u * j + 61u * k,
                     50};
  }

  std::string want(2048, '\0');
  for (int i = 0; i < n; i++) {
    const Field& f = fields[i];
    std::string t = text(old, f.old_at, f.old_len, f.room);
    want.replace(f.at, t.size(), t);
  }
  bool keep = want[41] != 0 && want[0] != 0;
  want.replace(917, 4, "\xea\x07\x16\x0c", 4);
  want[925] = '?';

  CurrentRecord rec;
  os::set_clock_hook(day);
  bool kept = convert_user(old, rec);
  if (kept != keep) {
    std::fprintf(stderr, "drop rule broken\n");
    abort();
  }
  if (kept && std::memcmp(rec.bytes, want.data(), 2048) != 0) {
    for (int i = 0; i < 2048; i++)
      if (rec.bytes[i] != static_cast<unsigned char>(want[i])) {
        std::fprintf(stderr, "byte %d: %02x, expected %02x\n", i, rec.bytes[i],
                     static_cast<unsigned char>(want[i]));
        break;
      }
    abort();
  }
  return 0;
}
