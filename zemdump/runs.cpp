#include "runs.h"

#include <cstdio>

#include "names.h"
#include "oldtocur.h"
#include "prvtocur.h"
#include "text.h"

namespace {

struct Program {
  const char* name;
  int (*run)();
};

const Program kPrograms[] = {
    {"oldtocur", oldtocur_program},
    {"prvtocur", prvtocur_program},
};

Run run_once(const Program& p, int answer, bool* asked) {
  static const char* const kNames[] = {
      names::kAction, names::kTalkType, names::kActions,  names::kActionsNew,
      names::kUsers,  names::kUsersNew, names::kUsersOld, nullptr,
  };
  Run r{p.name, answer, 0, {}, {}};
  os::begin_view(kNames, answer);
  r.status = p.run();
  os::end_view(&r.console, &r.files, asked);
  return r;
}

// The bytes as the characters of the same codes, U+0000 to U+00FF.
std::string json_bytes(const std::string& bytes) {
  std::string s = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      s += static_cast<char>(c);
    } else if (c >= 0xa0) {
      s += static_cast<char>(0xc0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      s += u;
    }
  }
  return s + "\"";
}

std::string json_or_null(const char* s) {
  return s == nullptr ? "null" : "\"" + std::string(s) + "\"";
}

}  // namespace

std::vector<Run> plan_runs() {
  std::vector<Run> runs;
  for (const Program& p : kPrograms) {
    bool asked = false;
    runs.push_back(run_once(p, 'y', &asked));
    if (!asked) {
      runs.back().answer = -1;
      continue;
    }
    runs.push_back(run_once(p, 'n', &asked));
  }
  return runs;
}

std::string runs_json(const std::vector<Run>& runs) {
  std::string s = "[";
  for (std::size_t i = 0; i < runs.size(); i++) {
    const Run& r = runs[i];
    s += std::string(i ? "," : "") + "{\"program\":\"" + r.program +
         "\",\"answer\":" +
         (r.answer < 0
              ? std::string("null")
              : "\"" + std::string(1, static_cast<char>(r.answer)) + "\"") +
         ",\"status\":" + std::to_string(r.status) +
         ",\"console\":" + json_bytes(r.console) + ",\"files\":{";
    for (std::size_t j = 0; j < r.files.size(); j++) {
      const os::ViewFile& f = r.files[j];
      s += std::string(j ? "," : "") + "\"" + f.name + "\":{\"bytes\":" +
           (f.regular ? std::to_string(f.bytes) : std::string("null")) +
           ",\"was\":" + json_or_null(f.was) + "}";
    }
    s += "}}";
  }
  return s + "]";
}
