// The JSON documents of zemdump, compared field by field: a key that a
// document gains since edits no case.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "harness.h"

// Each field of the JSON document expected as got has it; got is written
// compactly, every key once, in an order a reader keeps, on one line.
inline void expect_fields(const std::string& got, const std::string& expected,
                          const char* what) {
  const nlohmann::json g = nlohmann::json::parse(got, nullptr, false);
  const nlohmann::json e = nlohmann::json::parse(expected);
  ASSERT_TRUE(g.is_object()) << what << "\n" << got;
  for (const auto& [key, value] : e.items()) {
    ASSERT_TRUE(g.contains(key)) << what << ": " << key;
    EXPECT_EQ(g.at(key), value) << what << ": " << key;
  }
  EXPECT_EQ(console(nlohmann::ordered_json::parse(got).dump() + "\n"), got)
      << what;
}
