// The one home of the fixed names of an installation and of every text
// that the programs print: the guard, the stages, the swap and zemdump's
// plan take them from here, so that a plan quotes what a run prints.
#pragma once

// The names as literals, so that the texts below can be joined from them.
#define ZEM_ACTION "ACTION.ZEM"
#define ZEM_TALKTYPE "TALKTYPE.ZEM"
#define ZEM_ACTIONS "ACTIONS.ZEM"
#define ZEM_ACTIONS_NEW "ACTIONS.NEW"
#define ZEM_USERS "USERS.ZEM"
#define ZEM_USERS_NEW "USERS.NEW"
#define ZEM_USERS_OLD "USERS.OLD"

namespace names {

inline constexpr char kAction[] = ZEM_ACTION;
inline constexpr char kTalkType[] = ZEM_TALKTYPE;
inline constexpr char kActions[] = ZEM_ACTIONS;
inline constexpr char kActionsNew[] = ZEM_ACTIONS_NEW;
inline constexpr char kUsers[] = ZEM_USERS;
inline constexpr char kUsersNew[] = ZEM_USERS_NEW;
inline constexpr char kUsersOld[] = ZEM_USERS_OLD;

// The files of an installation, all in its directory.
inline constexpr const char* kFixed[] = {
    kAction, kTalkType, kActions, kActionsNew, kUsers, kUsersNew, kUsersOld,
};

}  // namespace names

// What the programs print, to the byte. A message ends in the program's
// bang when say() prints it.
namespace msg {

// The bangs that end every message: OLDTOCUR's two, PRVTOCUR's one.
inline constexpr char kOldBang[] = "!!";
inline constexpr char kPreviousBang[] = "!";

// The upgraders' command lines, checked before anything is looked at.
// ZEM_DIRECTORY is this system's word for a directory ("folder" on
// Windows).
inline constexpr char kOldUsage[] =
    "Usage: oldtocur [--layout=1.0x]\n"
    "Upgrades the ZEM v1.0x installation in the current " ZEM_DIRECTORY
    " to v1.81wb:\n"
    "builds " ZEM_ACTIONS " from " ZEM_ACTION " and " ZEM_TALKTYPE
    ", converts the users\n"
    "of " ZEM_USERS " to " ZEM_USERS_NEW
    " and puts it in place, keeping the "
    "former\n"
    "file as " ZEM_USERS_OLD
    ". Run it once, there, after a backup; "
    "zemdump --plan\n"
    "tells first what it will do.\n"
    "\n"
    "  --layout=1.0x  take " ZEM_USERS
    " as a ZEM v1.0x user file, whatever "
    "its\n"
    "                 records say: a wrong word garbles every user\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 the upgrade is complete, 1 it is not (the messages say\n"
    "why), 2 usage error.\n";
inline constexpr char kPreviousUsage[] =
    "Usage: prvtocur [--layout=1.80wb]\n"
    "Upgrades the ZEM v1.80wb installation in the current " ZEM_DIRECTORY
    " to v1.81wb:\n"
    "widens the users of " ZEM_USERS " to " ZEM_USERS_NEW
    " and puts it in place,\n"
    "keeping the former file as " ZEM_USERS_OLD
    ". Run it once, there, after a\n"
    "backup; zemdump --plan tells first what it will do.\n"
    "\n"
    "  --layout=1.80wb  take " ZEM_USERS
    " as a ZEM v1.80wb user file, "
    "whatever\n"
    "                   its records say: a wrong word garbles every user\n"
    "  -h, --help       show this help\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 the upgrade is complete, 1 it is not (the messages say\n"
    "why), 2 usage error.\n";
// Formatted with the program's name, the version.
inline constexpr char kVersion[] = "%s %s\n";
// Formatted with the program's name, twice.
inline constexpr char kNoArguments[] =
    "%s takes no arguments: it upgrades the installation in the "
    "current " ZEM_DIRECTORY "; cd to it and run %s alone\n";
// Formatted with the program's name, its word, the layout's name.
inline constexpr char kTold[] =
    "%s: %s: " ZEM_USERS
    " is taken as a ZEM v%s user file, whatever its "
    "records say\n";
// Formatted with the program's name, the word, the layout it names, and
// twice the program that reads that layout, then the word.
inline constexpr char kOthersLayout[] =
    "%s: %s: a ZEM v%s user file is upgraded by %s: run %s %s instead\n";
// Formatted with the program's name.
inline constexpr char kCantWriteOutput[] =
    "%s: cannot write to standard output\n";

inline constexpr char kOldTitle[] = "OLDTOCUR - Converts ZEM v1.0x to v1.81wb";
inline constexpr char kPreviousTitle[] =
    "PRVTOCUR - Converts ZEM v1.80wb to v1.81wb";

// The guard's.
// Formatted with the name of the directory's owner.
inline constexpr char kCantTakeRights[] =
    "Can't take the rights of %s, the owner of this directory";
inline constexpr char kNoSuchAccount[] =
    "Can't take the rights of %s, the owner of this directory: no account "
    "has that number: give the directory to an account (chown) and run "
    "again";
// Formatted with "cannot be read" or "is " and the setting.
inline constexpr char kHardlinksUnsafe[] =
    "Can't run as root here: other accounts may write this directory, and "
    "this system lets an account link files it neither owns nor may write "
    "(fs.protected_hardlinks %s): set fs.protected_hardlinks=1, or run as "
    "the account that is to own the data, in a directory no other account "
    "may write";
inline constexpr char kBusy[] =
    "Another upgrade is running in this " ZEM_DIRECTORY;
// Formatted with why the directory, then why USERS.ZEM, gives no lock.
inline constexpr char kCantLock[] =
    "Can't lock this " ZEM_DIRECTORY
    " against another upgrade: the " ZEM_DIRECTORY " %s, and " ZEM_USERS " %s";
inline constexpr char kUpgraded[] =
    ZEM_USERS " is already a ZEM v1.81wb user file";
// Formatted with the layout's name, the evidence's letter and words, and
// the program to run.
inline constexpr char kOtherLayout[] =
    ZEM_USERS " is a ZEM v%s user file (%c: %s): run %s";
// Formatted with why the evidence does not decide, then the users among
// the first records read as 1.0x and as 1.80wb records.
inline constexpr char kUndecided[] =
    "The layout of " ZEM_USERS
    " cannot be told (%s): its first records "
    "read as users in %ld of %ld as ZEM v1.0x records and in %ld of %ld as "
    "ZEM v1.80wb records; look with zemdump --layout, then run OLDTOCUR "
    "--layout=1.0x or PRVTOCUR --layout=1.80wb";

// The user stage's.
inline constexpr char kCantOpenUsers[] = "Can't open " ZEM_USERS;
inline constexpr char kCantReadUsers[] = "Can't read " ZEM_USERS;
inline constexpr char kCantReadUsersOld[] = "Can't read " ZEM_USERS_OLD;
inline constexpr char kCantOpenUsersNew[] = "Can't open " ZEM_USERS_NEW;
inline constexpr char kCantWriteUsersNew[] = "Can't write " ZEM_USERS_NEW;
// Formatted with the most users a file may hold.
inline constexpr char kTooManyUsers[] = ZEM_USERS " holds more than %ld users";
inline constexpr char kOldUsersStart[] =
    "Converting old style " ZEM_USERS ":  ";
inline constexpr char kPreviousUsersStart[] = "\nConverting " ZEM_USERS ": ";
inline constexpr char kUsersSummary[] = " Users Converted.\n\n";

// The catalogue stage's.
inline constexpr char kQuestion[] =
    "\n" ZEM_ACTIONS " exists!  Overwrite (y/N)? ";
inline constexpr char kBuilding[] = "\nBuilding " ZEM_ACTIONS "...\n";
inline constexpr char kActionStart[] =
    "\nConverting old style " ZEM_ACTION "  :  ";
inline constexpr char kTalkTypeStart[] =
    "Converting old style " ZEM_TALKTYPE ":  ";
inline constexpr char kActionSummary[] = " Actions converted.\n";
inline constexpr char kTalkTypeSummary[] = " TalkTypes converted.\n";
inline constexpr char kCantOpenActions[] = "Can't open " ZEM_ACTIONS;
inline constexpr char kCantWriteActions[] = "Can't write " ZEM_ACTIONS;
inline constexpr char kCantOpenAction[] = "Can't open " ZEM_ACTION;
inline constexpr char kCantOpenTalkType[] = "Can't open " ZEM_TALKTYPE;
inline constexpr char kCantReadAction[] = "Can't read " ZEM_ACTION;
inline constexpr char kCantReadTalkType[] = "Can't read " ZEM_TALKTYPE;
// Formatted with the number of entries.
inline constexpr char kCatalogueDone[] =
    "\nDone!  %li entries written to " ZEM_ACTIONS ".\n\n";

// The swap's.
inline constexpr char kKilling[] = "Killing older " ZEM_USERS_OLD "...\n";
inline constexpr char kRenamingUsers[] =
    "Renaming " ZEM_USERS " to " ZEM_USERS_OLD "...";
inline constexpr char kRenamingNew[] =
    "\nRenaming " ZEM_USERS_NEW " to " ZEM_USERS "...";
inline constexpr char kCantDo[] = "Can't do!";
inline constexpr char kAllDone[] = "\n\nAll Done!  Enjoy ZEM v1.81wb!\n\n";
// Formatted with the system's words for why a write of the console
// failed.
inline constexpr char kConsoleFailed[] = "standard output: %s\n";
// What the plan and verify say of a file that aside_name made (after its
// name).
inline constexpr char kAsideLeft[] =
    " is an older backup that a run was deleting: keep it until "
    "\"zemdump --verify\" says verified, then delete it";
// Standard error's reasons, each after "NAME: ": of the name an older
// backup stays under.
inline constexpr char kLeftAside[] =
    "the older " ZEM_USERS_OLD
    ", kept under this name, for a new " ZEM_USERS_OLD
    " took its name meanwhile";
// Where a name of the swap leads once the swap has moved a file that was
// not what the check before had found.
inline constexpr char kTheFileConverted[] = "the file this run converted";
inline constexpr char kTheFileWritten[] = "the file this run wrote";
inline constexpr char kAnotherFile[] = "another file, not this run's";
inline constexpr char kNoFile[] = "no file";
// Formatted with the system's words for why the directory was not synced
// (after "USERS.ZEM: ").
inline constexpr char kUnsynced[] =
    "in place, but the " ZEM_DIRECTORY
    " could not be synced (%s): keep " ZEM_USERS_OLD
    " until \"zemdump --verify\" passes after a restart";

// The run's own reasons for a failure, where the system saw no error:
// standard error's "NAME: reason" gives one of these as the reason.
inline constexpr char kWhyDirectory[] = "it is a " ZEM_DIRECTORY;
inline constexpr char kWhySpecial[] =
    "it is not a plain file but a FIFO, a device or a socket";
inline constexpr char kWhyKernelFile[] =
    "it is a file that the system makes as it is read, not one of data";
inline constexpr char kWhySecondLink[] = "it has a second hard link";
inline constexpr char kWhySymlink[] = "it is a symbolic link";
inline constexpr char kWhyDangling[] =
    "it is a symbolic link that leads to no file";
inline constexpr char kWhyLinkRefused[] =
    "it is a symbolic link, which a run as root in a " ZEM_DIRECTORY
    " that another account may write does not follow";
inline constexpr char kWhyReadOnly[] = "it is read-only";
inline constexpr char kWhyAnotherAccount[] =
    "it is another account's file, and the " ZEM_DIRECTORY
    " forbids putting a new one in its place";
// Why the rights of the directory's owner could not be taken on.
inline constexpr char kWhyOwnerChanged[] =
    "the " ZEM_DIRECTORY " changed owner since it was looked at";
inline constexpr char kWhyNoAccount[] = "no account has that number";
inline constexpr char kWhyRootKept[] =
    "root's rights could still be taken back after the change";
inline constexpr char kWhyOutput[] = "it leads to a file that this run writes";
inline constexpr char kWhyInput[] =
    "it is a file that this run reads, under another name";
inline constexpr char kWhyShorter[] =
    "it grew shorter while it was read: another program changed it";
inline constexpr char kWhyTaken[] = "it is there already";
inline constexpr char kWhyInTheWay[] =
    "it is in the way of the new " ZEM_ACTIONS
    ", which is written under this name first: a run cut short left it, "
    "or it is the operator's; move it away";
inline constexpr char kWhyUsersMoved[] =
    "not renamed, for the names no longer lead to the files this run "
    "converted and wrote";
inline constexpr char kWhyOldIsUsers[] =
    "not renamed, for " ZEM_USERS_OLD
    " is a file this run converted or wrote, under another name";
inline constexpr char kWhyOldAside[] =
    "not renamed, for the older " ZEM_USERS_OLD
    " could not be put back (see above)";
// Formatted with why the directory could not be synced.
inline constexpr char kWhyNotSynced[] =
    "in place, but the " ZEM_DIRECTORY " could not be synced: %s";
// Formatted with the name a rename would give, and why it failed.
inline constexpr char kWhyNotRenamed[] = "cannot be renamed to %s: %s";
// Formatted with the name a rename would give, why that name's file could
// not be deleted, and why the rename failed.
inline constexpr char kWhyNotDeleted[] =
    "cannot be renamed to %s, which could not be deleted (%s): %s";

}  // namespace msg
