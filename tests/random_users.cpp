/*
 * Builds user files byte by byte from one stream of random numbers, then alters them as programs
 * and damage would. Single records are put together from short word lists, joined into files of
 * the 787-byte or 1024-byte layout, and turned into 2048-byte records by the conversion code under
 * test or by widening. random_installation combines these steps into numbered kinds, each labelled
 * with what it really is. All functions draw from the Random they are handed, so a draw added,
 * dropped or moved changes everything made after it from the same seed.
 */
#include "random_users.h"

#include <cstring>

#include "layout.h"
#include "record.h"
#include "users.h"

using layout::kOld;
using layout::kPrevious;

// The state moves on by a fixed odd step, wrapping at 64 bits, and only the returned copy is
// mixed. The sequence therefore depends on the seed and the number of calls alone.
std::uint64_t Random::next() {
  // splitmix64: small, and the same everywhere.
  std::uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// With most at 3000, slightly over a quarter of the files are small: 25% from the first branch,
// and 9 in 3000 of the rest.
long Random::records(long most) {
  // One file in four of fewer than ten records, where the rules have the
  // least to go on.
  return chance(25) ? 1 + below(9) : 1 + below(most);
}

namespace {

const char* const kFirst[] = {"Anna",  "Bert",   "Carla", "Dieter", "Eva",
                              "Frank", "Greta",  "Hans",  "Ines",   "Jonas",
                              "Karin", "Lutz",   "Maja",  "Nils",   "Olga",
                              "Piet",  "Quirin", "Rosa",  "Sven",   "Tilde"};
const char* const kLast[] = {"Berg",
                             "Schmidt",
                             "Olsen",
                             "Novak",
                             "Lindqvist",
                             "Ferreira",
                             "Kowalczyk",
                             "Rossi",
                             "Haugland",
                             "Moreau",
                             "Van der Velde-Janssen"};
const char* const kWords[] = {"likes chess",  "sysop",         "night owl",
                              "from Bergen",  "plays bass",    "afk",
                              "moderator",    "new here",      "retro fan",
                              "Turbo Pascal", "BBS since 1991"};

// N comes from the array itself, so a list can grow without a count to update, though a longer
// list changes what a seed gives.
template <std::size_t N>
const char* pick(Random& r, const char* const (&list)[N]) {
  return list[r.below(static_cast<long>(N))];
}

std::string name(Random& r) {
  return std::string(pick(r, kFirst)) + " " + pick(r, kLast);
}

// At its longest this gives 22 characters, such as "quirin42_the_great_one". No limit is kept
// here: put cuts what a field cannot hold.
std::string handle(Random& r, const UserMix& m) {
  std::string h = pick(r, kFirst);
  for (char& c : h)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  if (r.chance(50))
    h += std::to_string(r.below(100));
  if (m.long_names && r.chance(30))
    h += "_the_great_one";
  return h;
}

// Both picks are independent, so the same words may come twice, as in "afk, afk".
std::string words(Random& r) {
  std::string s = pick(r, kWords);
  if (r.chance(40))
    s += std::string(", ") + pick(r, kWords);
  return s;
}

// Puts text in the field of run bytes at at; where stale, the rest of the
// field keeps printable bytes of an older text after the zero.
void put(Bytes& rec, std::size_t at, std::size_t run, const std::string& text,
         bool stale, Random& r) {
  // Text that fills the field or is longer is cut to run bytes and gets no closing zero. The
  // replacement is as long as what it replaces, so the record keeps its size.
  const std::size_t n = text.size() < run ? text.size() : run;
  rec.replace(at, n, text.substr(0, n));
  // The byte at n is skipped and stays the zero the record was created with. In a field of 20,
  // "anna42" fills 0 to 5, 6 stays zero, and 7 to 19 get letters.
  if (n < run && stale && r.chance(50))
    for (std::size_t i = n + 1; i < run; i++)
      rec[at + i] = static_cast<char>('a' + r.below(26));
}

// Fills from up to but not including to.
void random_bytes(Bytes& rec, std::size_t from, std::size_t to, Random& r) {
  for (std::size_t i = from; i < to; i++)
    rec[i] = static_cast<char>(r.below(256));
}

}  // namespace

Bytes random_old_user(Random& r, const UserMix& m) {
  Bytes rec(kOld.size, '\0');
  const bool stale = m.stale;
  const bool deleted = r.below(100) < m.deleted_percent;
  if (!deleted) {
    put(rec, kOld.text_a.at, kOld.text_a.run, handle(r, m), stale, r);
    // Two full names in a row are meant to overrun the field, so that put cuts them and the
    // closing zero is missing.
    put(rec, kOld.text_b.at, kOld.text_b.run,
        m.long_names && r.chance(20) ? name(r) + " " + name(r) : name(r), stale,
        r);
  } else if (stale) {
    // A deleted user's texts are emptied at their first byte.
    put(rec, kOld.text_a.at + 1, kOld.text_a.run - 1, handle(r, m), false, r);
  }
  // These two bytes are random for deleted users too, so a deleted record is seldom all zeros.
  rec[55] = static_cast<char>(r.below(256));
  rec[56] = static_cast<char>(r.below(256));
  if (!deleted && r.chance(60))
    put(rec, kOld.text_c.at, kOld.text_c.run, words(r), stale, r);
  // A slot that is passed over stays all zeros; one in use has a name, and each of its texts is
  // there half the time.
  for (int j = 0; j < layout::kSlots; j++) {
    if (deleted || r.chance(50))
      continue;
    put(rec, kOld.slot_name_at(j), kOld.slot_name.run, pick(r, kWords), stale,
        r);
    for (int k = 0; k < layout::kSlotTexts; k++)
      if (r.chance(50))
        put(rec, kOld.slot_text_at(j, k), kOld.slot_text.run, words(r), stale,
            r);
  }
  return rec;
}

// Unlike the 787-byte records, these get no leftovers after a text's zero, whatever m.stale says.
// A deleted user has no texts but still gets the random bytes, the date and the mark.
Bytes random_previous_user(Random& r, const UserMix& m, char mark) {
  Bytes rec(kPrevious.size, '\0');
  const auto& l = kPrevious;
  const bool deleted = r.below(100) < m.deleted_percent;
  if (!deleted) {
    put(rec, l.text_b.at, l.text_b.run, name(r), false, r);
    put(rec, l.text_a.at, l.text_a.run, handle(r, m), false, r);
  }
  // What the layout leaves unsettled: 57-71 and 921-1023.
  random_bytes(rec, 57, 72, r);
  if (!deleted && r.chance(60))
    put(rec, l.text_c.at, l.text_c.run, words(r), false, r);
  for (int j = 0; j < layout::kSlots; j++) {
    if (deleted || r.chance(50))
      continue;
    put(rec, l.slot_name_at(j), l.slot_name.run, "slot", false, r);
    for (int k = 0; k < layout::kSlotTexts; k++)
      if (r.chance(50))
        put(rec, l.slot_text_at(j, k), l.slot_text.run, words(r), false, r);
  }
  // The year, 1994 to 2001, is stored low byte first: 1999 is 0x07CF, so 917 holds 0xCF and 918
  // holds 0x07. Days stop at 28, which makes every date valid in every month.
  const int year = 1994 + static_cast<int>(r.below(8));
  rec[917] = static_cast<char>(year & 0xff);
  rec[918] = static_cast<char>(year >> 8);
  rec[919] = static_cast<char>(1 + r.below(28));
  rec[920] = static_cast<char>(1 + r.below(12));
  random_bytes(rec, 921, 1024, r);
  // Has to follow the random fill above, which covers byte 925 as well.
  rec[925] = mark;
  return rec;
}

Bytes random_old_file(Random& r, long n, const UserMix& m) {
  Bytes b;
  for (long i = 0; i < n; i++)
    b += random_old_user(r, m);
  return b;
}

Bytes random_previous_file(Random& r, long n, const UserMix& m,
                           const char* marks) {
  Bytes b;
  for (long i = 0; i < n; i++) {
    // An unmarked record gets an arbitrary byte, but never '?' by chance: that value becomes 0.
    // With "none" no record is marked, and with "random" about half are.
    char mark = static_cast<char>(r.below(256));
    if (mark == '?')
      mark = 0;
    if (std::strcmp(marks, "every") == 0 ||
        (std::strcmp(marks, "random") == 0 && r.chance(50)))
      mark = '?';
    b += random_previous_user(r, m, mark);
  }
  return b;
}

// Takes whole records only, so a trailing piece is ignored: 1674 bytes are two records and 100
// bytes left over. Records that convert refuses are left out, so the result can hold fewer users
// than old.
Bytes converted(const Bytes& old) {
  Bytes b;
  for (std::size_t at = 0; at + kOld.size <= old.size(); at += kOld.size) {
    CurrentRecord rec;
    if (kOldConversion.convert(
            reinterpret_cast<const unsigned char*>(old.data() + at), rec))
      b.append(reinterpret_cast<const char*>(rec.bytes), sizeof rec.bytes);
  }
  return b;
}

// Works on its own copy and writes the same four bytes as random_previous_user: year low byte
// first, then day, then month.
Bytes dated(Bytes current, int year, int month, int day) {
  for (std::size_t at = 0; at + 2048 <= current.size(); at += 2048) {
    current[at + 917] = static_cast<char>(year & 0xff);
    current[at + 918] = static_cast<char>(year >> 8);
    current[at + 919] = static_cast<char>(day);
    current[at + 920] = static_cast<char>(month);
  }
  return current;
}

// Each whole record gives exactly one, deleted users included, so here the count and order are
// kept.
Bytes widened(const Bytes& previous) {
  Bytes b;
  for (std::size_t at = 0; at + kPrevious.size <= previous.size();
       at += kPrevious.size) {
    CurrentRecord rec;
    rec.widen(reinterpret_cast<const unsigned char*>(previous.data() + at));
    b.append(reinterpret_cast<const char*>(rec.bytes), sizeof rec.bytes);
  }
  return b;
}

// used compares these texts word for word, and random_installation picks among the first eight by
// index. A new entry needs a branch in used and a higher count there; the null only ends the list.
const char* const kUses[] = {
    "as written",      "a mark lost",           "marks lost",
    "a record zeroed", "records appended",      "unmarked appended",
    "texts changed",   "second halves written", nullptr,
};

// A name without a branch, such as "as written", returns the file unchanged. So do the changes to
// existing records when the file is empty.
Bytes used(Random& r, const Bytes& upgraded, const char* how) {
  Bytes b = upgraded;
  const long n = static_cast<long>(b.size() / 2048);
  const std::string h = how;
  // Applies change to about per_cent of the records, but to at least one if there are any. Without
  // the fallback, three records at 20% would stay untouched about half the time (0.8 cubed is
  // 0.51), and the file would not be what its name says.
  const auto some = [&](int per_cent, auto change) {
    bool any = false;
    for (long i = 0; i < n; i++)
      if (r.chance(per_cent)) {
        change(i);
        any = true;
      }
    if (!any && n > 0)
      change(r.below(n));
  };
  // The test of n keeps below from dividing by zero on an empty file.
  if (h == "a mark lost" && n > 0)
    b[static_cast<std::size_t>(r.below(n) * 2048 + 925)] = 0;
  else if (h == "marks lost")
    some(20, [&](long i) { b[static_cast<std::size_t>(i * 2048 + 925)] = 0; });
  else if (h == "a record zeroed" && n > 0)
    b.replace(static_cast<std::size_t>(r.below(n) * 2048), 2048,
              Bytes(2048, '\0'));
  else if (h == "records appended" || h == "unmarked appended") {
    // From 1 to n + 3 records, so an empty file can grow too and a small one can more than double.
    const long more = 1 + r.below(n + 3);
    for (long i = 0; i < more; i++) {
      Bytes half = random_previous_user(r, UserMix{}, '?');
      if (h == "unmarked appended")
        half[925] = 0;
      // The zeros bring the 1024-byte record up to the 2048 bytes of the file's other records.
      b += half + Bytes(1024, '\0');
    }
  } else if (h == "texts changed")
    some(20, [&](long i) {
      // Nine bytes are the seven letters, the written zero and the literal's own closing zero; as
      // many are replaced, so no later record shifts.
      b.replace(static_cast<std::size_t>(i * 2048), 9, "Changed\0", 9);
    });
  else if (h == "second halves written")
    some(30, [&](long i) {
      for (std::size_t k = 0; k < 1024; k++)
        b[static_cast<std::size_t>(i * 2048 + 1024) + k] =
            static_cast<char>(r.below(256));
    });
  return b;
}

namespace {

UserMix mix(Random& r) {
  UserMix m;
  m.deleted_percent = static_cast<int>(r.below(31));
  m.stale = r.chance(50);
  m.long_names = r.chance(30);
  return m;
}

const char* marks(Random& r) {
  static const char* const kinds[] = {"every", "none", "random"};
  return kinds[r.below(3)];
}

Bytes random_piece(Random& r, std::size_t n) {
  Bytes p(n, '\0');
  for (char& c : p)
    c = static_cast<char>(r.below(256));
  return p;
}

// Callers pass one less than a record's size, 786 or 1023, so the piece never amounts to a whole
// record.
Bytes piece(Random& r, long most) {
  return random_piece(r, static_cast<std::size_t>(1 + r.below(most)));
}

// n records of size whose length is no multiple of other, as many of
// each number from 1 to 3,000.
long fitting_one(Random& r, std::size_t size, std::size_t other) {
  // Few draws are rejected: 787 and 1024 share no factor, so 787-byte records fit only at 1024 and
  // 2048 of them, and 1024-byte records only at 787, 1574 and 2361. The loop would never end if
  // size were a multiple of other.
  for (;;) {
    long n = 1 + r.below(3000);
    if ((static_cast<std::size_t>(n) * size) % other != 0)
      return n;
  }
}

}  // namespace

// k must be one of the cases below. Where an initializer stops early, sources and plain keep their
// default, false.
Made random_installation(Random& r, int k) {
  Made i;
  const UserMix m = mix(r);
  switch (k) {
    case 0:
      i = {"1.0x plain",
           "1.0x",
           random_old_file(r, fitting_one(r, 787, 1024), m),
           {},
           true,
           true};
      break;
    case 1: {
      i = {"1.80wb plain",
           "1.80wb",
           random_previous_file(r, fitting_one(r, 1024, 787), m, marks(r)),
           {},
           false,
           true};
      // This backup is unrelated to the users beside it: a separate file with a mix of its own,
      // not the one they were made from.
      if (r.chance(50))
        i.backup = random_old_file(r, r.records(3000), mix(r));
      break;
    }
    case 2:
      i = {"1.0x, a piece, sources",
           "1.0x",
           random_old_file(r, r.records(3000), m) + piece(r, 786),
           {},
           true};
      break;
    case 3:
      i = {"1.0x, a piece, alone",
           "1.0x",
           random_old_file(r, r.records(3000), m) + piece(r, 786),
           {},
           false};
      break;
    // The same users as case 0, but without sources and not counted as plain.
    case 4:
      i = {"1.0x alone",
           "1.0x",
           random_old_file(r, fitting_one(r, 787, 1024), m),
           {},
           false};
      break;
    case 5: {
      // The trailing piece makes whole 1024-byte records.
      long n;
      std::size_t rest;
      do {
        n = r.records(3000);
        // The bytes missing to the next multiple of 1024; the outer remainder turns 1024 into 0
        // when none are. Three records are 2361 bytes and need 711 more to make 3072. Four would
        // need 948, which is longer than a 787-byte record, so n is drawn again.
        rest = (1024 - (static_cast<std::size_t>(n) * 787) % 1024) % 1024;
      } while (rest == 0 || rest >= 787);
      i = {"1.0x of whole 1024-byte records",
           "1.0x",
           random_old_file(r, n, m) + random_piece(r, rest),
           {},
           r.chance(50)};
      break;
    }
    case 6:
      i = {"1.80wb, sources",
           "1.80wb",
           random_previous_file(r, fitting_one(r, 1024, 787), m, marks(r)),
           {},
           true};
      if (r.chance(50))
        i.backup = random_old_file(r, r.records(3000), mix(r));
      break;
    case 7:
      i = {"1.80wb, a piece",
           "1.80wb",
           random_previous_file(r, r.records(3000), m, marks(r)) +
               piece(r, 1023),
           {},
           r.chance(50)};
      break;
    // 1024 records of 787 bytes and 787 records of 1024 bytes are both 805,888 bytes long, so the
    // length tells nothing about the layout.
    case 8:
      if (r.chance(50))
        i = {"both sizes fit, 1.0x",
             "1.0x",
             random_old_file(r, 1024, m),
             {},
             false};
      else
        i = {"both sizes fit, 1.80wb",
             "1.80wb",
             random_previous_file(r, 787, m, marks(r)),
             {},
             false};
      break;
    case 9: {
      const Bytes old = random_old_file(r, r.records(3000), m);
      const char* how = kUses[r.below(8)];
      i = {std::string("upgraded by oldtocur, ") + how,
           "1.81wb",
           used(r, converted(old), how),
           {},
           r.chance(50)};
      // Here the backup is the very file the users were converted from, taken before used changed
      // them.
      if (r.chance(70))
        i.backup = old;
      break;
    }
    case 10: {
      const Bytes prev = random_previous_file(r, r.records(3000), m, marks(r));
      const char* how = kUses[r.below(8)];
      i = {std::string("upgraded by prvtocur, ") + how,
           "1.81wb",
           used(r, widened(prev), how),
           {},
           r.chance(30)};
      if (r.chance(70))
        i.backup = prev;
      break;
    }
    case 11: {
      // 1.0x, then 1.80wb by an older tool, which marked every record.
      const Bytes old = random_old_file(r, 1 + r.below(3000), m);
      const Bytes current = converted(old);
      Bytes prev;
      // Keeps the first 1024 bytes of each 2048-byte record. Users dropped by the conversion are
      // missing here but still present in the backup.
      for (std::size_t at = 0; at < current.size(); at += 2048)
        prev += current.substr(at, 1024);
      i = {"1.80wb from 1.0x by an older tool",
           "1.80wb",
           prev,
           old,
           false,
           prev.size() % 787 != 0};
      // Plain only when the length does not fit 787-byte records as well, as it would with exactly
      // 787 users left; an empty result is not plain either.
      break;
    }
    case 12:
    case 13: {
      // The plain kinds again, of fewer than ten records, where a file of
      // one layout can read as either.
      const long n = 1 + r.below(9);
      // Both leave plain false in spite of their names, so they stay out of the plain
      // installations of cases 0 and 1.
      if (k == 12)
        i = {"1.0x plain of 1-9 records",
             "1.0x",
             random_old_file(r, n, m),
             {},
             true};
      else
        i = {"1.80wb plain of 1-9 records",
             "1.80wb",
             random_previous_file(r, n, m, marks(r)),
             {},
             false};
      break;
    }
  }
  return i;
}
