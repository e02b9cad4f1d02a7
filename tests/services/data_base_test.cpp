// The key-value store: typed values and lists in the preferences, and its Lua face.
#include "services/data_base.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/prefs/player_prefs.h"
#include "platform/prefs/prefs_bindings.h"
#include "platform/script/bind.h"
#include "platform/script/script_domain.h"
#include "services/data_base_bindings.h"
#include "support/lua_prelude.h"
#include "support/runtime_fixture.h"
#include "update/update_bindings.h"
#include "util/util_bindings.h"

namespace hs {
namespace {

using ::testing::HasSubstr;

struct Item {
  std::string name;
  int count = 0;
  friend bool operator==(const Item&, const Item&) = default;
};
// Members are written in the order listed here, and the tests that compare stored text depend on
// that order.
HS_JSON_FIELDS(Item, name, count)

class DataBaseTest : public testing::RuntimeTest {};

TEST_F(DataBaseTest, SetThenGetGivesAnEqualValueOfEachKind) {
  DataBase::Set("int", 42);
  // 0.1 has no exact binary form and is compared below without a tolerance, so the stored text
  // must carry enough digits to restore the same double.
  DataBase::Set("double", 0.1);
  DataBase::Set("text", std::string("名前 \"quoted\""));
  DataBase::Set("bool", true);
  DataBase::Set("record", Item{"sword", 3});
  DataBase::Set("map", std::map<std::string, int>{{"a", 1}, {"b", 2}});
  EXPECT_EQ(DataBase::Get<int>("int"), 42);
  EXPECT_EQ(DataBase::Get<double>("double"), 0.1);
  EXPECT_EQ(DataBase::Get<std::string>("text"), "名前 \"quoted\"");
  EXPECT_TRUE(DataBase::Get<bool>("bool"));
  EXPECT_EQ(DataBase::Get<Item>("record"), (Item{"sword", 3}));
  // The extra parentheses keep the comma between the template arguments from splitting the macro
  // argument in two.
  EXPECT_EQ((DataBase::Get<std::map<std::string, int>>("map")),
            (std::map<std::string, int>{{"a", 1}, {"b", 2}}));
  // One JSON text per key in the preferences.
  EXPECT_EQ(PlayerPrefs::GetString("record"), R"({"name":"sword","count":3})");
}

TEST_F(DataBaseTest, NeverWrittenKeyIsAnEmptyListAndAnEmptyTextForTheMapper) {
  EXPECT_TRUE(DataBase::GetList<int>("fresh").empty());
  EXPECT_EQ(DataBase::GetListCount("fresh"), 0);
  // The reads above must not create the key as a side effect.
  EXPECT_FALSE(PlayerPrefs::HasKey("fresh"));
  // Get has no fallback: a missing key gives the mapper an empty text, which is not valid JSON.
  // GetHash, in contrast, returns a default value of the requested type.
  EXPECT_THROW(DataBase::Get<int>("fresh"), JsonError);
  EXPECT_EQ(DataBase::GetHash<int>("fresh", "member"), 0);
}

TEST_F(DataBaseTest, ListOperationsWriteTheWholeListBack) {
  // A push reads the stored array, appends one element and writes the array back, so three pushes
  // leave a single JSON text with three elements.
  for (int i = 1; i <= 3; ++i) DataBase::PushList("items", Item{"i" + std::to_string(i), i});
  EXPECT_EQ(PlayerPrefs::GetString("items"),
            R"([{"name":"i1","count":1},{"name":"i2","count":2},{"name":"i3","count":3}])");
  EXPECT_EQ(DataBase::GetListCount("items"), 3);
  // Positions count from 0 in C++, so 2 is the third element. The Lua functions count from 1.
  EXPECT_EQ(DataBase::GetList<Item>("items", 2), (Item{"i3", 3}));
  // SetList replaces the element in place and does not insert, so the size stays 3.
  DataBase::SetList("items", Item{"new", 9}, 0);
  EXPECT_EQ(DataBase::GetList<Item>("items").front(), (Item{"new", 9}));
  EXPECT_EQ(DataBase::GetList<Item>("items").size(), 3u);
}

TEST_F(DataBaseTest, IndexOutsideTheListFailsAndWritesNothing) {
  DataBase::Set("list", std::vector<int>{1, 2, 3});
  const std::string before = PlayerPrefs::GetString("list");
  // 3 is the first index past the end, -1 would turn into a huge number if it were converted to an
  // unsigned index unchecked, and 1000 is far outside.
  for (int index : {3, -1, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_THROW(DataBase::SetList("list", 7, index), std::out_of_range);
    EXPECT_THROW(DataBase::GetList<int>("list", index), std::out_of_range);
    EXPECT_EQ(PlayerPrefs::GetString("list"), before);
  }
  // The loop has already shown that index 3 throws, so this block checks just the wording: the
  // call, the index, the key and the element count.
  try {
    DataBase::SetList("list", 7, 3);
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(),
                 "DataBase.SetList: index 3 is outside the list under 'list' (3 elements)");
  }
}

TEST_F(DataBaseTest, TextOfAnotherKindFailsWithTheMapperErrorAndWritesNothing) {
  DataBase::Set("object", Item{"x", 1});
  DataBase::Set("list", std::vector<int>{1});
  // Written past DataBase on purpose, since DataBase.Set could not produce an unclosed array.
  PlayerPrefs::SetString("broken", "[1, 2");
  struct Case {
    const char* what;
    // A void signature drops the results of the reading calls, so readers and writers fit in one
    // table.
    std::function<void()> call;
    const char* error;
  };
  // The cases fail at different depths: the text does not parse, the value has the wrong shape, or
  // the shape is right but an element has the wrong kind, as when the 1 in [1] is read as a
  // string.
  const Case cases[] = {
      {"list of an object", [] { DataBase::GetList<int>("object"); },
       "expected an array, got object"},
      {"push onto an object", [] { DataBase::PushList("object", 1); }, "expected an array"},
      {"push onto broken text", [] { DataBase::PushList("broken", 1); }, "invalid JSON"},
      {"record of a list", [] { DataBase::Get<Item>("list"); }, "expected an object"},
      {"member of a list", [] { DataBase::SetHash("list", "m", 1); }, "is not a JSON object"},
      {"element of the wrong kind", [] { DataBase::GetList<std::string>("list"); },
       "expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      // Reached when the call returns normally. An exception of another type passes the handler
      // below and fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const JsonError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.error));
    }
  }
  // The refused writes must leave the stored texts exactly as they were, even the broken one.
  EXPECT_EQ(PlayerPrefs::GetString("object"), R"({"name":"x","count":1})");
  EXPECT_EQ(PlayerPrefs::GetString("list"), "[1]");
  EXPECT_EQ(PlayerPrefs::GetString("broken"), "[1, 2");
}

TEST_F(DataBaseTest, SetHashStoresMembersOfAnObject) {
  // The key does not exist yet, so the first SetHash creates the object.
  DataBase::SetHash("player", "name", std::string("Ann"));
  DataBase::SetHash("player", "level", 3);
  // Overwriting a member keeps its position, which is why name still comes before level in the
  // text below.
  DataBase::SetHash("player", "name", std::string("Bo"));
  EXPECT_EQ(PlayerPrefs::GetString("player"), R"({"name":"Bo","level":3})");
  EXPECT_EQ(DataBase::GetHash<int>("player", "level"), 3);
  EXPECT_EQ(DataBase::GetHash<std::string>("player", "absent"), "");
}

TEST_F(DataBaseTest, KeyHoldingAPreferenceNumberIsRefusedAndKeepsTheNumber) {
  // These two go in as native preference numbers, not as JSON text, and that is a different state
  // from a key on which DataBase.Set stored a number.
  PlayerPrefs::SetInt("gold", 500);
  PlayerPrefs::SetFloat("speed", 1.5f);
  struct Case {
    const char* what;
    // The key is a parameter so that the seven calls run against both the integer and the float,
    // which makes 14 checks.
    std::function<void(std::string_view key)> call;
    const char* error;
  };
  const Case cases[] = {
      {"SetHash", [](auto key) { DataBase::SetHash(key, "k", 1); }, "is not a JSON object"},
      {"GetHash", [](auto key) { DataBase::GetHash<int>(key, "k"); }, "is not a JSON object"},
      {"PushList", [](auto key) { DataBase::PushList(key, 1); }, "is not a list"},
      {"SetList", [](auto key) { DataBase::SetList(key, 1, 0); }, "is not a list"},
      {"GetList", [](auto key) { DataBase::GetList<int>(key); }, "is not a list"},
      {"GetListCount", [](auto key) { DataBase::GetListCount(key); }, "is not a list"},
      {"Get", [](auto key) { DataBase::Get<int>(key); }, "is not JSON text"},
  };
  for (const auto& c : cases) {
    for (const char* key : {"gold", "speed"}) {
      SCOPED_TRACE(std::string(c.what) + " " + key);
      try {
        c.call(key);
        ADD_FAILURE() << "no error";
      } catch (const JsonError& e) {
        // The name of the case is also part of the expected message, for example
        // "DataBase.PushList: the value under 'gold' is not a list".
        EXPECT_THAT(e.what(), HasSubstr(std::string("DataBase.") + c.what + ": the value under '" +
                                        key + "' " + c.error));
      }
    }
  }
  // The fallback of -1 would reveal a key that had been removed or had changed its type.
  EXPECT_EQ(PlayerPrefs::GetInt("gold", -1), 500);
  EXPECT_EQ(PlayerPrefs::GetFloat("speed", -1), 1.5f);
  // Set replaces the whole value, whatever it was.
  DataBase::Set("gold", 7);
  // Get refused this same key above. It works now because Set put JSON text in place of the native
  // number.
  EXPECT_EQ(DataBase::Get<int>("gold"), 7);
}

TEST_F(DataBaseTest, NumbersJsonCannotHoldAreRefusedNamingTheirPlaceAndNothingIsWritten) {
  // JSON has no notation for infinity or NaN, so such a number has to be refused before anything
  // is stored.
  const double inf = std::numeric_limits<double>::infinity();
  DataBase::Set("h", std::map<std::string, int>{{"a", 1}});
  DataBase::Set("l", std::vector<int>{1});
  const std::string hashBefore = PlayerPrefs::GetString("h");
  try {
    DataBase::SetHash("h", "k", inf);
    ADD_FAILURE() << "no error";
  } catch (const JsonError& e) {
    // The path starts at the whole stored object, where $ is the value under "h" and .k the member
    // being set.
    EXPECT_THAT(e.what(), HasSubstr("the number at $.k is inf"));
  }
  // The valid 0 in front of the NaN must not lead to a partial write.
  EXPECT_THROW(DataBase::PushList("l", std::vector<double>{0, std::nan("")}), JsonError);
  EXPECT_THROW(DataBase::Set("fresh", -inf), JsonError);
  EXPECT_EQ(PlayerPrefs::GetString("h"), hashBefore);
  EXPECT_EQ(PlayerPrefs::GetString("l"), "[1]");
  EXPECT_FALSE(PlayerPrefs::HasKey("fresh"));
}

// Runs Lua code against the store in a script domain of its own for each test. In the scripts,
// cases takes pairs of an actual and an expected value. fails takes a part of the error message,
// then a function and its arguments uncalled, so that the error is raised inside the helper and
// not in the test script.
class DataBaseLuaTest : public testing::RuntimeTest {
 protected:
  DataBaseLuaTest() {
    domain.SetCheckStackBalance(true);
    RegisterJsonBindings(domain);
    RegisterDataBaseBindings(domain);
    RegisterPrefsBindings(domain);
    // Registering the class gives scripts a value they can pass as the type argument, as in
    // DataBase.GetList(Item, "items", 1).
    domain.Class<Item>("Item")
        .Constructor<>()
        .Field("name", &Item::name)
        .Field("count", &Item::count);
    domain.LoadAssembly(testing::kLuaPrelude, "prelude");
  }
  // Checked after each test, so a binding that leaves the Lua stack unbalanced fails the test even
  // when the values it returned were right. The domain is a member and is still alive in this
  // body.
  ~DataBaseLuaTest() override { EXPECT_EQ(domain.stackViolations(), 0); }
  // A script error becomes a recorded failure instead of leaving the test body, so the checks on
  // the stored text after the call still run.
  void Run(std::string_view code) {
    try {
      domain.LoadAssembly(code, "test");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  script::ScriptDomain domain;
};

TEST_F(DataBaseLuaTest, PlainValuesTablesAndJsonDataRoundTrip) {
  // Without a type as first argument, Get returns plain Lua values; with JsonData it returns a
  // JSON node that is read through its methods. The number 5 must come back as a Lua integer and
  // not as 5.0. Passing DataBase itself as the type is refused, because it is not something a
  // value can be mapped to.
  Run(R"lua(
    DataBase.Set("n", 5)
    DataBase.Set("s", "")
    DataBase.Set("t", {gold = 10, tags = {"a", "b"}})
    DataBase.Set("j", JsonMapper.ToObject('{"x": [1, 2]}'))
    local t = DataBase.Get("t")
    local j = DataBase.Get(JsonData, "j")
    cases({
      {DataBase.Get("n"), 5}, {math.type(DataBase.Get("n")), "integer"}, {DataBase.Get("s"), ""},
      {t.gold, 10}, {t.tags[2], "b"},
      {j:IsObject(), true}, {j:Get("x"):Get(2):AsInt(), 2},
    })
    fails("invalid JSON", DataBase.Get, "never")
    fails("cannot map a value to DataBase", DataBase.Get, DataBase, "n")
  )lua");
  // Lua tables keep no key order of their own, so this comparison needs a writer that puts the
  // keys in a fixed order.
  EXPECT_EQ(PlayerPrefs::GetString("t"), R"({"gold":10,"tags":["a","b"]})");
}

TEST_F(DataBaseLuaTest, ListPositionsAreOneBased) {
  // The binding accepts positions from 1 to the count and reports errors in the same numbering:
  // with three elements, 4 and 0 are both outside. A list may mix kinds, and a typed read of one
  // position converts that element alone. So element 1 of "items" maps to Item, while reading the
  // whole list fails at element 2.
  Run(R"lua(
    cases({{DataBase.GetListCount("l"), 0}, {#DataBase.GetList("l"), 0}})
    DataBase.PushList("l", {id = 1})
    DataBase.PushList("l", {id = 2})
    DataBase.PushList("l", {id = 3})
    cases({
      {DataBase.GetListCount("l"), 3},
      {DataBase.GetList("l", 1).id, 1}, {DataBase.GetList("l", 3).id, 3},
      {DataBase.GetList("l")[2].id, 2},
      {DataBase.GetList(JsonData, "l", 2):Get("id"):AsInt(), 2},
      {DataBase.GetList(JsonData, "l")[3]:Get("id"):AsInt(), 3},
    })
    DataBase.SetList("l", "first", 1)
    cases({{DataBase.GetList("l", 1), "first"}})
    fails("index 4 is outside the list under 'l' (3 elements)", DataBase.SetList, "l", 0, 4)
    fails("index 0 is outside", DataBase.GetList, "l", 0)
    DataBase.PushList("items", {name = "a", count = 1})
    DataBase.PushList("items", "not an item")
    cases({{DataBase.GetList(Item, "items", 1).count, 1}})
    fails("DataBase.GetList: element 2 of the list under 'items': ", DataBase.GetList, Item, "items")
  )lua");
  // Position 1 in Lua replaced the first element, and the two refused calls changed nothing.
  EXPECT_EQ(PlayerPrefs::GetString("l"), R"(["first",{"id":2},{"id":3}])");
}

TEST_F(DataBaseLuaTest, HashMembersAndValuesThatAreNoJson) {
  // An absent member is nil here, where the C++ call returns a default value. Error paths count
  // from 0 even though Lua positions count from 1: pushing {1, {x = -math.huge}} onto the
  // unwritten list "l" puts it at [0], the inner table is its second element [1], and the number
  // is .x, which gives $[0][1].x. The message also tells a JSON number, as under "n", from a
  // native preference integer, as under "gold".
  Run(R"lua(
    DataBase.SetHash("h", "a", 1)
    DataBase.SetHash("h", "b", {true})
    cases({{DataBase.GetHash("h", "a"), 1}, {DataBase.GetHash("h", "b")[1], true},
           {DataBase.GetHash("h", "zz"), nil},
           {DataBase.GetHash(JsonData, "h", "a"):AsInt(), 1}})
    DataBase.Set("n", 1)
    fails("is not a JSON object but number", DataBase.SetHash, "n", "a", 1)
    fails("the number at $.k is inf", DataBase.SetHash, "h", "k", math.huge)
    fails("the number at $[0][1].x is -inf", DataBase.PushList, "l", {1, {x = -math.huge}})
    fails("the number at $.b is nan", JsonMapper.ToJson, {a = 1, b = 0/0})
    fails("the number at $.a is inf", JsonMapper.ToJson, {a = math.huge, b = 0/0})
    PlayerPrefs.SetInt("gold", 500)
    fails("DataBase.SetHash: the value under 'gold' is not a JSON object but a preference integer",
          DataBase.SetHash, "gold", "k", 1)
    cases({{PlayerPrefs.GetInt("gold", -1), 500}})
    fails("DataBase.Set: cannot write a function as JSON", DataBase.Set, "f", print)
    fails("DataBase.PushList: cannot write a function as JSON", DataBase.PushList, "f", print)
  )lua");
  // The member k is missing because the infinite value was refused before the object was written
  // back.
  EXPECT_EQ(PlayerPrefs::GetString("h"), R"({"a":1,"b":[true]})");
  EXPECT_EQ(PlayerPrefs::GetString("n"), "1");
  // Nothing but refused writes went to "f" and "l", so neither key may exist.
  EXPECT_FALSE(PlayerPrefs::HasKey("f"));
  EXPECT_FALSE(PlayerPrefs::HasKey("l"));
}

// The shell's records, registered as the script sees them.
class DataBaseRecordTest : public DataBaseLuaTest {
 protected:
  // The base constructor has already registered the store and loaded the prelude. The info
  // function is global so that the chunks loaded later by Run can call it; when its md5 argument
  // is left out, the field stays nil.
  DataBaseRecordTest() {
    RegisterUpdateBindings(domain);
    domain.LoadAssembly(R"lua(
      function info(path, size, md5)
        local r = DownAssetsInfo.new(path)
        r.size = size
        r.md5 = md5
        return r
      end
    )lua",
                        "records");
  }
};

TEST_F(DataBaseRecordTest, RecordsRoundTripFieldByField) {
  // Equal metatables show that a typed read gives back a real record, while the untyped read of
  // the same key gives a plain table with the same fields. Records nested in a table are written
  // as objects too. When text is mapped to a record, the unknown member "other" is ignored and the
  // missing md5 stays nil.
  Run(R"lua(
    DataBase.Set("info", info("ui/main.bundle", 12, "0cc175b9c0f1b6a831c399e269772661"))
    local zip = ZipConfig.new("pack.zip")
    zip.size = 7
    zip.files = {"a.txt", "b.txt"}
    DataBase.Set("zip", zip)
    DataBase.Set("nested", {first = info("n", 1), list = {info("m", 2)}})
    local back = DataBase.Get(DownAssetsInfo, "info")
    local z = DataBase.Get(ZipConfig, "zip")
    local plain = DataBase.Get("info")
    local nested = DataBase.Get("nested")
    local mapped = JsonMapper.ToObject(DownAssetsInfo, '{"path": "p", "size": 3, "other": 1}')
    cases({
      {getmetatable(back) == getmetatable(info("x", 0)), true},
      {back.path, "ui/main.bundle"}, {back.size, 12},
      {back.md5, "0cc175b9c0f1b6a831c399e269772661"},
      {getmetatable(z) == getmetatable(zip), true},
      {z.path, "pack.zip"}, {z.size, 7}, {#z.files, 2}, {z.files[2], "b.txt"}, {z.md5, nil},
      {type(plain), "table"}, {plain.path, "ui/main.bundle"}, {plain.size, 12},
      {nested.first.path, "n"}, {nested.list[1].size, 2},
      {JsonMapper.ToJson(info("j", 5)), '{"path":"j","size":5,"md5":null}'},
      {mapped.path, "p"}, {mapped.size, 3}, {mapped.md5, nil},
    })
  )lua");
  EXPECT_EQ(PlayerPrefs::GetString("info"),
            R"({"path":"ui/main.bundle","size":12,"md5":"0cc175b9c0f1b6a831c399e269772661"})");
  // The md5 that was not set is stored as null and reads back as nil.
  EXPECT_EQ(PlayerPrefs::GetString("zip"),
            R"({"path":"pack.zip","size":7,"md5":null,"files":["a.txt","b.txt"]})");
}

TEST_F(DataBaseRecordTest, ListsOfRecords) {
  // DownloadList can be stored because it is a list of records, although the DownloadStatus that
  // holds it cannot be written itself. A typed read of a key that was never written gives an empty
  // list, just as in C++.
  Run(R"lua(
    for i = 1, 3 do DataBase.PushList("files", info("f" .. i, i)) end
    DataBase.SetList("files", info("second", 20), 2)
    local all = DataBase.GetList(DownAssetsInfo, "files")
    local status = DownloadStatus.new()
    status.DownloadList = {info("d1", 1), info("d2", 2)}
    DataBase.Set("queue", status.DownloadList)
    local queue = DataBase.GetList(DownAssetsInfo, "queue")
    cases({
      {#all, 3}, {all[1].path, "f1"}, {all[2].path, "second"}, {all[2].size, 20},
      {all[3].size, 3},
      {DataBase.GetList(DownAssetsInfo, "files", 3).path, "f3"},
      {DataBase.GetList("files", 1).path, "f1"}, {DataBase.GetListCount("files"), 3},
      {#DataBase.GetList(DownAssetsInfo, "never"), 0},
      {#queue, 2}, {queue[2].path, "d2"},
    })
  )lua");
  // The compiler joins the two adjacent literals, so this is one text without a line break.
  EXPECT_EQ(PlayerPrefs::GetString("files"),
            R"([{"path":"f1","size":1,"md5":null},{"path":"second","size":20,"md5":null},)"
            R"({"path":"f3","size":3,"md5":null}])");
}

TEST_F(DataBaseRecordTest, ValuesThatDoNotMapFailClearlyAndWriteNothing) {
  // "bad" is written as a plain table, so its text size is accepted and fails only when it is read
  // as a record. 1.5 is a valid number but not an integer. The path for "mixed" is $.size and not
  // $[1].size because it starts at the element. DownloadStatus is refused in both directions, even
  // for the key "never", where a mappable type would give an empty list, so the type is checked
  // regardless of what is stored.
  Run(R"lua(
    DataBase.Set("bad", {path = "p", size = "big"})
    DataBase.Set("n", 1)
    DataBase.PushList("mixed", info("ok", 1))
    DataBase.PushList("mixed", {size = 1.5})
    local status = DownloadStatus.new()
    local errors = {
      {"DataBase.Set: cannot write a DownloadStatus as JSON (it has no JSON fields)",
       DataBase.Set, "s", status},
      {"DataBase.PushList: cannot write a DownloadStatus as JSON", DataBase.PushList, "l",
       {status}},
      {"JsonMapper.ToJson: cannot write a DownloadStatus as JSON", JsonMapper.ToJson, status},
      {"DataBase.Get: cannot map a value to DownloadStatus: it has no JSON fields",
       DataBase.Get, DownloadStatus, "n"},
      {"DataBase.GetList: cannot map a value to DownloadStatus", DataBase.GetList,
       DownloadStatus, "never"},
      {"JSON value at $.size: expected an integer, got string \"big\"", DataBase.Get,
       DownAssetsInfo, "bad"},
      {"JSON value at $: expected an object, got integer 1", DataBase.Get, DownAssetsInfo, "n"},
      {"JSON value at $.size: expected an integer, got number 1.5", DataBase.GetList,
       DownAssetsInfo, "mixed"},
      {"JSON value at $.size: expected an integer", JsonMapper.ToObject, DownAssetsInfo,
       '{"size": "x"}'},
    }
    for _, e in ipairs(errors) do fails(table.unpack(e)) end
  )lua");
  // The status was refused both on its own and inside a list, and neither attempt may leave a key
  // behind.
  EXPECT_FALSE(PlayerPrefs::HasKey("s"));
  EXPECT_FALSE(PlayerPrefs::HasKey("l"));
}

}  // namespace
}  // namespace hs
