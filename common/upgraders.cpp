#include "upgraders.h"

#include <cstring>

namespace {

constexpr bool same(const char* a, const char* b) {
  while (*a != 0 && *a == *b) {
    a++;
    b++;
  }
  return *a == *b;
}

// A word that names another layout than the one its program reads would
// make the program garble every user.
constexpr bool word_names_layout(const Upgrader& u) {
  const char* w = u.word;
  for (const char* p = "--layout="; *p != 0; p++, w++)
    if (*w != *p)
      return false;
  return same(w, u.reads->name);
}

constexpr bool words_name_layouts() {
  for (const Upgrader* u : kUpgraders)
    if (!word_names_layout(*u))
      return false;
  return true;
}
static_assert(words_name_layouts());

}  // namespace

const Upgrader* upgrader_for(const layout::Layout& l) {
  for (const Upgrader* u : kUpgraders)
    if (u->reads == &l)
      return u;
  return nullptr;
}

const Upgrader* upgrader_named(const char* name) {
  for (const Upgrader* u : kUpgraders)
    if (name != nullptr && std::strcmp(u->name, name) == 0)
      return u;
  return nullptr;
}
