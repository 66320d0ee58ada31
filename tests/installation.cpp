/*
 * Spells out, with literal offsets and texts, the records and console output that the upgrades are
 * expected to read and produce. old_user and current_user are a pair: the same texts and filler
 * land at the old and the new place of each field. The console functions share counter_steps for
 * the running counter, and the swap's text ends in kClosing. Only expect_valid_current_file runs a
 * program, leaving the judgement of a file to zemdump.
 */
#include "installation.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "harness.h"

Bytes old_user(const std::string& text_a, const std::string& text_b,
               char filler) {
  // Each replace swaps equal lengths, so the record stays 787 bytes. text_a needs to be under 15
  // bytes to keep a zero before text_b.
  Bytes r(787, '\0');
  r.replace(0, text_a.size(), text_a);
  r.replace(15, text_b.size(), text_b);
  r.replace(57, 5, Bytes(5, filler));                   // text_c
  r.replace(127 + 165, 3, Bytes(3, filler));            // slot_name of slot 1
  // Slots are 165 bytes apart: 142 + 495 + 100 puts this text at byte 737.
  r.replace(142 + 165 * 3 + 100, 4, Bytes(4, filler));  // slot 3, text 2
  return r;
}

Bytes current_user(const std::string& text_a, const std::string& text_b,
                   char filler, int year, int month, int day) {
  Bytes r(2048, '\0');
  // The first two texts change places: text_b now leads and text_a starts at 41. Slots are 196
  // bytes apart, so slot 1's name is at 331.
  r.replace(41, text_a.size(), text_a);
  r.replace(0, text_b.size(), text_b);
  r.replace(72, 5, Bytes(5, filler));
  r.replace(135 + 196, 3, Bytes(3, filler));
  r.replace(146 + 196 * 3 + 122, 4, Bytes(4, filler));
  // The year is stored low byte first: 2026 is 0x07EA, giving 0xEA at 917 and 0x07 at 918. The day
  // comes before the month.
  r[917] = static_cast<char>(year & 0xff);
  r[918] = static_cast<char>(year >> 8);
  r[919] = static_cast<char>(day);
  r[920] = static_cast<char>(month);
  r[925] = '?';
  return r;
}

Bytes old_users(long n) {
  Bytes b;
  for (long i = 0; i < n; i++)
    b += old_user(std::string("u").append(std::to_string(i)), "User", 'u');
  return b;
}

Bytes previous_users(long n, char mark) {
  Bytes b;
  for (long i = 0; i < n; i++) {
    // The letter repeats after 26 users, but the number keeps the texts distinct: user 26 is
    // "a26".
    const char letter = static_cast<char>('a' + i % 26);
    const std::string number = std::to_string(i);
    Bytes r(1024, '\0');
    r.replace(0, 5 + number.size(), "User " + number);  // text_b
    r.replace(41, 1 + number.size(), letter + number);  // text_a
    r.replace(72, 5, Bytes(5, letter));                 // text_c
    r.replace(135 + 196, 3, Bytes(3, letter));          // slot 1's name
    r.replace(146 + 196 * 3 + 122, 4, Bytes(4, letter));
    r.replace(960, 8, Bytes(8, letter));  // bytes the layout leaves open
    r[925] = mark;
    b += r;
  }
  return b;
}

std::string counter_steps(long first, long last) {
  std::string s;
  char buf[32];
  for (long n = first; n <= last; n++) {
    // Five backspaces return to the start of the five-column field, and the padding wipes older
    // digits: 12 is written as "12" and three blanks.
    std::snprintf(buf, sizeof buf, "\b\b\b\b\b%-5li", n);
    s += buf;
  }
  return s;
}

#define ZEM_CREDIT \
  "zem-upgrade " ZEM_VERSION ": upgrade tool for ZEM data files.\n"

const char kOldBanner[] =
    "\nOLDTOCUR - Converts ZEM v1.0x to v1.81wb\n" ZEM_CREDIT;

const char kPrvBanner[] =
    "\nPRVTOCUR - Converts ZEM v1.80wb to v1.81wb\n" ZEM_CREDIT;

const char kClosing[] = "\n\nAll Done!  Enjoy ZEM v1.81wb!\n\n";
// Joined at start-up, as the word for a directory depends on the system.
const std::string kNotSynced =
    "USERS.ZEM: in place, but the " + directory_word() +
    " could not be synced (Input/output error): keep USERS.OLD until "
    "\"zemdump --verify\" passes after a restart\n";

// The last five backspaces put the total over the counter. Two actions and one talk type give 3
// entries.
std::string catalogue_console(long actions, long talktypes) {
  return "\nBuilding ACTIONS.ZEM...\n"
         "\nConverting old style ACTION.ZEM  :  0    " +
         counter_steps(1, actions) + "\b\b\b\b\b" + std::to_string(actions) +
         " Actions converted.\n"
         "Converting old style TALKTYPE.ZEM:  0    " +
         counter_steps(1, talktypes) + "\b\b\b\b\b" +
         std::to_string(talktypes) +
         " TalkTypes converted.\n"
         "\nDone!  " +
         std::to_string(actions + talktypes) +
         " entries written to ACTIONS.ZEM.\n\n";
}

std::string users_console(long n) {
  return "Converting old style USERS.ZEM:  0    " + counter_steps(1, n) +
         "\b\b\b\b\b" + std::to_string(n) + " Users Converted.\n\n";
}

// This counter shows the users done before each record: for n = 2 it steps 0, 1, and the summary
// says 2. For n = 0 there are no steps.
std::string prv_users_console(long n) {
  return "\nConverting USERS.ZEM: 0    " + counter_steps(0, n - 1) +
         "\b\b\b\b\b" + std::to_string(n) + " Users Converted.\n\n";
}

// A failed rename adds its remark, but the closing text follows all the same.
std::string swap_console(bool killed, bool cant_zem, bool cant_new) {
  return std::string(killed ? "Killing older USERS.OLD...\n" : "") +
         "Renaming USERS.ZEM to USERS.OLD..." + (cant_zem ? "Can't do!" : "") +
         "\nRenaming USERS.NEW to USERS.ZEM..." +
         (cant_new ? "Can't do!" : "") + kClosing;
}

void expect_valid_current_file(const std::string& dir,
                               const std::string& name) {
  Outcome r = run_program(ZEMDUMP_EXE, dir, {.args = {"--check", name}});
  EXPECT_EQ(r.status, 0) << r.out;
}
