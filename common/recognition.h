// What an installation's directory holds, told without changing anything:
// the layout of a user file, whether USERS.ZEM is already upgraded, and
// where a swap stands. The guard of both programs, zemdump's layout guess
// and zemdump --plan decide by these rules alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "layout.h"
#include "names.h"
#include "os.h"
#include "proof.h"

class InStream;

// The files of an installation, all in its directory.
inline constexpr const auto& kFixedNames = names::kFixed;

// Whether ACTION.ZEM or TALKTYPE.ZEM, the catalogue's sources, lies in the
// directory dir (UTF-8, "" for the current one): the mark of a 1.0x
// installation.
bool sources_in(const std::string& dir);

// The fixed names other than name, ended by nullptr: the files that an
// output of that name must not be.
const char* const* others_than(const char* name);

// What decided the layout of a user file. The letters a to f that name
// them (zemdump's JSON) follow this order; they are weighed a, b, f, d, c,
// e.
enum class Evidence {
  upgraded,  // a: whole 2048-byte records that an upgrade wrote (or that
             // ZEM 1.81wb has used since): see Upgraded
  marked,    // b: every whole 1024-byte record holds the mark, and there
             // are at least kFewestMarked of them: 1.80wb
  sources,   // c: ACTION.ZEM or TALKTYPE.ZEM is there, and the length fits
             // both sizes or neither: 1.0x
  length,    // d: whole records of exactly one of the two old sizes
  guess,     // e: the size that leaves the smaller trailing piece, 1.80wb
             // on a tie
  records,   // f: the first records read as users in one old layout only
  none,      // an empty file, or its bytes could not be read
};

// The letter of e in zemdump's words: 'a' to 'f'.
char evidence_letter(Evidence e);

// Fewer records than this holding the mark can be chance.
constexpr long kFewestMarked = 3;

// The first records read in each layout, for the evidence of the records.
constexpr long kReadRecords = 64;

// What the first records of a file read like in one layout.
struct Reading {
  long records = 0;  // whole records read, at most kReadRecords
  long users = 0;    // of them, those whose text_a and text_b read as a
                     // user's
};

// Whether a record reads as a user in layout l: text_a and text_b both
// hold a byte other than white space before their zero byte, and, where
// the layout ends its texts at a zero byte, end within their room.
bool reads_as_user(const unsigned char* record, const layout::Layout& l);

// What told that whole 2048-byte records are an upgrade's.
enum class Upgraded {
  no,
  backup,   // their first halves are a program's output from USERS.OLD
  marks,    // the mark at byte 925 far outweighs the one at byte 1949
  records,  // their first halves read as users, their second halves not
};

// Why the evidence does not decide the layout of a file that is not
// upgraded.
enum class Undecided {
  no,
  guess,            // e: the length alone, and it fits both or neither
  length_sources,   // d names 1.80wb, and the sources lie beside it
  records_against,  // the layout named reads as users in at most half as
                    // many of the first records as the other does
  halves,           // 1.80wb is named, but read as 2048-byte records only
                    // the first halves are users: 1.81wb records, and a
                    // length that is not theirs
};

struct UserFile {
  std::int64_t length = 0;
  const layout::Layout* layout = nullptr;  // nullptr: empty or unreadable
  Evidence evidence = Evidence::none;
  bool read_failed = false;    // the length or a read failed
  bool backup_failed = false;  // so did a read of USERS.OLD for the proof
  Undecided undecided = Undecided::no;
  Reading as_old, as_previous;  // the first records in the old layouts
  // The halves of the first 2048-byte records, read as 1.80wb records.
  Reading first_halves, second_halves;
  // Of a file of whole 2048-byte records:
  Upgraded upgraded = Upgraded::no;
  const Conversion* proved_by = nullptr;  // for Upgraded::backup
  long unmarked = 0;  // records without the mark at byte 925

  // A run may take the file for its layout.
  bool decided() const {
    return layout != nullptr && undecided == Undecided::no;
  }
};

// USERS.OLD for the proof of an upgrade, with the conversions that may
// have made USERS.ZEM of it (ended by nullptr).
struct Backup {
  InStream* in;  // open, read from its start
  const Conversion* const* conversions;
};

// Reads in from its start and tells its layout; sources: the catalogue's
// sources lie beside it; backup: USERS.OLD, or nullptr where there is
// none to hold it against.
UserFile look_at_user_file(InStream& in, bool sources,
                           const Backup* backup = nullptr);

// What each letter stands for, in the words of the plan and of the
// refusals below; "" for none.
const char* evidence_text(Evidence e);

// The program that upgrades a file of layout l, an old one, as its
// messages name it.
const char* program_for(const layout::Layout& l);

// The room for the words of the refusals below.
constexpr std::size_t kRefusalRoom = 400;

// Stores in out why a program that reads the layout own must not run on
// f: the evidence names the other old layout ("USERS.ZEM is a ZEM v1.80wb
// user file (b: every record holds the mark): run PRVTOCUR"). False, and
// out untouched, where it may run: its own layout, or no layout.
bool other_layout(const UserFile& f, const layout::Layout& own,
                  char (&out)[kRefusalRoom]);

// Why the evidence does not decide the layout of f, in the words of the
// refusal below ("e: its length alone, ..."); "" where it does.
const char* undecided_words(const UserFile& f);

// Stores in out why no program may run on f without the operator's word:
// the evidence does not decide its layout. False where it does.
bool undecided_layout(const UserFile& f, char (&out)[kRefusalRoom]);

// Stores in out what told that f is already upgraded: "USERS.ZEM is
// already a ZEM v1.81wb user file (a: ...)".
void upgraded_words(const UserFile& f, char (&out)[kRefusalRoom]);

// Whether a program that reads the layout own may take the installation
// as it is: its guard refuses it otherwise.
struct Installation;
bool may_upgrade(const Installation& i, const layout::Layout& own);

enum class SwapState {
  ready,        // USERS.ZEM is there to be upgraded
  upgraded,     // USERS.ZEM is what an upgrade wrote: nothing to do
  interrupted,  // no USERS.ZEM, but USERS.OLD and USERS.NEW: the second
                // rename of a swap is still to be made
  no_users,     // no USERS.ZEM, and no interrupted swap
  unknown,      // USERS.ZEM is there but cannot be read as a file, or
                // USERS.OLD, which the proof of an upgrade needed
};

struct Installation {
  SwapState state = SwapState::no_users;
  UserFile users;                  // USERS.ZEM, where it could be read
  bool sources = false;            // ACTION.ZEM or TALKTYPE.ZEM is there
  bool backup = false;             // USERS.OLD is there
  bool fresh = false;              // USERS.NEW is there
  bool backup_unreadable = false;  // USERS.OLD, which the proof of an
                                   // upgrade needed, could not be read
  os::Failure backup_failure;      // why, where it could not
};

// Recognises the installation in the current directory, with USERS.ZEM
// read through users (as the caller opened it; closed when it could not
// be opened) and held against USERS.ZEM by the conversions (ended by
// nullptr) where it may be an upgrade's. An empty USERS.ZEM beside a
// USERS.OLD counts as upgraded: upgrading it gains nothing and deletes the
// only copy of the users.
Installation recognise(InStream& users, const Conversion* const* conversions);
