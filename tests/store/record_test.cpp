// The record engine against a small record that uses every kind of field.
#include <gtest/gtest.h>

#include <cmath>

#include "store/record.h"

namespace tide {

enum class Tint { water, eyes, movement };
template <>
struct EnumInfo<Tint> {
  static constexpr std::array<std::string_view, 3> names{"water", "eyes", "movement"};
};

struct Probe {
  std::string id;
  std::uint32_t count = 0;
  std::optional<std::int64_t> at;
  std::vector<Tint> kinds;
  float ratio = 0;
  std::map<Tint, std::uint8_t> per;
  usize step = 0;
  bool operator==(const Probe&) const = default;
};

template <>
struct RecordInfo<Probe> {
  static constexpr std::string_view name = "Probe";
  static constexpr auto fields = field_list(
      required_field("id", &Probe::id), optional_field("at", &Probe::at), defaulted_field("count", &Probe::count),
      defaulted_field("kinds", &Probe::kinds), defaulted_field("ratio", &Probe::ratio),
      defaulted_field("per", &Probe::per), defaulted_field("step", &Probe::step));
  static Probe make_default() {
    Probe p;
    p.count = 5;
    return p;
  }
};

struct Holder {
  std::vector<Probe> probes;
  std::map<std::string, double> named;
  std::optional<Probe> maybe;
  bool operator==(const Holder&) const = default;
};

template <>
struct RecordInfo<Holder> {
  static constexpr std::string_view name = "Holder";
  static constexpr auto fields =
      field_list(defaulted_field("probes", &Holder::probes), defaulted_field("named", &Holder::named),
                 optional_field("maybe", &Holder::maybe));
};

namespace {

std::string text_outcome(std::string_view text) {
  auto r = read_text<Probe>(text);
  return r ? "ok" : r.error().message;
}

std::string value_outcome(std::string_view text) {
  auto v = parse_json_text(text);
  if (!v) return "parse: " + v.error().message;
  auto r = read_value<Probe>(*v);
  return r ? "ok" : r.error().message;
}

struct Case {
  const char* input;
  const char* text;   // outcome of the text reader
  const char* value;  // outcome of the value reader
};

TEST(RecordReaders, TableOfCases) {
  const Case cases[] = {
      // object form, defaults, optional
      {R"({"id":"a"})", "ok", "ok"},
      {R"({"step":0,"ratio":0.5,"per":{},"kinds":[],"count":1,"at":null,"id":"a"})", "ok", "ok"},
      {R"({"id":"a","other":{"deep":[1,2,{"x":null}]}})", "ok", "ok"},
      {R"({"count":1})", "missing field `id` at line 1 column 11", "missing field `id`"},
      // a repeated declared key: only the text reader sees it
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14", "ok"},
      {"{\"id\":\"a\",\n  \"count\": 1,\n  \"count\": 2}", "duplicate field `count` at line 3 column 9", "ok"},
      // repeated undeclared keys are fine for both
      {R"({"id":"a","x":1,"x":2})", "ok", "ok"},
      // integers
      {R"({"id":"a","count":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 28",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"a","count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 20",
       "invalid value: integer `-1`, expected u32"},
      {R"({"id":"a","count":5.0})", "invalid type: floating point `5.0`, expected u32 at line 1 column 21",
       "invalid type: floating point `5.0`, expected u32"},
      {R"({"id":"a","count":1e3})", "invalid type: floating point `1000.0`, expected u32 at line 1 column 21",
       "invalid type: floating point `1000.0`, expected u32"},
      {R"({"id":"a","count":"7"})", "invalid type: string \"7\", expected u32 at line 1 column 21",
       "invalid type: string \"7\", expected u32"},
      {R"({"id":"a","step":true})", "invalid type: boolean `true`, expected usize at line 1 column 21",
       "invalid type: boolean `true`, expected usize"},
      {R"({"id":"a","at":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 34",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":"a","at":-9223372036854775808})", "ok", "ok"},
      // floats
      {R"({"id":"a","ratio":3})", "ok", "ok"},
      {R"({"id":"a","ratio":1e39})", "invalid value: floating point `1e39`, expected f32 at line 1 column 22",
       "invalid value: floating point `1e39`, expected f32"},
      {R"({"id":"a","ratio":null})", "invalid type: null, expected f32 at line 1 column 22",
       "invalid type: null, expected f32"},
      // a defaulted list given null
      {R"({"id":"a","kinds":null})", "invalid type: null, expected a sequence at line 1 column 22",
       "invalid type: null, expected a sequence"},
      {R"({"id":7})", "invalid type: integer `7`, expected a string at line 1 column 7",
       "invalid type: integer `7`, expected a string"},
      {R"({"id":["a"]})", "invalid type: sequence, expected a string at line 1 column 6",
       "invalid type: sequence, expected a string"},
      // enumerations
      {R"({"id":"a","kinds":[{"water":null},"eyes"]})", "ok", "ok"},
      {R"({"id":"a","kinds":[{"water":1}]})", "invalid type: integer `1`, expected unit at line 1 column 29",
       "invalid type: integer `1`, expected unit"},
      {R"({"id":"a","kinds":["Water"]})",
       "unknown variant `Water`, expected one of `water`, `eyes`, `movement` at line 1 column 26",
       "unknown variant `Water`, expected one of `water`, `eyes`, `movement`"},
      {R"({"id":"a","kinds":[{"water":null,"eyes":null}]})", "expected value at line 1 column 32",
       "invalid value: map, expected map with a single key"},
      {R"({"id":"a","kinds":[{}]})", "expected value at line 1 column 21",
       "invalid value: map, expected map with a single key"},
      {R"({"id":"a","kinds":[5]})", "expected value at line 1 column 20",
       "invalid type: integer `5`, expected string or map"},
      // maps keyed by care type
      {R"({"id":"a","per":{"movement":1,"water":2,"water":3}})", "ok", "ok"},
      {R"({"id":"a","per":{"sleep":1}})",
       "unknown variant `sleep`, expected one of `water`, `eyes`, `movement` at line 1 column 24",
       "unknown variant `sleep`, expected one of `water`, `eyes`, `movement`"},
      {R"({"id":"a","per":[]})", "invalid type: sequence, expected a map at line 1 column 16",
       "invalid type: sequence, expected a map"},
      // array form
      {R"(["a",null,1,[],0.5,{},2])", "ok", "ok"},
      {R"(["a",null])", "ok", "ok"},
      {R"(["a"])", "invalid length 1, expected struct Probe with 7 elements at line 1 column 5",
       "invalid length 1, expected struct Probe with 7 elements"},
      {R"(["a",null,1,[],0.5,{},2,9])", "trailing characters at line 1 column 25",
       "invalid length 8, expected fewer elements in array"},
      {R"("a")", "invalid type: string \"a\", expected struct Probe at line 1 column 3",
       "invalid type: string \"a\", expected struct Probe"},
      // error precedence: the value reader meets keys in byte order
      {R"({"kinds":5,"count":"x","id":"a"})", "invalid type: integer `5`, expected a sequence at line 1 column 10",
       "invalid type: string \"x\", expected u32"},
      // a wrong kind is reported before a missing key
      {R"({"count":"x"})", "invalid type: string \"x\", expected u32 at line 1 column 12",
       "invalid type: string \"x\", expected u32"},
      // syntax
      {"\xEF\xBB\xBF{\"id\":\"a\"}", "expected value at line 1 column 1", "parse: expected value at line 1 column 1"},
      {R"({"id":"a",})", "trailing comma at line 1 column 11", "parse: trailing comma at line 1 column 11"},
      {R"({"id":"a"} x)", "trailing characters at line 1 column 12", "parse: trailing characters at line 1 column 12"},
      {R"({"id":"a")", "EOF while parsing an object at line 1 column 9",
       "parse: EOF while parsing an object at line 1 column 9"},
      {R"({"id" "a"})", "expected `:` at line 1 column 7", "parse: expected `:` at line 1 column 7"},
      {R"({"id":"a" "count":1})", "expected `,` or `}` at line 1 column 11",
       "parse: expected `,` or `}` at line 1 column 11"},
      {R"({"id":"a","at":nul})", "expected ident at line 1 column 19", "parse: expected ident at line 1 column 19"},
      {R"({"id":"a\q"})", "invalid escape at line 1 column 10", "parse: invalid escape at line 1 column 10"},
      {R"({"id":"a","at":01})", "invalid number at line 1 column 17", "parse: invalid number at line 1 column 17"},
      {R"({"id":"a","ratio":1e400})", "number out of range at line 1 column 23",
       "parse: number out of range at line 1 column 23"},
      {"{\"id\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9",
       "parse: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {R"({1:2})", "key must be a string at line 1 column 2", "parse: key must be a string at line 1 column 2"},
      {R"({"id":"\ud800"})", "unexpected end of hex escape at line 1 column 14",
       "parse: unexpected end of hex escape at line 1 column 14"},
      {"", "EOF while parsing a value at line 1 column 0", "parse: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_outcome(c.input), c.text) << "text reader, input: " << c.input;
    EXPECT_EQ(value_outcome(c.input), c.value) << "value reader, input: " << c.input;
  }
}

TEST(RecordReaders, DefaultsAndLastRepeatedKey) {
  auto t = read_text<Probe>(R"({"id":"a"})");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->count, 5u);  // from the default instance, not the member initialiser
  EXPECT_FALSE(t->at);

  auto v = parse_json_text(R"({"id":"a","id":"b","per":{"movement":1,"water":2,"water":3}})");
  ASSERT_TRUE(v);
  auto p = read_value<Probe>(*v);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->id, "b");
  EXPECT_EQ(p->per.at(Tint::water), 3);

  // reverse key order reads the same record
  auto fwd = read_text<Probe>(R"({"id":"a","at":3,"count":1,"kinds":["eyes"]})");
  auto rev = read_text<Probe>(R"({"kinds":["eyes"],"count":1,"at":3,"id":"a"})");
  ASSERT_TRUE(fwd && rev);
  EXPECT_EQ(*fwd, *rev);
}

TEST(RecordReaders, NestingLimit) {
  std::string deep127 = R"({"id":"a","x":)" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_EQ(text_outcome(deep127), "ok");
  EXPECT_EQ(value_outcome(deep127), "ok");
  std::string deep128 = R"({"id":"a","x":)" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(text_outcome(deep128), "recursion limit exceeded at line 1 column 141");
  EXPECT_EQ(value_outcome(deep128), "parse: recursion limit exceeded at line 1 column 141");
}

TEST(RecordWriter, PrettyLayout) {
  Holder h;
  Probe p;
  p.id = "行\n\"q\"\x01";
  p.count = 2;
  p.kinds = {Tint::movement, Tint::water};
  p.ratio = 0.1f;
  p.per = {{Tint::movement, 1}, {Tint::water, 2}};
  h.probes.push_back(p);
  h.named = {{"b", 1.0}, {"a", -2.5e-7}};
  EXPECT_EQ(write_pretty(h),
            "{\n"
            "  \"probes\": [\n"
            "    {\n"
            "      \"id\": \"行\\n\\\"q\\\"\\u0001\",\n"
            "      \"at\": null,\n"
            "      \"count\": 2,\n"
            "      \"kinds\": [\n"
            "        \"movement\",\n"
            "        \"water\"\n"
            "      ],\n"
            "      \"ratio\": 0.1,\n"
            "      \"per\": {\n"
            "        \"water\": 2,\n"
            "        \"movement\": 1\n"
            "      },\n"
            "      \"step\": 0\n"
            "    }\n"
            "  ],\n"
            "  \"named\": {\n"
            "    \"a\": -2.5e-7,\n"
            "    \"b\": 1.0\n"
            "  },\n"
            "  \"maybe\": null\n"
            "}");
  EXPECT_EQ(write_compact(h.probes[0]),
            "{\"id\":\"行\\n\\\"q\\\"\\u0001\",\"at\":null,\"count\":2,\"kinds\":[\"movement\",\"water\"],"
            "\"ratio\":0.1,\"per\":{\"water\":2,\"movement\":1},\"step\":0}");
  EXPECT_EQ(write_pretty(Holder{}), "{\n  \"probes\": [],\n  \"named\": {},\n  \"maybe\": null\n}");
  EXPECT_EQ(to_value(h.probes[0]).dump(), nlohmann::ordered_json::parse(write_compact(h.probes[0])).dump());

  auto back = read_text<Holder>(write_pretty(h));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, h);
}

TEST(RecordWriter, FloatsAndNonFinite) {
  struct Row {
    double v;
    const char* text;
  };
  for (const Row& r : {Row{0.0, "0.0"}, Row{3.0, "3.0"}, Row{1e15, "1000000000000000.0"}, Row{1e16, "1e16"},
                       Row{123.456, "123.456"}, Row{0.00001, "0.00001"}, Row{1.5e-7, "1.5e-7"}, Row{-0.25, "-0.25"}}) {
    std::string s;
    json_detail::append_f64(s, r.v);
    EXPECT_EQ(s, r.text);
  }
  Probe p;
  p.id = "x";
  p.ratio = std::nanf("");
  const std::string text = write_compact(p);
  EXPECT_NE(text.find("\"ratio\":null"), std::string::npos);
  auto back = read_text<Probe>(text);
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().message.substr(0, 34), "invalid type: null, expected f32 a");
}

}  // namespace
}  // namespace tide
