// The upgrade programs, each described once: what their command lines,
// banners, messages, guards and zemdump's plan and proof know of them.
// What each one does (its conversion, its run) stays in its own library;
// zemdump, which links them all, binds each row to them.
#pragma once

#include <cstddef>

#include "layout.h"
#include "names.h"

struct Upgrader {
  const char* name;             // as the operator types it: "oldtocur"
  const char* shown;            // as messages and pages name it: "OLDTOCUR"
  const char* title;            // its banner's title line
  const char* bang;             // ends every message it says
  const char* usage;            // its help
  const layout::Layout* reads;  // the layout of the USERS.ZEM it upgrades
  bool catalogue;               // builds ACTIONS.ZEM from the sources
  const char* deed;             // its whole run, in verify's words
  const char* word;             // takes USERS.ZEM as reads whatever its
                                // records say: "--layout=1.0x"
};

inline constexpr Upgrader kOldtocur = {
    "oldtocur",    "OLDTOCUR", msg::kOldTitle, msg::kOldBang,   msg::kOldUsage,
    &layout::kOld, true,       "upgrade",      "--layout=1.0x",
};
inline constexpr Upgrader kPrvtocur = {
    "prvtocur",
    "PRVTOCUR",
    msg::kPreviousTitle,
    msg::kPreviousBang,
    msg::kPreviousUsage,
    &layout::kPrevious,
    false,
    "widening",
    "--layout=1.80wb",
};

inline constexpr const Upgrader* kUpgraders[] = {&kOldtocur, &kPrvtocur};

// The program that upgrades a file of layout l, or nullptr (1.81wb).
const Upgrader* upgrader_for(const layout::Layout& l);

// The program named name as the operator types it, or nullptr.
const Upgrader* upgrader_named(const char* name);
