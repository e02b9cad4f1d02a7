/*
 * Checks the mapping between C++ structs and JSON text, and JsonData, which holds JSON of no fixed
 * shape. Outer has a field of each kind under test, and Sample() gives them values other than
 * their defaults, so that a lost field shows when two objects are compared. Error cases match
 * message text, which makes paths, positions and wording part of what is checked. Nested() builds
 * deep text and BuiltNested() deep values, to try the depth limit when parsing, writing and
 * editing.
 */
#include "platform/data/json_mapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace hs {
namespace {

// Written as its number, not its name or position: Blue is 7 in the JSON although it is the second
// enumerator.
enum class Color { Red = 1, Blue = 7 };

struct Inner {
  int a = 0;
  std::string s;
  // Outer's own defaulted comparison needs this one, as it compares Inner directly and inside
  // containers and optionals.
  bool operator==(const Inner&) const = default;
};
HS_JSON_FIELDS(Inner, a, s)

struct Outer {
  bool flag = false;
  int i = 0;
  int64_t big = 0;
  uint32_t u = 0;
  float f = 0;
  double d = 0;
  std::string name;
  std::vector<int> list;
  std::map<std::string, Inner> byName;
  // JSON keys are strings, so the integer keys are written as text and must parse back as
  // integers; "x" as a key is an error.
  std::unordered_map<int, std::string> byId;
  // An empty optional is written as null, which keeps it apart from a stored 0.
  std::optional<int> maybe;
  std::optional<Inner> maybeInner;
  Inner inner;
  std::vector<Inner> inners;
  Color color = Color::Red;
  std::vector<uint8_t> bytes;
  JsonData extra;
  bool operator==(const Outer&) const = default;
};
// The order here is the order of the written keys. A member added to Outer must be listed too, or
// a round trip would lose its value.
HS_JSON_FIELDS(Outer, flag, i, big, u, f, d, name, list, byName, byId, maybe, maybeInner, inner,
               inners, color, bytes, extra)

// Keys that differ from member names, listed by hand.
struct Renamed {
  std::string version;
  int count = 0;
};
// The pointer is unnamed and never read: its type picks the overload. Each entry pairs a JSON key
// with a member, and the tuple's order is the written order.
inline auto HsJsonFields(const Renamed*) {
  return std::tuple{JsonField{"Version", &Renamed::version}, JsonField{"Count", &Renamed::count}};
}

Outer Sample() {
  Outer o;
  o.flag = true;
  o.i = -42;
  o.big = 9007199254740993LL;  // not representable as a double
  // Above the largest int32 (2147483647), so reading it through a signed 32-bit type would spoil
  // it.
  o.u = 4000000000u;
  o.f = 1.5f;
  o.d = 0.1;
  // Text beyond ASCII, together with quotes and a line break that must be escaped.
  o.name = "健康游戏忠告 \"quoted\"\n";
  o.list = {3, 1, 2};
  o.byName = {{"z", {1, "one"}}, {"a", {2, "two"}}};
  o.byId = {{10, "ten"}, {-3, "minus three"}};
  o.maybe = 0;
  o.maybeInner = Inner{5, "five"};
  o.inner = {9, "nine"};
  o.inners = {{1, "x"}, {2, "y"}};
  o.color = Color::Blue;
  o.bytes = {0, 255, 7};
  o.extra = JsonData::Parse(R"({"k":[1,{"n":null}]})");
  return o;
}

TEST(JsonMapper, RoundTripKeepsEveryKindOfValue) {
  for (bool pretty : {false, true}) {
    Outer o = Sample();
    auto text = ToJson(o, pretty);
    EXPECT_EQ(FromJson<Outer>(text), o) << text;
  }
  // The defaults must survive as well, among them the empty optionals and the null `extra`.
  Outer empty;
  EXPECT_EQ(FromJson<Outer>(ToJson(empty)), empty);
}

TEST(JsonMapper, WritesFieldsInListedOrder) {
  EXPECT_EQ(ToJson(Inner{3, "x"}), R"({"a":3,"s":"x"})");
  EXPECT_EQ(ToJson(Renamed{"1.2", 4}), R"({"Version":"1.2","Count":4})");
  auto text = ToJson(Sample());
  EXPECT_LT(text.find("\"flag\""), text.find("\"extra\""));
  EXPECT_NE(text.find(R"("maybe":0)"), std::string::npos);
  EXPECT_NE(text.find(R"("color":7)"), std::string::npos);
  // The text has a fixed order although an unordered_map has none: -3 comes before 10.
  EXPECT_NE(text.find(R"("byId":{"-3":"minus three","10":"ten"})"), std::string::npos);
  Outer none;
  EXPECT_NE(ToJson(none).find(R"("maybe":null)"), std::string::npos);
}

TEST(JsonMapper, OverwriteChangesOnlyPresentKeys) {
  struct Case {
    const char* json;
    std::function<void(Outer&)> expect;  // applied to the sample to get the wanted result
  };
  // Structs are merged member by member, even inside an optional, but lists and maps are replaced
  // whole: after the byName case "z" and "a" are gone. A null resets a member to its default,
  // whereas a missing key leaves it alone and an unknown key is ignored. 3.0 is accepted for an
  // int because it has no fraction.
  const Case cases[] = {
      {R"({})", [](Outer&) {}},
      {R"({"i":5,"unknown":true})", [](Outer& o) { o.i = 5; }},
      {R"({"inner":{"s":"new"}})", [](Outer& o) { o.inner.s = "new"; }},
      {R"({"maybeInner":{"a":6}})", [](Outer& o) { o.maybeInner->a = 6; }},
      {R"({"list":[8]})", [](Outer& o) { o.list = {8}; }},  // arrays are replaced whole
      {R"({"byName":{"n":{"a":1}}})",
       [](Outer& o) {
         o.byName = {{"n", {1, ""}}};
       }},
      {R"({"maybe":null,"maybeInner":null})",
       [](Outer& o) {
         o.maybe.reset();
         o.maybeInner.reset();
       }},
      {R"({"name":null,"inner":null,"i":null})",
       [](Outer& o) {
         o.name.clear();
         o.inner = {};
         o.i = 0;
       }},
      {R"({"i":3.0,"f":2})",
       [](Outer& o) {
         o.i = 3;
         o.f = 2;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Outer got = Sample();
    FromJsonOverwrite(c.json, got);
    Outer want = Sample();
    c.expect(want);
    EXPECT_EQ(got, want);
  }
}

TEST(JsonMapper, FailedOverwriteChangesNothing) {
  // In the first text `i` and `name` are good and come before the bad element, so the unchanged
  // object shows that nothing is stored until the whole text has been converted. The second text
  // breaks off and does not parse.
  for (const char* bad : {R"({"i":5,"name":"new","inners":[{"a":"no"}]})", R"({"i":5,"name":)"}) {
    SCOPED_TRACE(bad);
    Outer o = Sample();
    EXPECT_THROW(FromJsonOverwrite(bad, o), JsonError);
    EXPECT_EQ(o, Sample());
  }
}

TEST(JsonMapper, FromJsonStartsFromDefaults) {
  auto r = FromJson<Renamed>(R"({"Count":2})");
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.version, "");
  // The top level need not be a struct; a list maps directly.
  auto list = FromJson<std::vector<std::string>>(R"(["assets/resources/app.bytes","b"])");
  EXPECT_EQ(list, (std::vector<std::string>{"assets/resources/app.bytes", "b"}));
}

TEST(JsonMapper, ParseErrorsSayWhere) {
  struct Case {
    const char* text;
    const char* where;
  };
  // Lines and columns count from 1 and point at the offending character, or one past the end when
  // the text stops early: "[1,2" has 4 characters and fails at column 5. The column starts again
  // on each line, so the stray bracket in the third line is at 8.
  const Case cases[] = {
      {"", "line 1, column 1"},
      {"{", "line 1, column 2"},
      {R"({"a":})", "line 1, column 6"},
      {"[1,2", "line 1, column 5"},
      {R"({"a":1} x)", "line 1, column 9"},
      {"{\n  \"a\": 1,\n  \"b\": ]\n}", "line 3, column 8"},
      // Beyond a double's range: the parser's out_of_range must become a JsonError as well.
      {R"({"a":1e400})", "'1e400'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      (void)FromJson<Inner>(c.text);
      ADD_FAILURE() << "no error";
    } catch (const JsonError& e) {
      std::string m = e.what();
      EXPECT_TRUE(m.starts_with("invalid JSON: ")) << m;
      EXPECT_NE(m.find(c.where), std::string::npos) << m;
    }
  }
}

// A NUL byte ends the parser's input: what follows it must not be taken as accepted.
TEST(JsonMapper, ANulByteIsAnErrorNotTheEndOfTheText) {
  // The lengths are given because a string made from the bare literal would stop at the NUL: 7 + 1
  // + 4 is 12. The text before the NUL is complete JSON in the first case and an open array in the
  // second.
  for (const std::string& text : {std::string("{\"x\":1}\0junk", 12), std::string("[1,\0 2]", 7)}) {
    SCOPED_TRACE(text);
    try {
      (void)ParseJson(text);
      ADD_FAILURE() << "no error";
    } catch (const JsonError& e) {
      EXPECT_NE(std::string(e.what()).find("invalid JSON: a NUL byte at offset "),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(JsonMapper, ValuesOfTheWrongKindNameTheirPath) {
  struct Case {
    const char* json;
    const char* message;
  };
  // In a path `$` is the root, `.name` a member or map key, and `[1]` the second element. The
  // messages are searched for as parts, so some entries give just the beginning. 3000000000 is an
  // integer but exceeds int, and -1 does not fit an unsigned field, hence "in range" instead of a
  // complaint about the kind.
  const Case cases[] = {
      {R"({"i":"x"})", "JSON value at $.i: expected an integer, got string \"x\""},
      {R"({"i":1.5})", "JSON value at $.i: expected an integer, got number 1.5"},
      {R"({"i":3000000000})", "JSON value at $.i: expected an integer in range"},
      {R"({"u":-1})", "JSON value at $.u: expected an integer in range"},
      {R"({"flag":1})", "JSON value at $.flag: expected a bool, got integer 1"},
      {R"({"d":"1"})", "JSON value at $.d: expected a number"},
      {R"({"list":{}})", "JSON value at $.list: expected an array, got object"},
      {R"({"inners":[{"a":1},{"a":"no"}]})", "JSON value at $.inners[1].a: expected an integer"},
      {R"({"byName":{"k":{"s":3}}})", "JSON value at $.byName.k.s: expected a string"},
      {R"({"byId":{"x":"a"}})", "JSON value at $.byId.x: expected an integer key"},
      {R"({"maybeInner":[]})", "JSON value at $.maybeInner: expected an object, got array"},
      {R"([1])", "JSON value at $: expected an object, got array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      (void)FromJson<Outer>(c.json);
      ADD_FAILURE() << "no error";
    } catch (const JsonError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(JsonMapper, WritingTextThatIsNotUtf8IsAnError) {
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8.
  Inner bad{1, "\xff\xfe"};
  EXPECT_THROW((void)ToJson(bad), JsonError);
}

// JSON has no spelling for them; null would read back as another number.
TEST(JsonMapper, NumbersJsonCannotHoldAreRefusedNamingTheirPlace) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    Outer value;
    const char* message;
  };
  std::vector<Case> cases(4);
  cases[0] = {"double", {}, "the number at $.d is nan"};
  cases[0].value.d = std::nan("");
  cases[1] = {"float", {}, "the number at $.f is -inf"};
  cases[1].value.f = -inf;
  cases[2] = {"in a list of records", {}, "the number at $.extra[1].x is inf"};
  cases[2].value.extra = JsonData(Json::parse(R"([0, {"x": 1}])"));
  // Infinity is put in after parsing, since no JSON text can spell it. Index 1 is the object,
  // which gives the path $.extra[1].x.
  cases[2].value.extra.json()[1]["x"] = static_cast<double>(inf);
  // Both `f` and `d` are infinite; `f` is listed earlier in HS_JSON_FIELDS, so it is the one
  // named.
  cases[3] = {"the first of two", {}, "the number at $.f is inf"};
  cases[3].value.f = inf;
  cases[3].value.d = -inf;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      (void)ToJson(c.value);
      ADD_FAILURE() << "no error";
    } catch (const JsonError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("cannot write JSON: ") + c.message + ", which JSON cannot hold");
    }
  }
  // The refusal also holds for a bare Json value that is written without a struct around it.
  EXPECT_THROW((void)DumpJson(Json(std::nan(""))), JsonError);
  // The largest finite numbers are still written and read back.
  Outer big;
  big.d = std::numeric_limits<double>::max();
  big.f = std::numeric_limits<float>::lowest();
  EXPECT_EQ(FromJson<Outer>(ToJson(big)), big);
}

// `levels` arrays (or objects under the key "k") inside each other.
std::string Nested(int levels, bool objects = false) {
  // Nested(2) is [[1]], and with objects {"k":{"k":1}}. With 0 levels the text is just 1, so the
  // number itself adds no depth.
  std::string text;
  for (int i = 0; i < levels; ++i) text += objects ? R"({"k":)" : "[";
  text += "1";
  text.append(static_cast<size_t>(levels), objects ? '}' : ']');
  return text;
}

// Built by moves, without the parser, so that nothing has refused it yet.
Json BuiltNested(int levels) {
  Json deep = 1;
  // Wraps from the inside out: each pass puts the value so far into a new array. Moving it keeps a
  // pass cheap, while a copy would have to walk all the levels already built.
  for (int i = 0; i < levels; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  return deep;
}

TEST(JsonMapper, ParsingRefusesNestingDeeperThanTheLimit) {
  struct Case {
    std::string text;
    bool parses;
  };
  // Arrays and objects share one count: an array around 511 objects makes 512 levels and parses,
  // around 512 objects it makes 513 and fails.
  const Case cases[] = {
      {Nested(kMaxJsonDepth), true},
      {Nested(kMaxJsonDepth, true), true},
      {"[" + Nested(kMaxJsonDepth - 1, true) + "]", true},
      {Nested(kMaxJsonDepth + 1), false},
      {Nested(kMaxJsonDepth + 1, true), false},
      {"[" + Nested(kMaxJsonDepth, true) + "]", false},
      {Nested(100000), false},
      // Brackets inside strings are text, not levels.
      {"[\"" + std::string(100000, '[') + "\"]", true},
      {"[\"\\\"" + std::string(100000, '{') + "\\\\\"]",
       true},  // escaped quotes stay in the string
  };
  for (const auto& c : cases) {
    // The texts reach past 100000 characters, so a failure shows just their start.
    SCOPED_TRACE(c.text.substr(0, 40));
    if (c.parses) {
      const Json j = ParseJson(c.text);
      // The inputs have no spaces between tokens, so writing the parsed value must give the same
      // text back.
      EXPECT_EQ(DumpJson(j), c.text);
      continue;
    }
    try {
      (void)ParseJson(c.text);
      ADD_FAILURE() << "no error";
    } catch (const JsonError& e) {
      EXPECT_STREQ(e.what(), "invalid JSON: JSON nesting deeper than 512 levels");
    }
  }
}

TEST(JsonMapper, DepthCountsArraysAndObjects) {
  struct Case {
    const char* text;
    int depth;
  };
  // The deepest branch counts, not the sum, and an empty container is a level too: in [[],[[]],1]
  // the outer array is 1, [[]] is 2 and its inner [] is 3.
  const Case cases[] = {
      {"1", 0}, {"[]", 1}, {"{}", 1}, {"[[],[[]],1]", 3}, {R"({"a":{"b":[]},"c":[1]})", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonDepth(ParseJson(c.text)), c.depth) << c.text;
  }
  // Measuring must also work far beyond the limit, on a value the parser has not checked.
  EXPECT_EQ(JsonDepth(BuiltNested(100000)), 100000);
}

TEST(JsonMapper, WritingAValueDeeperThanTheLimitIsAnErrorAndItsDestructionIsSafe) {
  EXPECT_EQ(DumpJson(BuiltNested(kMaxJsonDepth)), Nested(kMaxJsonDepth));
  for (int levels : {kMaxJsonDepth + 1, 100000}) {
    // Destroyed at the end of each pass, after the refused write, so 100000 levels must also be
    // released without exhausting the stack.
    const Json deep = BuiltNested(levels);
    try {
      (void)DumpJson(deep);
      ADD_FAILURE() << levels << " levels written";
    } catch (const JsonError& e) {
      EXPECT_STREQ(e.what(), "cannot write JSON: JSON nesting deeper than 512 levels");
    }
  }
}

TEST(JsonData, SetAndAddRefuseAValueThatWouldNestTooDeepAndChangeNothing) {
  // One level below the limit, so the list or object put around it reaches exactly 512 and is
  // still accepted.
  const JsonData fits = JsonData::Parse(Nested(kMaxJsonDepth - 1));
  JsonData list;
  list.Add(fits);
  JsonData object;
  object.Set("k", fits);
  EXPECT_EQ(list.ToJson(), Nested(kMaxJsonDepth));
  EXPECT_EQ(JsonDepth(object.json()), kMaxJsonDepth);

  JsonData empty;
  JsonData holder = JsonData::Parse(R"({"keep":[1]})");
  JsonData array = JsonData::Parse("[0]");
  // Fresh values each time: copying one far deeper than the limit would itself overflow.
  for (int levels : {kMaxJsonDepth, 100000}) {
    SCOPED_TRACE(levels);
    // A value of 512 levels is allowed by itself, but the container around it would make 513. The
    // temporary is handed over directly, without a named value to copy from.
    EXPECT_THROW(empty.Add(JsonData(BuiltNested(levels))), JsonError);
    EXPECT_THROW(empty.Set("k", JsonData(BuiltNested(levels))), JsonError);
    EXPECT_THROW(holder.Set("k", JsonData(BuiltNested(levels))), JsonError);
    EXPECT_THROW(array.Add(JsonData(BuiltNested(levels))), JsonError);
  }
  // Set and Add turn a null into an object or a list; a refused call must leave it null.
  EXPECT_TRUE(empty.IsNull());
  EXPECT_EQ(holder.ToJson(), R"({"keep":[1]})");
  EXPECT_EQ(array.ToJson(), "[0]");
  try {
    // `list` already has 512 levels. The message names the method that refused.
    array.Add(list);
    ADD_FAILURE() << "no error";
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "JsonData::Add: JSON nesting deeper than 512 levels");
  }
}

TEST(JsonData, MembersAndElementsInDocumentOrder) {
  auto d = JsonData::Parse(R"({"z":1,"a":{"list":[true,"two",3.5]},"m":null})");
  EXPECT_TRUE(d.IsObject());
  // Keys keep the order of the text and are not sorted.
  EXPECT_EQ(d.Keys(), (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ(d.Count(), 3u);
  // A member whose value is null is still present.
  EXPECT_TRUE(d.Contains("m"));
  EXPECT_FALSE(d.Contains("q"));
  EXPECT_EQ(d["z"].AsInt(), 1);
  EXPECT_EQ(d["a"]["list"].Count(), 3u);
  EXPECT_EQ(d["a"]["list"][0].AsBool(), true);
  EXPECT_EQ(d["a"]["list"][1].AsString(), "two");
  EXPECT_EQ(d["a"]["list"][2].AsDouble(), 3.5);
  // 3.5 is not cut to 3: AsInt gives none for a fraction, while AsDouble accepts the integer 1.
  EXPECT_EQ(d["a"]["list"][2].AsInt(), std::nullopt);
  EXPECT_EQ(d["z"].AsDouble(), 1.0);

  // Absence: none from Get/At, null from [].
  EXPECT_EQ(d.Get("q"), std::nullopt);
  EXPECT_EQ(d["a"]["list"].At(3), std::nullopt);
  // [] on something absent gives a null that can be indexed again, so a chain needs no check at
  // each step.
  EXPECT_TRUE(d["q"]["deeper"][4].IsNull());
  // A number has no members: lookups find nothing and the count is 0, without an error.
  EXPECT_EQ(d["z"].Get("x"), std::nullopt);
  EXPECT_EQ(d["z"].Count(), 0u);
  EXPECT_EQ(d["z"].AsString(), std::nullopt);

  EXPECT_EQ(d.ToJson(), R"({"z":1,"a":{"list":[true,"two",3.5]},"m":null})");
}

TEST(JsonData, Editing) {
  JsonData d;
  d.Set("b", JsonData(Json(2)));
  d.Set("a", JsonData(Json("x")));
  d.Set("b", JsonData(Json(3)));  // replaced in place
  EXPECT_EQ(d.ToJson(), R"({"b":3,"a":"x"})");
  // Remove tells whether the key was there.
  EXPECT_TRUE(d.Remove("b"));
  EXPECT_FALSE(d.Remove("b"));
  EXPECT_EQ(d.ToJson(), R"({"a":"x"})");

  JsonData list;
  list.Add(JsonData(Json(1)));
  list.Add(d);
  EXPECT_EQ(list.ToJson(), R"([1,{"a":"x"}])");

  // Just a null changes its kind when edited: a list refuses Set, an object refuses Add, and a
  // number refuses Add as well.
  EXPECT_THROW(list.Set("k", JsonData()), JsonError);
  EXPECT_THROW(d.Add(JsonData()), JsonError);
  JsonData number(Json(5));
  EXPECT_THROW(number.Add(JsonData()), JsonError);
}

TEST(JsonData, LargeUnsignedIntegersAreNotReadAsNegative) {
  // The first number is 2^64 - 1, whose bits read as a signed 64-bit integer would be -1. It must
  // give none, while the real -1 beside it is still read.
  auto d = JsonData::Parse("[18446744073709551615, -1]");
  EXPECT_EQ(d[0].AsInt(), std::nullopt);
  EXPECT_EQ(d[1].AsInt(), -1);
}

}  // namespace
}  // namespace hs
