// Fixtures of old installations and the console text the programs print,
// built from the record layouts and messages as the operator sees them.
#pragma once

#include <string>

using Bytes = std::string;

// A 787-byte old user record with the given first two texts and a few
// other fields filled.
Bytes old_user(const std::string& text_a, const std::string& text_b,
               char filler = 'x');

// n old user records "u0", "u1", ... with text_b "User", none dropped.
Bytes old_users(long n);

// n 1024-byte 1.80wb records "User 0", "User 1", ... with text_a "a0",
// "b1", ..., a few other fields of the same letter, and mark at byte 925.
Bytes previous_users(long n, char mark);

// The 2048-byte current user record OLDTOCUR makes of old_user(a, b,
// filler) on the given date.
Bytes current_user(const std::string& text_a, const std::string& text_b,
                   char filler, int year, int month, int day);

// "%-5i" of n after five backspaces, for each n from first to last.
std::string counter_steps(long first, long last);

// The date the probe builds are given, and the catalogue sources of the
// end-to-end tests: two actions and one talk type.
inline constexpr char kProbeDate[] = "ZEMTEST_DATE=2026-12-22";
inline constexpr char kTwoActions[] =
    "wave\nYou wave.\n%s waves.\n%s waves at %t.\n"
    "bow\nYou bow.\n%s bows.\n%s bows to %t.\n";
inline constexpr char kOneTalkType[] = "say\nYou say\n%s says\n%s says to %t\n";

extern const char kOldBanner[];
extern const char kPrvBanner[];
extern const char kClosing[];

// What the swap says on standard error when both renames are done but the
// directory could not be synced, the probe's fault being an I/O error.
extern const std::string kNotSynced;

// The console text of a complete catalogue stage.
std::string catalogue_console(long actions, long talktypes);

// The start line, steps 1..n and the summary of OLDTOCUR's user stage.
std::string users_console(long n);

// The start line, steps 0..n-1 and the summary of PRVTOCUR's user stage.
std::string prv_users_console(long n);

// The swap's lines; cant_zem / cant_new mark the failed renames.
std::string swap_console(bool killed, bool cant_zem = false,
                         bool cant_new = false);

// Expects zemdump --check to find every record of the 1.81wb file name in
// dir good.
void expect_valid_current_file(const std::string& dir, const std::string& name);
