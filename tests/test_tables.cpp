// The tables that describe the upgraders, the plan's states and verify's
// verdicts, held against what the pages tell the operator of them: a row
// added or changed in one and not the other fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "names.h"
#include "plan.h"
#include "upgraders.h"
#include "verify.h"

namespace {

std::string page(const std::string& name) {
  std::ifstream in(host_path(ZEM_SOURCE_DIR "/man/" + name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// Runs of white space as one blank, as a reader of the page takes them.
std::string words(const std::string& s) {
  return std::regex_replace(s, std::regex(R"(\s+)"), " ");
}

struct Columns {
  std::string plan, verify;
};

// The rows of zemdump(1)'s table of the statuses of --plan and --verify.
std::map<int, Columns> status_table() {
  const std::string p = page("zemdump.1");
  const std::size_t from = p.find("Status\t\\-\\-plan\t\\-\\-verify\n");
  const std::size_t to = p.find("\n.TE\n", from);
  EXPECT_NE(from, std::string::npos);
  EXPECT_NE(to, std::string::npos);
  const std::string table = p.substr(from, to - from);
  static const std::regex row(
      R"((\d)\tT\{\n([\s\S]*?)\nT\}\tT\{\n([\s\S]*?)\nT\})");
  std::map<int, Columns> rows;
  for (std::sregex_iterator i(table.begin(), table.end(), row), end; i != end;
       ++i)
    rows[std::stoi((*i)[1])] = {words((*i)[2]), words((*i)[3])};
  return rows;
}

bool has(const std::string& text, const std::string& word) {
  return text.find(word) != std::string::npos;
}

// Each verdict in the --verify column of rows, at its status and at the
// status it gives where the catalogue is to be mended.
void expect_each_verdict_at_its_status(const std::map<int, Columns>& rows) {
  for (const VerdictRow& v : kVerdicts) {
    if (v.name == nullptr)
      continue;
    for (int status : {v.status, v.mending}) {
      ASSERT_TRUE(rows.count(status)) << v.name;
      EXPECT_TRUE(has(rows.at(status).verify, v.name))
          << v.name << " under " << status;
    }
  }
}

// Each plan state of a fixed status in the --plan column of rows, and a
// row for each status the findings rank.
void expect_each_state_at_its_status(const std::map<int, Columns>& rows) {
  for (const RankRow& r : kRanks)
    EXPECT_TRUE(rows.count(r.status)) << r.status;
  for (const StateRow& s : kStates) {
    if (s.status == kByRank)
      continue;
    ASSERT_TRUE(rows.count(s.status)) << s.name;
    EXPECT_TRUE(has(rows.at(s.status).plan, s.name))
        << s.name << " under " << s.status;
  }
}

TEST(Tables, EachVerdictStandsInThePageAtItsStatus) {
  expect_each_verdict_at_its_status(status_table());
}

// The catalogue's states as the page lists the values of catalogue_state,
// and each one that is to be mended at the status it gives verified users.
TEST(Tables, EachCatalogueStateStandsInThePage) {
  std::string listed;
  for (const CatalogueRow& c : kCatalogueStates)
    if (c.name != nullptr)
      listed.append("\"").append(c.name).append("\", ");
  EXPECT_TRUE(has(words(page("zemdump.1")),
                  ".B catalogue_state (" + listed + "or null)"))
      << listed;
  const std::map<int, Columns> rows = status_table();
  const int mending = row_of(Verdict::verified).mending;
  ASSERT_TRUE(rows.count(mending));
  for (const CatalogueRow& c : kCatalogueStates)
    EXPECT_TRUE(!c.mending || has(rows.at(mending).verify, c.name)) << c.name;
}

TEST(Tables, EachPlanStateStandsInThePageAtItsStatus) {
  const std::map<int, Columns> rows = status_table();
  expect_each_state_at_its_status(rows);
  // A blocked plan whose run ends before it reads swaps nothing in.
  const int not_swapped = kRanks[std::size(kRanks) - 1].status;
  EXPECT_TRUE(has(rows.at(not_swapped).plan, "blocked"));
}

// The rows of zemdump --help's table of the statuses of --plan and
// --verify: the status at the head of a row, the columns carried on over
// the lines after it.
std::map<int, Columns> help_table() {
  Outcome h = run_program(ZEMDUMP_EXE, ".", {.args = {"--help"}});
  EXPECT_EQ(h.status, 0);
  std::map<int, Columns> rows;
  std::istringstream in(h.out);
  const std::string head = "     --plan";
  std::string line;
  while (std::getline(in, line) && line.rfind(head, 0) != 0) {
  }
  const std::size_t second = line.find("--verify");
  EXPECT_NE(second, std::string::npos) << h.out;
  int status = -1;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.size() > 2 && line[2] >= '0' && line[2] <= '9')
      status = line[2] - '0';
    Columns& c = rows[status];
    c.plan = words(c.plan + " " + line.substr(5, second - 5));
    if (line.size() > second)
      c.verify = words(c.verify + " " + line.substr(second));
  }
  return rows;
}

// The help's table holds each plan state and each verdict at its status,
// as the page's does.
TEST(Tables, EachStateAndVerdictStandsInTheHelpAtItsStatus) {
  const std::map<int, Columns> rows = help_table();
  expect_each_state_at_its_status(rows);
  expect_each_verdict_at_its_status(rows);
}

// Each upgrader as its help, its banner and its page name it.
TEST(Tables, EachUpgraderIsNamedAlikeInItsHelpTitleAndPage) {
  for (const Upgrader* u : kUpgraders) {
    EXPECT_EQ(std::string(u->usage).rfind(
                  std::string("Usage: ") + u->name + " [" + u->word + "]\n", 0),
              0u)
        << u->name;
    EXPECT_EQ(std::string(u->title).rfind(std::string(u->shown) + " - ", 0), 0u)
        << u->name;
    EXPECT_TRUE(has(page(std::string(u->name) + ".1"),
                    std::string(".TH ") + u->shown + " 1 "))
        << u->name;
    EXPECT_EQ(upgrader_for(*u->reads), u);
    EXPECT_EQ(upgrader_named(u->name), u);
  }
}

// The string literals of a C++ source, each as written between its quotes,
// comments aside.
std::vector<std::string> literals(const std::string& source) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < source.size(); i++) {
    if (source.compare(i, 2, "//") == 0) {
      i = source.find('\n', i);
      if (i == std::string::npos)
        break;
    } else if (source[i] == '\'') {
      i += source[i + 1] == '\\' ? 3 : 2;
    } else if (source[i] == '"') {
      std::string text;
      for (i++; i < source.size() && source[i] != '"'; i++) {
        if (source[i] == '\\')
          text += source[i++];
        text += source[i];
      }
      found.push_back(text);
    }
  }
  return found;
}

// The ways a message is copied: whole, without the line feeds that frame
// it, and, of a format, the words before its first argument.
void add_copies(std::vector<std::string>& facts, const std::string& m) {
  facts.push_back(m);
  const std::size_t from = m.find_first_not_of('\n');
  const std::size_t to = m.find_last_not_of('\n');
  if (from != std::string::npos)
    facts.push_back(m.substr(from, to - from + 1));
  const std::size_t arg = m.find('%');
  if (arg != std::string::npos && from != std::string::npos && arg > from &&
      m.compare(from, arg - from, std::string(arg - from, ' ')) != 0)
    facts.push_back(m.substr(from, arg - from));
}

// zemdump and the recognition take every program's name from the table
// and every fixed name and message from their home, never as a copy.
TEST(Tables, NoCopyOfAProgramsNameAFixedNameOrAMessageInZemdump) {
  std::vector<std::string> facts(std::begin(names::kFixed),
                                 std::end(names::kFixed));
  for (const Upgrader* u : kUpgraders) {
    facts.push_back(u->name);
    facts.push_back(u->shown);
    add_copies(facts, u->title);
    add_copies(facts, u->usage);
  }
  for (const char* m : {
           msg::kCantTakeRights,    msg::kNoSuchAccount,
           msg::kHardlinksUnsafe,   msg::kBusy,
           msg::kCantLock,          msg::kUpgraded,
           msg::kOtherLayout,       msg::kUndecided,
           msg::kCantOpenUsers,     msg::kCantReadUsers,
           msg::kCantReadUsersOld,  msg::kCantOpenUsersNew,
           msg::kCantWriteUsersNew, msg::kTooManyUsers,
           msg::kOldUsersStart,     msg::kPreviousUsersStart,
           msg::kUsersSummary,      msg::kQuestion,
           msg::kBuilding,          msg::kActionStart,
           msg::kTalkTypeStart,     msg::kActionSummary,
           msg::kTalkTypeSummary,   msg::kCantOpenActions,
           msg::kCantWriteActions,  msg::kCantOpenAction,
           msg::kCantOpenTalkType,  msg::kCantReadAction,
           msg::kCantReadTalkType,  msg::kCatalogueDone,
           msg::kKilling,           msg::kRenamingUsers,
           msg::kRenamingNew,       msg::kCantDo,
           msg::kAllDone,           msg::kAsideLeft,
           msg::kLeftAside,         msg::kUnsynced,
           msg::kWhyDirectory,      msg::kWhySpecial,
           msg::kWhyKernelFile,     msg::kWhySecondLink,
           msg::kWhySymlink,        msg::kWhyDangling,
           msg::kWhyLinkRefused,    msg::kWhyReadOnly,
           msg::kWhyAnotherAccount, msg::kWhyOutput,
           msg::kWhyInput,          msg::kWhyShorter,
           msg::kWhyTaken,          msg::kWhyInTheWay,
           msg::kWhyUsersMoved,     msg::kWhyOldIsUsers,
           msg::kWhyOldAside,       msg::kWhyNotSynced,
           msg::kWhyNotRenamed,     msg::kWhyNotDeleted,
       })
    add_copies(facts, m);
  // Every source of zemdump, as it is now: a file added there is read too.
  std::vector<std::string> files = {"common/recognition.cpp",
                                    "common/recognition.h"};
  for (const auto& e : std::filesystem::directory_iterator(
           host_path(ZEM_SOURCE_DIR "/zemdump")))
    if (e.path().extension() == ".cpp" || e.path().extension() == ".h")
      files.push_back("zemdump/" + e.path().filename().string());
  ASSERT_GT(files.size(), 10u);
  for (const std::string& file : files) {
    std::ifstream in(host_path(std::string(ZEM_SOURCE_DIR "/") + file),
                     std::ios::binary);
    ASSERT_TRUE(in) << file;
    const std::string source((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    for (const std::string& l : literals(source))
      for (const std::string& f : facts)
        EXPECT_NE(l, f) << file;
  }
}

}  // namespace
