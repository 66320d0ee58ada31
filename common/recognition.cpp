#include "recognition.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "os.h"
#include "proof.h"
#include "record.h"
#include "stream.h"
#include "upgraders.h"
#include "userstage.h"

using layout::kCurrent;
using layout::kMark;
using layout::kMarkValue;
using layout::kOld;
using layout::kPrevious;

constexpr std::size_t kFixed = sizeof kFixedNames / sizeof kFixedNames[0];

const char* const* others_than(const char* name) {
  static const char* lists[kFixed][kFixed];
  static bool made = false;
  if (!made) {
    for (std::size_t i = 0; i < kFixed; i++)
      for (std::size_t j = 0, n = 0; j < kFixed; j++)
        if (j != i)
          lists[i][n++] = kFixedNames[j];
    made = true;
  }
  for (std::size_t i = 0; i < kFixed; i++)
    if (std::string_view(kFixedNames[i]) == name)
      return lists[i];
  return nullptr;
}

namespace {

constexpr auto kPieceSize = static_cast<std::int64_t>(kPrevious.size);
constexpr auto kCurrentSize = static_cast<std::int64_t>(kCurrent.size);

// The marks of a file read in 1024-byte pieces: a 2048-byte record is two
// pieces, its mark in the first and byte 1949 in the second.
struct Marks {
  bool all_marked = true;  // every whole piece holds the mark
  long first = 0;          // first pieces of 2048-byte records marked
  long second = 0;         // second pieces marked
  long records = 0;        // whole 2048-byte records
  bool failed = false;
};

// Whole 2048-byte records, as many as a record number reaches.
bool whole_current(std::int64_t len) {
  return len > 0 && len % kCurrentSize == 0 && len / kCurrentSize <= kMostUsers;
}

// Every piece of a file that may be an upgrade's is read: the shares of
// the two marks are counted over every record. Of another, only as far as
// the pieces all hold the mark.
Marks read_marks(InStream& in, std::int64_t len) {
  Marks m;
  const std::int64_t pieces = len / kPieceSize;
  const bool count = whole_current(len);
  m.records = static_cast<long>(len / kCurrentSize);
  if (!in.seek(0)) {
    m.failed = true;
    return m;
  }
  unsigned char piece[kPrevious.size];
  for (std::int64_t k = 0; k < pieces && (count || m.all_marked); k++) {
    std::size_t got;
    if (!in.read(piece, sizeof piece, &got) || got != sizeof piece) {
      m.failed = true;
      return m;
    }
    const bool marked = piece[kMark] == kMarkValue;
    m.all_marked = m.all_marked && marked;
    if (marked)
      (k % 2 == 0 ? m.first : m.second)++;
  }
  return m;
}

// A text of field t holds a byte other than white space before its zero
// byte; in a layout that ends its texts at a zero byte, one comes within
// the text's room.
bool reads_as_text(const unsigned char* record, const layout::Text& t) {
  const std::size_t n = text_length(record + t.at, t.room);
  if (t.room > t.run && n == t.room)
    return false;
  for (std::size_t i = 0; i < n; i++)
    if (!is_white(record[t.at + i]))
      return true;
  return false;
}

// The first records of in read in layout l, at offset within each record
// of size bytes (a half of a 2048-byte record is read as a 1.80wb one).
bool read_as(InStream& in, std::int64_t len, const layout::Layout& l,
             std::size_t size, std::size_t offset, Reading* r) {
  *r = Reading{};
  const std::int64_t whole = len / static_cast<std::int64_t>(size);
  r->records = static_cast<long>(whole < kReadRecords ? whole : kReadRecords);
  unsigned char record[kCurrent.size];
  for (long i = 0; i < r->records; i++) {
    std::size_t got;
    if (!in.seek(static_cast<std::uint32_t>(i * static_cast<long>(size) +
                                            static_cast<long>(offset))) ||
        !in.read(record, l.size, &got) || got != l.size)
      return false;
    if (reads_as_user(record, l))
      r->users++;
  }
  return true;
}

// Read as 2048-byte records, the first halves are users, and the second
// halves, which an upgrade leaves zero, are not. A 1.80wb file read so
// reads as users alike in both halves.
bool halves_say_current(const UserFile& f) {
  const Reading& first = f.first_halves;
  return first.users * 3 >= first.records &&
         first.users >= 2 * f.second_halves.users + 1;
}

// Whether the records of in, whole 2048-byte records, are an upgrade's,
// and what tells it; false when a read failed.
bool upgraded_by(InStream& in, const Marks& m, const Backup* backup,
                 UserFile* f) {
  // The backup that the records are made of: only the first halves, which
  // ZEM 1.81wb keeps, are held against it.
  if (backup != nullptr)
    for (const Conversion* const* c = backup->conversions; *c != nullptr; c++) {
      const HalvesProof p =
          prove_first_halves(*backup->in, in, **c, kReadRecords);
      if (p.failed) {
        f->backup_failed = true;
        return false;
      }
      if (proves(p)) {
        f->upgraded = Upgraded::backup;
        f->proved_by = *c;
        return true;
      }
    }
  // A 1.80wb record holds its mark at byte 925 of its own, which is 1949
  // of every second one read in 2048 bytes.
  if (m.records > 0 && (m.first - m.second) * 2 >= m.records) {
    f->upgraded = Upgraded::marks;
    return true;
  }
  if (halves_say_current(*f))
    f->upgraded = Upgraded::records;
  return true;
}

const Reading& reading_in(const UserFile& f, const layout::Layout& l) {
  return &l == &kOld ? f.as_old : f.as_previous;
}

const Reading& other_reading(const UserFile& f, const layout::Layout& l) {
  return reading_in(f, &l == &kOld ? kPrevious : kOld);
}

// Read in layout l, the records are users more than twice as often as in
// the other old layout. Each layout read as the other still finds users
// now and then (a 1.80wb name of more than 15 bytes is a 1.0x user, and
// the records of the other size fall across fields), but a file of
// either, deleted users and all, reads as users in its own layout at
// least three times as often as in the other.
bool records_support(const UserFile& f, const layout::Layout& l) {
  const Reading& own = reading_in(f, l);
  const Reading& other = other_reading(f, l);
  // A file shorter than a record of either layout tells nothing by them.
  if (own.records == 0 && other.records == 0)
    return true;
  return own.users >= 2 * other.users + 1;
}

// The records speak against layout l: read in it they are users at most
// half as often as in the other old layout.
bool records_against(const UserFile& f, const layout::Layout& l) {
  const Reading& other = other_reading(f, l);
  return other.users > 0 && reading_in(f, l).users * 2 <= other.users;
}

// The layout that the first records read as users in, where there are
// enough of them to tell (eight at least, or every record of a file of
// three to seven), a third of them at least, and the records support it.
const layout::Layout* told_by_records(const UserFile& f) {
  for (const layout::Layout* l : {&kOld, &kPrevious}) {
    const Reading& r = reading_in(f, *l);
    const bool enough =
        r.records >= 8 ||
        (r.records >= 3 &&
         r.records == f.length / static_cast<std::int64_t>(l->size));
    // 1.81wb records, whatever the length says, read as 1.80wb ones with
    // every second one empty.
    if (l == &kPrevious && f.first_halves.records > 0 && halves_say_current(f))
      continue;
    if (enough && r.users * 3 >= r.records && records_support(f, *l))
      return l;
  }
  return nullptr;
}

std::int64_t piece_of(std::int64_t len, const layout::Layout& l) {
  return len % static_cast<std::int64_t>(l.size);
}

// The letters of the length and of the sources, weighed after the marks
// and the records have not told.
void weigh_length(UserFile& f, bool sources) {
  const std::int64_t old_piece = piece_of(f.length, kOld),
                     previous_piece = piece_of(f.length, kPrevious);
  if ((old_piece == 0) != (previous_piece == 0)) {
    f.layout = old_piece == 0 ? &kOld : &kPrevious;
    f.evidence = Evidence::length;
  } else if (sources) {
    f.layout = &kOld;
    f.evidence = Evidence::sources;
  } else {
    f.layout = old_piece < previous_piece ? &kOld : &kPrevious;
    f.evidence = Evidence::guess;
  }
  // Where the length and the sources agree, only records that speak
  // against them undo it; either alone needs the records on its side.
  const bool agree = f.evidence == Evidence::length && sources;
  if (f.evidence == Evidence::guess)
    f.undecided = Undecided::guess;
  else if (f.layout == &kPrevious && sources)
    f.undecided = Undecided::length_sources;
  else if (agree ? records_against(f, *f.layout)
                 : !records_support(f, *f.layout))
    f.undecided = Undecided::records_against;
  else if (f.layout == &kPrevious && f.first_halves.records > 0 &&
           halves_say_current(f))
    f.undecided = Undecided::halves;
}

}  // namespace

bool reads_as_user(const unsigned char* record, const layout::Layout& l) {
  return reads_as_text(record, l.text_a) && reads_as_text(record, l.text_b);
}

namespace {

// The look at a file of length len, which the caller took.
UserFile look_at(InStream& in, std::int64_t len, bool sources,
                 const Backup* backup) {
  UserFile f;
  f.length = len;
  if (f.length <= 0)
    return f;
  const Marks m = read_marks(in, f.length);
  if (m.failed || !read_as(in, f.length, kOld, kOld.size, 0, &f.as_old) ||
      !read_as(in, f.length, kPrevious, kPrevious.size, 0, &f.as_previous) ||
      !read_as(in, f.length, kPrevious, kCurrent.size, 0, &f.first_halves) ||
      !read_as(in, f.length, kPrevious, kCurrent.size, kPrevious.size,
               &f.second_halves)) {
    f.read_failed = true;
    return f;
  }
  if (whole_current(f.length)) {
    f.unmarked = m.records - m.first;
    if (!upgraded_by(in, m, backup, &f)) {
      f.read_failed = true;
      return f;
    }
    if (f.upgraded != Upgraded::no) {
      f.layout = &kCurrent;
      f.evidence = Evidence::upgraded;
      return f;
    }
  }
  // A file is whole records unless it is damaged, so its length outweighs
  // the sources that an installation once upgraded from 1.0x may have
  // kept; marks on one or two records can be chance.
  if (f.length >= kFewestMarked * kPieceSize && m.all_marked) {
    f.layout = &kPrevious;
    f.evidence = Evidence::marked;
  } else if (const layout::Layout* l = told_by_records(f)) {
    f.layout = l;
    f.evidence = Evidence::records;
  } else {
    weigh_length(f, sources);
  }
  return f;
}

}  // namespace

UserFile look_at_user_file(InStream& in, bool sources, const Backup* backup) {
  std::int64_t len;
  if (!in.length(&len)) {
    UserFile f;
    f.read_failed = true;
    return f;
  }
  return look_at(in, len, sources, backup);
}

bool sources_in(const std::string& dir) {
  for (const char* name : {names::kAction, names::kTalkType}) {
    const std::filesystem::path path = std::filesystem::u8path(dir) / name;
    if (os::exists(path.u8string().c_str()))
      return true;
  }
  return false;
}

char evidence_letter(Evidence e) {
  return static_cast<char>('a' + static_cast<int>(e));
}

const char* evidence_text(Evidence e) {
  switch (e) {
    case Evidence::upgraded:
      return "an upgrade wrote its records";
    case Evidence::marked:
      return "every record holds the mark";
    case Evidence::sources:
      return ZEM_ACTION " or " ZEM_TALKTYPE " is beside it";
    case Evidence::length:
      return "its length is whole records of exactly one of the two sizes";
    case Evidence::guess:
      return "a guess from its length alone";
    case Evidence::records:
      return "its first records read as users only in that layout";
    case Evidence::none:
      break;
  }
  return "";
}

const char* program_for(const layout::Layout& l) {
  return upgrader_for(l)->shown;
}

bool other_layout(const UserFile& f, const layout::Layout& own,
                  char (&out)[kRefusalRoom]) {
  if (!f.decided() || f.layout == &own || f.layout == &kCurrent)
    return false;
  char why[80];
  if (f.evidence == Evidence::length)
    std::snprintf(why, sizeof why, "its length is whole %zu-byte records only",
                  f.layout->size);
  else
    std::snprintf(why, sizeof why, "%s", evidence_text(f.evidence));
  std::snprintf(out, sizeof out, msg::kOtherLayout, f.layout->name,
                evidence_letter(f.evidence), why, program_for(*f.layout));
  return true;
}

const char* undecided_words(const UserFile& f) {
  const char* why = "";
  switch (f.undecided) {
    case Undecided::no:
      break;
    case Undecided::guess:
      why = "e: its length alone, which fits both sizes or neither";
      break;
    case Undecided::length_sources:
      why = "the length says 1.80wb, " ZEM_ACTION " or " ZEM_TALKTYPE
            " beside it says 1.0x";
      break;
    case Undecided::halves:
      why = "the length says 1.80wb, the records say 1.81wb";
      break;
    case Undecided::records_against: {
      // Records that read as no layout's users say nothing of one.
      const bool none = f.as_old.users == 0 && f.as_previous.users == 0;
      const bool old = f.layout == &kOld;
      why = f.evidence == Evidence::length
                ? (none  ? (old ? "the length says 1.0x, but no record reads "
                                  "as a user"
                                : "the length says 1.80wb, but no record reads "
                                  "as a user")
                   : old ? "the length says 1.0x, the records say 1.80wb"
                         : "the length says 1.80wb, the records say 1.0x")
            : none ? "the sources say 1.0x, but no record reads as a user"
                   : "the sources say 1.0x, the records say 1.80wb";
      break;
    }
  }
  return why;
}

bool undecided_layout(const UserFile& f, char (&out)[kRefusalRoom]) {
  if (f.undecided == Undecided::no)
    return false;
  std::snprintf(out, sizeof out, msg::kUndecided, undecided_words(f),
                f.as_old.users, f.as_old.records, f.as_previous.users,
                f.as_previous.records);
  return true;
}

void upgraded_words(const UserFile& f, char (&out)[kRefusalRoom]) {
  char why[160] = "";
  switch (f.upgraded) {
    case Upgraded::backup:
      std::snprintf(why, sizeof why,
                    ": its records are %s's %s of " ZEM_USERS_OLD,
                    program_for(*f.proved_by->layout), f.proved_by->work);
      break;
    case Upgraded::marks:
      std::snprintf(why, sizeof why,
                    ": its records hold the mark at byte 925, not at 1949");
      break;
    case Upgraded::records:
      std::snprintf(why, sizeof why,
                    ": its records read as users in their first halves only");
      break;
    case Upgraded::no:
      break;
  }
  char lacking[80] = "";
  if (f.upgraded != Upgraded::no && f.unmarked > 0)
    std::snprintf(lacking, sizeof lacking,
                  "; %ld %s the mark: used since, or damaged", f.unmarked,
                  f.unmarked == 1 ? "record lacks" : "records lack");
  if (f.upgraded == Upgraded::no)
    std::snprintf(out, sizeof out, "%s", msg::kUpgraded);
  else
    std::snprintf(out, sizeof out, "%s (a%s%s)", msg::kUpgraded, why, lacking);
}

// USERS.OLD is read only where USERS.ZEM may be made of it; a USERS.OLD
// that is there and cannot be read leaves the state unknown.
Installation recognise(InStream& users, const Conversion* const* conversions) {
  Installation i;
  i.sources = sources_in("");
  i.backup = os::exists(names::kUsersOld);
  i.fresh = os::exists(names::kUsersNew);
  if (!users.is_open()) {
    if (os::exists(names::kUsers))
      i.state = SwapState::unknown;
    else if (i.backup && i.fresh)
      i.state = SwapState::interrupted;
    else
      i.state = SwapState::no_users;
    return i;
  }
  std::int64_t len = 0;
  if (!users.length(&len)) {
    i.state = SwapState::unknown;
    return i;
  }
  InStream old;
  Backup backup{&old, conversions};
  bool proof = false;
  if (whole_current(len) && i.backup && conversions != nullptr &&
      *conversions != nullptr) {
    if (!old.open_untouched(names::kUsersOld)) {
      i.state = SwapState::unknown;
      i.backup_unreadable = true;
      i.backup_failure = old.failure();
      return i;
    }
    proof = true;
  }
  i.users = look_at(users, len, i.sources, proof ? &backup : nullptr);
  if (i.users.read_failed) {
    i.state = SwapState::unknown;
    i.backup_unreadable = i.users.backup_failed;
    i.backup_failure = old.failure();
  } else if (i.users.evidence == Evidence::upgraded ||
             (i.users.length == 0 && i.backup))
    i.state = SwapState::upgraded;
  else
    i.state = SwapState::ready;
  return i;
}

bool may_upgrade(const Installation& i, const layout::Layout& own) {
  char why[kRefusalRoom];
  switch (i.state) {
    case SwapState::ready:
      return !other_layout(i.users, own, why) &&
             !undecided_layout(i.users, why);
    case SwapState::interrupted:
    case SwapState::no_users:
      return true;
    case SwapState::upgraded:
    case SwapState::unknown:
      break;
  }
  return false;
}
