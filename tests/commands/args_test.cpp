#include "commands/args.h"

#include <gtest/gtest.h>

namespace tide {
namespace {

using nlohmann::json;

Call call_with(const char* payload) { return Call{"set_meeting", json::parse(payload), false, {}}; }

// Each row: payload, reader (by name), expected value as JSON ("" = none) or expected error.
struct Row {
  const char* payload;
  const char* reader;
  const char* want;   // the value read, as JSON text
  const char* error;  // or the rejection text
};

std::string read(const Row& r) {
  Call c = call_with(r.payload);
  auto show = [](const auto& res) -> std::string {
    if (!res) return "ERR:" + res.error();
    using V = std::decay_t<decltype(*res)>;
    if constexpr (std::is_same_v<V, std::vector<CareTypeArg>>) {
      json a = json::array();
      for (auto t : *res) a.push_back(std::string(care_type_arg_name(t)));
      return a.dump();
    } else if constexpr (std::is_same_v<V, CareTypeArg>) {
      return json(std::string(care_type_arg_name(*res))).dump();
    } else if constexpr (requires { res->has_value(); } && !std::is_same_v<V, json>) {
      return res->has_value() ? json(**res).dump() : "none";
    } else {
      return json(*res).dump();
    }
  };
  std::string k = "k";
  std::string n = r.reader;
  if (n == "text") return show(arg_read_text(c, k));
  if (n == "otext") return show(arg_read_optional_text(c, k));
  if (n == "bool") return show(arg_read_bool(c, k));
  if (n == "obool") return show(arg_read_optional_bool(c, k));
  if (n == "u32") return show(arg_read_u32(c, k));
  if (n == "ou32") return show(arg_read_optional_u32(c, k));
  if (n == "i64") return show(arg_read_i64(c, k));
  if (n == "oi64") return show(arg_read_optional_i64(c, k));
  if (n == "f64") return show(arg_read_f64(c, k));
  if (n == "types") return show(arg_read_care_types(c, k));
  if (n == "type") return show(arg_read_care_type(c, k));
  if (n == "json") return show(arg_read_json(c, k));
  if (n == "ojson") return show(arg_read_optional_json(c, k));
  return "bad reader";
}

TEST(ArgReaders, Table) {
  const Row rows[] = {
      {R"({"k":"hi"})", "text", R"("hi")", nullptr},
      {R"({})", "text", nullptr, "command set_meeting missing required key k"},
      {R"({"k":null})", "text", nullptr,
       "invalid args `k` for command `set_meeting`: invalid type: null, expected a string"},
      {R"({"k":null})", "otext", "none", nullptr},
      {R"({})", "otext", "none", nullptr},
      {R"({"k":5})", "otext", nullptr,
       "invalid args `k` for command `set_meeting`: invalid type: integer `5`, expected a string"},
      {R"({"k":true,"x":1})", "bool", "true", nullptr},
      {R"({"k":"true"})", "bool", nullptr,
       "invalid args `k` for command `set_meeting`: invalid type: string \"true\", expected a boolean"},
      {R"({"k":null})", "bool", nullptr,
       "invalid args `k` for command `set_meeting`: invalid type: null, expected a boolean"},
      {R"({"K":true})", "obool", "none", nullptr},
      {R"({"k":60})", "u32", "60", nullptr},
      {R"({"k":4294967295})", "u32", "4294967295", nullptr},
      {R"({"k":4294967296})", "u32", nullptr,
       "invalid args `k` for command `set_meeting`: invalid value: integer `4294967296`, expected u32"},
      {R"({"k":-1})", "u32", nullptr,
       "invalid args `k` for command `set_meeting`: invalid value: integer `-1`, expected u32"},
      {R"({"k":60.5})", "ou32", nullptr,
       "invalid args `k` for command `set_meeting`: invalid type: floating point `60.5`, expected u32"},
      {R"({"k":1.0})", "ou32", nullptr,
       "invalid args `k` for command `set_meeting`: invalid type: floating point `1`, expected u32"},
      {R"({"k":1e3})", "u32", nullptr,
       "invalid args `k` for command `set_meeting`: invalid type: floating point `1000`, expected u32"},
      {R"({"k":"30"})", "ou32", nullptr,
       "invalid args `k` for command `set_meeting`: invalid type: string \"30\", expected u32"},
      {R"({"k":null})", "ou32", "none", nullptr},
      {R"({"k":-9223372036854775808})", "i64", "-9223372036854775808", nullptr},
      {R"({"k":9223372036854775808})", "i64", nullptr,
       "invalid args `k` for command `set_meeting`: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"k":1700000000000})", "oi64", "1700000000000", nullptr},
      {R"({"k":3})", "f64", "3.0", nullptr},
      {R"({"k":-12.5})", "f64", "-12.5", nullptr},
      {R"({"k":"1"})", "f64", nullptr,
       "invalid args `k` for command `set_meeting`: invalid type: string \"1\", expected f64"},
      {R"({"k":["water",{"eyes":null},"water"]})", "types", R"(["water","eyes","water"])", nullptr},
      {R"({"k":[]})", "types", "[]", nullptr},
      {R"({"k":["Water"]})", "types", nullptr,
       "invalid args `k` for command `set_meeting`: unknown variant `Water`, expected one of `water`, `eyes`, "
       "`movement`"},
      {R"({"k":[{"eyes":1}]})", "types", nullptr,
       "invalid args `k` for command `set_meeting`: invalid type: integer `1`, expected unit variant"},
      {R"({"k":[{"eyes":null,"water":null}]})", "types", nullptr,
       "invalid args `k` for command `set_meeting`: invalid type: map, expected a care type"},
      {R"({"k":"water"})", "types", nullptr,
       "invalid args `k` for command `set_meeting`: invalid type: string \"water\", expected a sequence"},
      {R"({"k":{"movement":null}})", "type", R"("movement")", nullptr},
      {R"({"k":3})", "type", nullptr,
       "invalid args `k` for command `set_meeting`: invalid type: integer `3`, expected a care type"},
      {R"({"k":null})", "json", "null", nullptr},
      {R"({})", "json", nullptr, "command set_meeting missing required key k"},
      {R"({"k":{"a":[1]}})", "ojson", R"({"a":[1]})", nullptr},
      {R"({"k":null})", "ojson", "none", nullptr},
      {R"([1,2])", "ojson", "none", nullptr},
      {R"([1,2])", "u32", nullptr, "command set_meeting missing required key k"},
  };
  for (const auto& r : rows) {
    std::string want = r.error ? std::string("ERR:") + r.error : r.want;
    EXPECT_EQ(read(r), want) << r.reader << " " << r.payload;
  }
}

TEST(ArgReaders, BytesBodyIsRefusedForEveryKey) {
  Call c{"receipt_save_image", json(), true, {}};
  EXPECT_EQ(arg_read_text(c, "pngBase64").error(),
            "command receipt_save_image expected a value for key pngBase64 but the IPC call used a bytes payload");
  EXPECT_EQ(arg_read_optional_text(c, "filename").error(),
            "command receipt_save_image expected a value for key filename but the IPC call used a bytes payload");
}

// Two keys of one type, declared against their members' order: each value
// still lands in the member its key names; the table's order is only the
// order the keys are checked in.
struct SpanArgs {
  int64_t start = 0;
  int64_t end = 0;
  static constexpr auto fields = field_list(arg("end", &SpanArgs::end), arg("start", &SpanArgs::start));
};

TEST(ArgTables, ReadByKeyWhateverTheirOrder) {
  auto s = read_request<SpanArgs>(Call{"span", json{{"start", 1}, {"end", 2}}, false, {}});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->start, 1);
  EXPECT_EQ(s->end, 2);
  EXPECT_EQ(read_request<SpanArgs>(Call{"span", json::object(), false, {}}).error(),
            "command span missing required key end");
}

// A table must name every member once, under its own key.
struct Unread {
  std::string a;
  std::string b;
  static constexpr auto fields = field_list(arg("a", &Unread::a));
};
struct ReadTwice {
  std::string a;
  std::string b;
  static constexpr auto fields = field_list(arg("a", &ReadTwice::a), arg("b", &ReadTwice::a));
};
struct SameKey {
  std::string a;
  std::string b;
  static constexpr auto fields = field_list(arg("a", &SameKey::a), arg("a", &SameKey::b));
};
static_assert(arg_table_sound<SpanArgs>() && arg_table_sound<NoArgs>());
static_assert(!arg_table_sound<Unread>() && !arg_table_sound<ReadTwice>() && !arg_table_sound<SameKey>());

}  // namespace
}  // namespace tide
