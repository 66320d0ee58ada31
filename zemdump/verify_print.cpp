// zemdump --verify's printing: the verification as lines, and as one JSON
// object.
#include <string>
#include <vector>

#include "text.h"
#include "verify.h"
#include "wrap.h"

namespace {

// The items of a list of the details that the text shows unless --all.
constexpr long kListShown = 20;

// The details, each list of items (the lines indented under a heading)
// cut to its first kListShown unless all.
std::string details_text(const std::vector<std::string>& details, bool all) {
  std::string s;
  long run = 0;  // items of the list at hand
  // Runs at each unindented detail and once after the loop. run also counts the items held back,
  // so a list of 23 ends with "... and 3 more"; setting run to 0 gives the next list its own 20.
  auto end_list = [&]() {
    if (run > kListShown && !all)
      s += wrapped("  ... and " + grouped(run - kListShown) +
                   " more: zemdump --verify --all");
    run = 0;
  };
  for (const auto& d : details) {
    // rfind from position 0 tests the start alone: two leading spaces make an item, anything else
    // ends the list before it and is printed whatever the limit.
    if (d.rfind("  ", 0) != 0) {
      end_list();
      s += wrapped(d);
    } else if (++run <= kListShown || all) {
      s += wrapped(d);
    }
  }
  // The last list has no heading after it to end it; with no details run is 0 and nothing is
  // added.
  end_list();
  return s;
}

}  // namespace

std::string verify_text(const Verification& v, bool all) {
  // The end says what decides too, where the proof is longer than a
  // screen.
  const std::string last =
      std::string("State: ") +
      (v.verdict != Verdict::none ? row_of(v.verdict).name : "cannot verify") +
      (row_of(v.catalogue_state).name != nullptr
           ? std::string("; catalogue ") + row_of(v.catalogue_state).name
           : std::string()) +
      "; status " + std::to_string(v.status);
  // Without a verdict the first problem stands for the whole report, and the catalogue's line, the
  // next steps and the details are left out. The test for empty must come before front(), which
  // needs an element.
  if (v.verdict == Verdict::none)
    return wrapped("Cannot verify: " +
                   (v.problems.empty() ? std::string("a file cannot be read")
                                       : v.problems.front())) +
           wrapped(last);
  std::string s = wrapped(v.users_line);
  // wrapped() turns an empty string into a blank line, hence the test.
  if (!v.catalogue_line.empty())
    s += wrapped(v.catalogue_line);
  for (const auto& p : v.problems)
    s += wrapped("Problem: " + p);
  for (const auto& n : v.next)
    s += wrapped("Next: " + n);
  return s + details_text(v.details, all) + wrapped(last);
}

std::string verify_json(const Verification& v) {
  // Joins items as they are, without quoting, so each must already be JSON: 3 and 7 give [3,7], no
  // items give [].
  auto list = [](const std::vector<std::string>& items) {
    std::string s = "[";
    for (std::size_t i = 0; i < items.size(); i++)
      s += (i ? "," : "") + items[i];
    return s + "]";
  };
  std::vector<std::string> dropped, differences, problems;
  for (long d : v.dropped)
    dropped.push_back(std::to_string(d));
  for (const auto& d : v.differences)
    differences.push_back("{\"record\":" + std::to_string(d.record) +
                          ",\"field\":" + json_name(d.field) +
                          ",\"offset\":" + std::to_string(d.offset) + "}");
  for (const auto& p : v.problems)
    problems.push_back(json_name(p));
  // A null name becomes the bare word null, which a reader can tell from a string.
  auto or_null = [](const char* s) {
    return s == nullptr ? std::string("null") : json_name(s);
  };
  // Taken from the status, not the verdict: catalogue_verdict can replace v.status while the
  // verdict stays as it was.
  const bool verified = v.status == 0 || v.status == 4;
  // A zero evidence, an empty stamp_date and a code page of 0 are written as null, so the keys are
  // the same in every object.
  return std::string("{\"verified\":") + (verified ? "true" : "false") +
         ",\"verdict\":" + or_null(row_of(v.verdict).name) +
         ",\"target\":" + json_name(v.target) +
         ",\"source\":" + json_name(v.source) +
         ",\"interrupted\":" + (v.interrupted ? "true" : "false") +
         ",\"layout_old\":" + or_null(v.layout_old) + ",\"evidence\":" +
         (v.evidence != 0 ? json_name(std::string(1, v.evidence))
                          : std::string("null")) +
         ",\"users_old\":" + std::to_string(v.users_old) +
         ",\"users_new\":" + std::to_string(v.users_new) +
         ",\"dropped\":" + list(dropped) + ",\"cut\":" + std::to_string(v.cut) +
         ",\"piece\":" + std::to_string(v.piece) + ",\"stamp_date\":" +
         (v.stamp_date.empty() ? std::string("null")
                               : json_name(v.stamp_date)) +
         ",\"differences\":" + list(differences) +
         ",\"catalogue\":" + json_name(v.catalogue) +
         ",\"catalogue_state\":" + or_null(row_of(v.catalogue_state).name) +
         ",\"problems\":" + list(problems) + ",\"codepage\":" +
         (codepage() != 0 ? std::to_string(codepage()) : "null") + "}\n";
}
