// Random installations of every kind a recognition meets, from a fixed
// seed: realistic user records of both old layouts, the files the two
// programs make of them, and the ways ZEM 1.81wb and time change those.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

using Bytes = std::string;

// A small, fixed generator: the same installations on every system.
class Random {
 public:
  explicit Random(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next();
  long below(long n) {
    return static_cast<long>(next() % static_cast<std::uint64_t>(n));
  }
  bool chance(int percent) { return below(100) < percent; }
  // 1 to most, a quarter of them below 10: the rules are hardest on few
  // records.
  long records(long most);

 private:
  std::uint64_t s_;
};

// What users an installation holds, for one file.
struct UserMix {
  int deleted_percent = 10;  // users deleted, their texts empty
  bool stale = false;        // bytes left after a text's zero (1.0x)
  bool long_names = false;   // names that fill their field
};

// A 787-byte 1.0x record: a user of realistic texts, or a deleted one.
Bytes random_old_user(Random& r, const UserMix& m);
// A 1024-byte 1.80wb record; mark: the byte at 925 ('?' or another).
Bytes random_previous_user(Random& r, const UserMix& m, char mark);

// n records of each layout; marks: "every", "none" or "random".
Bytes random_old_file(Random& r, long n, const UserMix& m);
Bytes random_previous_file(Random& r, long n, const UserMix& m,
                           const char* marks);

// What the two programs make of a file: OLDTOCUR's conversion (the
// dropped users left out) and PRVTOCUR's widening.
Bytes converted(const Bytes& old);
// The same, each record's date of conversion set to the one given.
Bytes dated(Bytes current, int year, int month, int day);
Bytes widened(const Bytes& previous);

// What ZEM 1.81wb, or damage, does to an upgraded file since: one of
// kUses.
extern const char* const kUses[];
Bytes used(Random& r, const Bytes& upgraded, const char* how);

// A kind of installation, as made.
struct Made {
  std::string kind;  // its name in the figures
  // What it is: "1.0x", "1.80wb" or "1.81wb"; and whether each program
  // may take it as its own (the other kinds must be refused).
  const char* is;
  Bytes users;
  std::optional<Bytes> backup;
  bool sources = false;
  // A plain installation, which the rule may refuse in at most one of a
  // thousand.
  bool plain = false;
};

// One random installation of kind k (0 to kKinds - 1).
constexpr int kKinds = 14;
Made random_installation(Random& r, int k);
