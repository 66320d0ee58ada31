/*
 * Converts the records of one user file in turn and counts how many agree with the records a run
 * would have written to the other. Pairs reads, converts and keeps both record numbers;
 * prove_first_halves seeks the target by them, and proves judges the counts. A failed read leaves
 * the counts partial, so failed has to be looked at first.
 */
#include "proof.h"

#include <cstring>

#include "observer.h"
#include "stream.h"
#include "userstage.h"

using layout::kCurrent;
using layout::kMark;
using layout::kPrevious;
using layout::kStampDate;

static bool widen(const unsigned char* record, CurrentRecord& current) {
  current.widen(record);
  return true;
}

const Conversion kWidening = {&kPrevious, "widening", false, widen};

Pairs::Step Pairs::next() {
  const std::size_t size = c_.layout->size;
  switch (read_user(source_, i_, size, record_)) {
    case UserRead::got:
      break;
    case UserRead::end:
      return Step::end;
    case UserRead::failed:
      return Step::failed;
    case UserRead::too_many:
      return Step::too_many;
  }
  // Counted before converting, so source_record() names a dropped record too. With source record 0
  // dropped and 1 kept, record 1 pairs with target record 0.
  i_++;
  if (!c_.convert(record_, made_))
    return Step::dropped;
  j_++;
  return Step::pair;
}

bool same_first_half(const unsigned char* made, const unsigned char* got) {
  // The date must end at or before kMark, or the middle length below would wrap.
  constexpr std::size_t kStampEnd = kStampDate + 4;
  return std::memcmp(made, got, kStampDate) == 0 &&
         std::memcmp(made + kStampEnd, got + kStampEnd, kMark - kStampEnd) ==
             0 &&
         std::memcmp(made + kMark + 1, got + kMark + 1,
                     kPrevious.size - kMark - 1) == 0;
}

// The conversion tells what it cuts to whoever listens: a proof is no run.
namespace {
class Unheard {
 public:
  Unheard() : was_(observer()) { set_observer(nullptr); }
  ~Unheard() { set_observer(was_); }
  Unheard(const Unheard&) = delete;
  Unheard& operator=(const Unheard&) = delete;

 private:
  Observer* was_;
};
}  // namespace

HalvesProof prove_first_halves(InStream& source, InStream& target,
                               const Conversion& c, long most) {
  HalvesProof p;
  Unheard quiet;
  Pairs pairs(source, c);
  unsigned char got[kPrevious.size];
  while (p.compared < most) {
    const Pairs::Step s = pairs.next();
    if (s == Pairs::Step::dropped)
      continue;
    if (s != Pairs::Step::pair) {
      // Running out of source or of record numbers is no failure: the pairs already counted stand.
      p.failed = s == Pairs::Step::failed;
      break;
    }
    std::size_t n;
    const auto at = static_cast<std::uint32_t>(pairs.target_record()) *
                    static_cast<std::uint32_t>(kCurrent.size);
    if (!target.seek(at) || !target.read(got, sizeof got, &n)) {
      p.failed = true;
      break;
    }
    // A record the conversion makes and target lacks is a pair that does
    // not match: a run writes every user it keeps.
    p.compared++;
    if (n == sizeof got && same_first_half(pairs.made().bytes, got))
      p.matched++;
  }
  return p;
}

bool proves(const HalvesProof& p) {
  if (p.compared == 1)
    return p.matched == 1;
  // Half rounded up: 5 compared need 3 matches. The floor of 2 keeps 0 compared from proving
  // anything.
  const long half = (p.compared + 1) / 2;
  return p.matched >= (half > 2 ? half : 2);
}
