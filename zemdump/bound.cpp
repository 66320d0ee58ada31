/*
 * Ties each upgrader to its run and its conversion, checking at compile time that the rows follow
 * kUpgraders. From the same rows come the nullptr-ended list of conversions and the lookup by the
 * layout a program reads.
 */
#include "bound.h"

#include <array>
#include <utility>

#include "oldtocur.h"
#include "prvtocur.h"
#include "users.h"

constexpr Bound kBound[std::size(kUpgraders)] = {
    {&kOldtocur, oldtocur_program, &kOldConversion},
    {&kPrvtocur, prvtocur_program, &kWidening},
};

namespace {

constexpr bool each_bound_in_order() {
  for (std::size_t i = 0; i < std::size(kUpgraders); i++)
    if (kBound[i].program != kUpgraders[i])
      return false;
  return true;
}
static_assert(each_bound_in_order());

template <std::size_t... I>
constexpr std::array<const Conversion*, sizeof...(I) + 1> conversions(
    std::index_sequence<I...>) {
  return {{kBound[I].conversion..., nullptr}};
}

constexpr auto kConversions =
    conversions(std::make_index_sequence<std::size(kBound)>());

}  // namespace

const Conversion* const* const kMadeBy = kConversions.data();

const Bound& bound_for(const layout::Layout& l) {
  for (const Bound& b : kBound)
    if (b.program->reads == &l)
      return b;
  // With no row reading l, the first row is returned, so callers must pass an old layout.
  return kBound[0];
}
