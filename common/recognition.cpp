#include "recognition.h"

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "os.h"
#include "stream.h"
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

// The marks of a file read in 1024-byte pieces: a 2048-byte record is two
// pieces, its mark in the first and byte 1949 in the second.
struct Marks {
  bool all_marked = true;     // every whole piece holds the mark
  bool even_marked = true;    // every first piece of a 2048-byte record does
  bool odd_unmarked = false;  // some second piece does not
  bool failed = false;
};

Marks read_marks(InStream& in, std::int64_t len) {
  Marks m;
  const std::int64_t pieces = len / static_cast<std::int64_t>(kPrevious.size);
  if (!in.seek(0)) {
    m.failed = true;
    return m;
  }
  unsigned char piece[kPrevious.size];
  for (std::int64_t k = 0; k < pieces && (m.all_marked || m.even_marked); k++) {
    std::size_t got;
    if (!in.read(piece, sizeof piece, &got) || got != sizeof piece) {
      m.failed = true;
      return m;
    }
    bool marked = piece[kMark] == kMarkValue;
    m.all_marked = m.all_marked && marked;
    if (k % 2 == 0)
      m.even_marked = m.even_marked && marked;
    else
      m.odd_unmarked = m.odd_unmarked || !marked;
  }
  return m;
}

// An upgrade writes whole 2048-byte records, each with the mark, and at
// most as many as a record number reaches; its second halves start
// zero, and ZEM 1.81wb may write them, but never all with a mark where a
// 1.80wb record would have it.
bool upgraded(std::int64_t len, const Marks& m) {
  const auto size = static_cast<std::int64_t>(kCurrent.size);
  return len > 0 && len % size == 0 && len / size <= kMostUsers &&
         m.even_marked && m.odd_unmarked;
}

std::int64_t piece_of(std::int64_t len, const layout::Layout& l) {
  return len % static_cast<std::int64_t>(l.size);
}

}  // namespace

UserFile look_at_user_file(InStream& in, bool sources) {
  UserFile f;
  if (!in.length(&f.length)) {
    f.read_failed = true;
    return f;
  }
  if (f.length <= 0)
    return f;
  Marks m = read_marks(in, f.length);
  if (m.failed) {
    f.read_failed = true;
    return f;
  }
  const std::int64_t old_piece = piece_of(f.length, kOld),
                     previous_piece = piece_of(f.length, kPrevious);
  // A file is whole records unless it is damaged, so its length outweighs
  // the sources that an installation once upgraded from 1.0x may have
  // kept; marks on one or two records can be chance.
  if (upgraded(f.length, m)) {
    f.layout = &kCurrent;
    f.evidence = Evidence::upgraded;
  } else if (f.length >=
                 kFewestMarked * static_cast<std::int64_t>(kPrevious.size) &&
             m.all_marked) {
    f.layout = &kPrevious;
    f.evidence = Evidence::marked;
  } else if ((old_piece == 0) != (previous_piece == 0)) {
    f.layout = old_piece == 0 ? &kOld : &kPrevious;
    f.evidence = Evidence::length;
  } else if (sources) {
    f.layout = &kOld;
    f.evidence = Evidence::sources;
  } else {
    f.layout = old_piece < previous_piece ? &kOld : &kPrevious;
    f.evidence = Evidence::guess;
  }
  return f;
}

char evidence_letter(Evidence e) {
  return static_cast<char>('a' + static_cast<int>(e));
}

const char* evidence_text(Evidence e) {
  switch (e) {
    case Evidence::upgraded:
      return "every 2048-byte record holds the mark, not all at byte 1949";
    case Evidence::marked:
      return "every record holds the mark";
    case Evidence::sources:
      return ZEM_ACTION " or " ZEM_TALKTYPE " is beside it";
    case Evidence::length:
      return "its length is whole records of exactly one of the two sizes";
    case Evidence::guess:
      return "a guess from its length alone";
    case Evidence::none:
      break;
  }
  return "";
}

const char* program_for(const layout::Layout& l) {
  return &l == &kOld ? "OLDTOCUR" : "PRVTOCUR";
}

bool other_layout(const UserFile& f, const layout::Layout& own,
                  char (&out)[kRefusalRoom]) {
  if (f.layout == nullptr || f.layout == &own || f.layout == &kCurrent ||
      f.evidence == Evidence::guess || f.evidence == Evidence::none)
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

Installation recognise(InStream& users) {
  Installation i;
  i.sources = os::exists(names::kAction) || os::exists(names::kTalkType);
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
  i.users = look_at_user_file(users, i.sources);
  if (i.users.read_failed)
    i.state = SwapState::unknown;
  else if (i.users.evidence == Evidence::upgraded ||
           (i.users.length == 0 && i.backup))
    i.state = SwapState::upgraded;
  else
    i.state = SwapState::ready;
  return i;
}
