/*
 * Drives the utility functions through their Lua bindings, to show that arguments, results and
 * errors cross between script and C++ as intended. The tests pass Run a chunk whose cases tables
 * pair a value got with the value expected, while fails calls a function that must raise an error
 * containing the given text. Rows are evaluated from top to bottom, so one that moves the seed or
 * shortens a list decides what later rows see. Tests that depend on the clock set it before their
 * chunk runs.
 */
#include "util/util_bindings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/script/bind.h"
#include "platform/script/script_domain.h"
#include "util/serialize_dictionary.h"
#include "util_fixture.h"

#include "support/lua_prelude.h"

namespace hs {
namespace {

using testing::At;
using testing::UnixMs;

// Lua helpers of every test script: tables of {got, expected} cases, and expected errors.

using UtilBindingsTest = testing::UtilScriptTest;

TEST_F(UtilBindingsTest, WorkedExamples) {
  // The 16-digit MD5 is the middle of the 32-digit one, without its first and last 8 digits, and
  // the Base64 form encodes the 16 raw bytes, not the hex text. The seed row must follow the draw,
  // since 49297 is what one draw from seed 0 leaves behind. 90061 seconds are 1 day, 1 hour, 1
  // minute and 1 second: the description keeps the two largest units, and the clock format drops
  // the day.
  Run(R"lua(
    Utility.SetSeed(0)
    cases {
      {StringExtension.GetMD5_32("abc"), "900150983CD24FB0D6963F7D28E17F72"},
      {StringExtension.GetMD5_16("abc"), "3CD24FB0D6963F7D"},
      {StringExtension.GetMD5_Base64("abc"), "kAFQmDzST7DWlj99KOF/cg=="},
      {Utility.SeededRandom(0, 100), 21},
      {Utility.seed, 49297},
      {Utility.GetFormatSize(1536, " "), "1.5 KB"},
      {Utility.GetFormatSize(2097152, ""), "2MB"},
      {Utility.GetFormatSize(1362), "1.33KB"},
      {TimeExtenstion.GetTimeDescSecond(90061), "1天1小时"},
      {TimeExtenstion.GetTimeFormatBySecond(90061), "01:01:01"},
      {TimeExtenstion.GetTimeDescMs(61999), "1分钟1秒"},
      {TimeExtenstion.GetTimeMS(1999, 0), "1秒"},
      {TimeExtenstion.GetTime(99, 100), nil},
      {TimeExtenstion.GetTime(3700, 100), "1小时"},
      {TimeExtenstion.WeekDayFormat("Sunday"), "星期日"},
      {TimeExtenstion.WeekDayFormat(nil), ""},
    }
  )lua");
}

TEST_F(UtilBindingsTest, StringExtensionTextsAndCipher) {
  // Empty text gets no colour tags and nil stays nil. Encrypting nil with the key "bad" gives nil
  // and no error, so missing text is dealt with before the key's length is checked; with real
  // text, a 5-byte key fails. "YWJj" is valid Base64 but decodes to the 3 bytes "abc", which
  // cannot be whole 16-byte cipher blocks, so it reaches a different error than "not base64!"
  // does.
  Run(R"lua(
    local key = "0123456789abcdef"
    local enc = StringExtension.AesEncrypt("hello", key)
    cases {
      {StringExtension.Red("HP"), "[color=#FF0000]HP[/color]"},
      {StringExtension.Red(""), ""},
      {StringExtension.Red(nil), nil},
      {StringExtension.Glod("x"), "[color=#FEFE00]x[/color]"},
      {StringExtension.BlueSea("x"), "[color=#00FFFF]x[/color]"},
      {StringExtension.Gray("x"), "[color=#666666]x[/color]"},
      {StringExtension.Color("x", ""), "x"},
      {StringExtension.Color("x", "ABCDEF"), "[color=#ABCDEF]x[/color]"},
      {enc, "Z0x+8454yr2c7JwSWCOmOQ=="},
      {StringExtension.AesDecrypt(enc, key), "hello"},
      {StringExtension.AesEncrypt("", key), nil},
      {StringExtension.AesEncrypt(nil, "bad"), nil},
      {StringExtension.ToBase64("中文"), "5Lit5paH"},
      {StringExtension.FromBase64("5Lit5paH"), "中文"},
    }
    fails("got 5 bytes", StringExtension.AesEncrypt, "x", "short")
    fails("Base64", StringExtension.AesDecrypt, "not base64!", key)
    fails("not a whole number", StringExtension.AesDecrypt, "YWJj", key)
    fails("Base64", StringExtension.FromBase64, "***")
    fails("string expected", StringExtension.GetMD5_32, nil)
  )lua");
}

TEST_F(UtilBindingsTest, TimeFromTheRuntimeClock) {
  const auto now = At(2024, 3, 10, 20, 30, 0, 8);  // Sunday, local +08:00
  SetNow(now);
  // The instants become script globals in a chunk of their own, which must load before the one
  // that reads them. The three dates are a Sunday, the Saturday before it and that week's Friday.
  domain.LoadAssembly("nowMs = " + std::to_string(UnixMs(now)) + "\n" + "saturdayMs = " +
                          std::to_string(UnixMs(At(2024, 3, 9, 23, 59, 59, 8))) + "\n" +
                          "fridayMs = " + std::to_string(UnixMs(At(2024, 3, 8, 10, 0, 0, 8))),
                      "times");
  // The argument's type picks the form of GetLocalTime: a boolean asks for a number in
  // milliseconds or seconds, a number is an instant to format. SetTimeOffset takes the current
  // time from elsewhere and stores local minus given: (nowMs + eight) - (nowMs - 5000) = eight +
  // 5000, after which GetNowTime returns nowMs - 5000. The last row shows that the refused
  // math.mininteger left this offset alone. The format of 1048576 letters must come back whole,
  // not cut to a buffer's size.
  Run(R"lua(
    local eight = 8 * 3600 * 1000
    cases {
      {TimeExtenstion.GetLocalTime(true), nowMs + eight},
      {TimeExtenstion.GetLocalTime(false), (nowMs + eight) // 1000},
      {TimeExtenstion.GetNowTime(true), nowMs + eight},
      {TimeExtenstion.GetLocalTime(nowMs), "2024-03-10 20:30:00"},
      {TimeExtenstion.GetYearMonthDay(nowMs), "2024-03-10"},
      {TimeExtenstion.GetChatTimeDesc(nowMs - 3600000), "19:30:00"},
      {TimeExtenstion.GetChatTimeDesc(saturdayMs), "昨天 23:59:59"},
      {TimeExtenstion.GetChatTimeDesc(fridayMs), "周五 10:00:00"},
      {TimeExtenstion.ToLocalDateTime(nowMs, "ddd H:mm"), "周日 20:30"},
      {TimeExtenstion.ToLocalDateTime(nowMs).Hour, 20},
      {TimeExtenstion.ToLocalDateTime(nowMs).DayOfWeek, 0},
      {TimeExtenstion.ToLocalDateTime(nowMs):ToString("yyyy/M/d"), "2024/3/10"},
      {TimeExtenstion.TimeFormat(0, "yyyy-MM-dd HH:mm", true), "1970-01-01 08:00 星期四"},
      {TimeExtenstion.startTime.Year, 1970},
      {TimeExtenstion.timeOffset, 0},
    }
    TimeExtenstion.SetTimeOffset(nowMs - 5000)
    cases {
      {TimeExtenstion.GetNowTime(true), nowMs - 5000},
      {TimeExtenstion.timeOffset, eight + 5000},
      {TimeExtenstion.GetTimeOffset(), eight + 5000.0},
      {TimeExtenstion.GetTime(TimeExtenstion.GetNowTime(false) + 120), "2分"},
    }
    fails("unterminated", TimeExtenstion.ToLocalDateTime, nowMs, "'open")
    fails("too far from the local clock", TimeExtenstion.SetTimeOffset, math.mininteger)
    local long = string.rep("A", 1 << 20)
    cases {
      {TimeExtenstion.ToLocalDateTime(nowMs, long) == long, true},
      {TimeExtenstion.TimeFormat(0, long, true) == long .. " 星期四", true},
      {TimeExtenstion.ToLocalDateTime(nowMs):ToString(long) == long, true},
    }
    cases { {TimeExtenstion.timeOffset, eight + 5000} }
  )lua");
}

TEST_F(UtilBindingsTest, UtilityFunctions) {
  // Ages depend on the local date, so the clock is fixed at March 10th 2024: someone born on
  // 2006-03-10 turns 18 that day, someone born on 2006-03-11 a day later.
  SetNow(At(2024, 3, 10, 9, 0, 0, 8));
  // Maximum and minimum take either separate numbers or one table, and an empty table is an error.
  // For the phone check nil means accepted, and text is the message to show. CheckCharChinese
  // takes a character or its numeric code. The rejected birth date is quoted as the 8 digits cut
  // from the number, "20061340".
  Run(R"lua(
    local a, b = Utility.Swap("left", "right")
    Utility.seed = 7
    cases {
      {Utility.GetMaxValue(3, 7, 5), 7},
      {Utility.GetMinValue(3, 7, 5), 3},
      {Utility.GetMaxValue(1, 2, 3, 4, 5), 5},
      {Utility.GetMaxValue({1, 9, 4}), 9},
      {Utility.GetMinValue({1.5, -2}), -2},
      {Utility.CalcPage(11, 5), 3},
      {Utility.CalcPageF(10, 5), 2},
      {a, "right"}, {b, "left"},
      {Utility.seed, 7},
      {Utility.CheckPhoneCn("13800138000"), nil},
      {Utility.CheckPhoneCn("1380013800"), "手机号必须是11位"},
      {Utility.CheckPhoneCn(nil), "手机号必须是11位"},
      {Utility.CheckCharChinese("中"), true},
      {Utility.CheckCharChinese("a"), false},
      {Utility.CheckCharChinese(128), true},
      {Utility.GetUserState("110105200603101234"), "已成年，未纳入防沉迷系统"},
      {Utility.GetUserState("110105200603111234"), "未成年，纳入防沉迷系统"},
      {Utility.GetUserState(""), ""},
    }
    fails("empty", Utility.GetMaxValue, {})
    fails("\"20061340\"", Utility.GetUserState, "110105200613401234")
    fails("got 10", Utility.GetUserState, "1234567890")
    fails("everyPageNum", Utility.CalcPage, 1, 0)
  )lua");
}

TEST_F(UtilBindingsTest, DictionaryExtensionOnTables) {
  // TryAdd and AddRange with false keep a value that is already there, so a stays 1 until AddRange
  // with true makes it 10. AsciiDictionary sorts by byte value, which puts "B" (66) before "a"
  // (97) and "b" (98). Its result can be walked with ipairs, as records of key and value, or with
  // pairs, and both must keep the sorted order. The number 5 becomes the text "5", but a boolean
  // is refused.
  Run(R"lua(
    local t = {}
    assert(DictionaryExtension.AddOrReplace(t, "a", 1) == t)
    DictionaryExtension.TryAdd(t, "a", 2)
    DictionaryExtension.TryAdd(t, "b", 3)
    DictionaryExtension.AddRange(t, {a = 10, c = 30}, false)
    cases {
      {t.a, 1}, {t.b, 3}, {t.c, 30},
      {DictionaryExtension.GetValue(t, "b"), 3},
      {DictionaryExtension.GetValue(t, "zz"), nil},
      {DictionaryExtension.GetValue(t, "zz", "default"), "default"},
    }
    DictionaryExtension.AddRange(t, {a = 10}, true)
    DictionaryExtension.RemoveValue(t, "b")
    cases { {t.a, 10}, {t.b, nil} }
    fails("key is nil", DictionaryExtension.AddOrReplace, t, nil, 1)
    fails("table expected", DictionaryExtension.GetValue, nil, "a")

    local src = {b = "1", B = "2", a = "3"}
    local sorted = DictionaryExtension.AsciiDictionary(src)
    local keys, fromPairs = {}, {}
    for _, kv in ipairs(sorted) do keys[#keys + 1] = kv.key .. "=" .. kv.value end
    for k, v in pairs(sorted) do fromPairs[#fromPairs + 1] = k .. "=" .. v end
    cases {
      {table.concat(keys, "&"), "B=2&a=3&b=1"},
      {table.concat(fromPairs, "&"), "B=2&a=3&b=1"},
      {src.b, "1"},
      {#DictionaryExtension.AsciiDictionary({}), 0},
      {DictionaryExtension.AsciiDictionary({n = 5})[1].value, "5"},
    }
    fails("must be text", DictionaryExtension.AsciiDictionary, {x = true})
  )lua");
}

TEST_F(UtilBindingsTest, ListExtensionChangesTheTable) {
  // Passing true removes the element returned, so {1, 2, 3, 4} shrinks to {2, 3} over the first
  // rows. Seed 0 lands about 0.21 of the way through the range, which in ten elements is offset 2,
  // the third one, "c". The bag loop ends only because each draw removes an element. Positions
  // count from 1, and the extreme integers must be reported as given, without wrapping into range.
  // A refused removal leaves the list as it was, which the rows after the loop check.
  Run(R"lua(
    local list = {1, 2, 3, 4}
    cases {
      {ListExtension.Top(list), 4}, {#list, 4},
      {ListExtension.Top(list, true), 4}, {#list, 3},
      {ListExtension.Bottom(list, true), 1}, {#list, 2}, {list[1], 2}, {list[2], 3},
      {ListExtension.Top({}), nil},
      {ListExtension.Random(nil), nil},
      {ListExtension.SeededRandom({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, 0), "c"},
      {ListExtension.SeededRandom(nil, 0), nil},
    }
    local one = {"only"}
    cases { {ListExtension.Random(one, true), "only"}, {#one, 0} }
    local drawn, bag = {}, {10, 20, 30}
    while #bag > 0 do drawn[ListExtension.Random(bag, true)] = true end
    cases { {drawn[10] and drawn[20] and drawn[30], true} }
    local r = {"a", "b", "c"}
    cases { {ListExtension.RemoveAtAndReturnAt(r, 2), "b"}, {#r, 2}, {r[2], "c"} }
    fails("outside the list", ListExtension.RemoveAtAndReturnAt, r, 3)
    for _, at in ipairs({0, -1, math.mininteger, math.maxinteger}) do
      fails(("position %d is outside the list of 2 elements"):format(at),
            ListExtension.RemoveAtAndReturnAt, r, at)
    end
    cases { {#r, 2}, {r[1], "a"}, {r[2], "c"} }
    fails("outside the list", ListExtension.SeededRandom, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, -10)
    fails("table expected", ListExtension.Top, nil)
  )lua");
}

TEST_F(UtilBindingsTest, JsonValuesAndMapper) {
  // A key whose value is null still counts as contained, while an array contains no keys, not even
  // "0". Get counts array elements from 1 and gives nil past the end. Lua leaves the order of
  // pairs unspecified, so a plain table is written with its keys sorted to give the same text on
  // each run. A table that contains itself has no end, and the nesting limit is what stops it.
  Run(R"lua(
    local text = '{"a":1,"b":[1,2,"x"],"c":null,"d":{"e":true}}'
    local data = JsonMapper.ToObject(text)
    cases {
      {JsonDataExtension.ContainKey(data, "a"), true},
      {JsonDataExtension.ContainKey(data, "c"), true},
      {JsonDataExtension.ContainKey(data, "zz"), false},
      {JsonDataExtension.ContainKey(data:Get("b"), "0"), false},
      {JsonDataExtension.ContainKey(nil, "a"), false},
      {JsonDataExtension.GetValue(data, "zz"), nil},
      {JsonDataExtension.GetValue(data, "a"):AsInt(), 1},
      {data:Get("b").Count, 3},
      {data:Get("b"):Get(3):AsString(), "x"},
      {data:Get("b"):Get(4), nil},
      {data:Get("d"):Get("e"):AsBool(), true},
      {data:Get("c"):IsNull(), true},
      {data:IsObject(), true},
      {table.concat(data:Keys(), ","), "a,b,c,d"},
      {JsonMapper.ToJson(data), text},
      {data:ToTable().b[3], "x"},
      {data:ToTable().d.e, true},
      {JsonMapper.ToJson({b = 1, a = {1, 2, "x"}, c = true, d = JsonMapper.ToObject("[null]")}),
       '{"a":[1,2,"x"],"b":1,"c":true,"d":[null]}'},
      {JsonMapper.ToJson("t"), '"t"'},
      {JsonMapper.ToJson(nil), "null"},
      {JsonMapper.ToJson(1.5), "1.5"},
    }
    local made = JsonData.new()
    made:Set("k", {1, 2})
    cases { {made:ToJson(), '{"k":[1,2]}'} }
    local cyclic = {}
    cyclic.self = cyclic
    fails("deeper than", JsonMapper.ToJson, cyclic)
    fails("function", JsonMapper.ToJson, {f = print})
    fails("invalid JSON", JsonMapper.ToObject, "{oops")
  )lua");
}

// Every way a script moves JSON around stops at the same nesting limit, with an error instead of
// overflowing the stack.
TEST_F(UtilBindingsTest, JsonNestingIsLimitedOnEveryPath) {
  // j sits exactly at the limit: it can be read, converted and written, but putting it inside
  // anything makes 513 levels and fails. Its element j:Get(1) has 511 levels, so it still fits in
  // a holder. On the table side, one empty table wrapped 511 times makes 512 levels, and the
  // innermost is written as {}. In the last loop a new JsonData adds no level of its own, so 512
  // wraps succeed and the 513th raises the error; levels is set after Add, so it counts only the
  // wraps that worked.
  Run(R"lua(
    local function nested(n) return string.rep("[", n) .. string.rep("]", n) end
    local limit = "JSON nesting deeper than 512 levels"
    fails(limit, JsonMapper.ToObject, nested(100000))
    fails(limit, JsonMapper.ToObject, nested(513))

    local j = JsonMapper.ToObject(nested(512))
    local t = j:ToTable()
    for _ = 1, 511 do t = t[1] end
    cases {
      {j:Get(1):ToJson(false), nested(511)},
      {j:ToJson(false), nested(512)},
      {JsonMapper.ToJson(j, false), nested(512)},
      {next(t), nil},
    }
    fails(limit, function() JsonData.new():Set("k", j) end)
    fails(limit, function() JsonData.new():Add(j) end)
    fails(limit, JsonMapper.ToJson, {j})
    local holder = JsonData.new()
    holder:Add(j:Get(1))
    cases { {holder:ToJson(), nested(512)} }

    -- Lua tables: 512 levels are written, the 513th is refused.
    local tables = {}
    for _ = 1, 511 do tables = {tables} end
    cases { {JsonMapper.ToJson(tables), string.rep("[", 511) .. "{}" .. string.rep("]", 511)} }
    fails(limit, JsonMapper.ToJson, {tables})
    fails(limit, function() JsonData.new():Set("k", {tables}) end)

    -- Wrapping a value again and again stops at the limit too.
    local v, levels = JsonData.new(), 0
    local ok, err = pcall(function()
      for i = 1, 1000 do
        local outer = JsonData.new()
        outer:Add(v)
        v, levels = outer, i
      end
    end)
    cases { {ok, false}, {levels, 512}, {tostring(err):find(limit, 1, true) ~= nil, true} }
  )lua");
}

TEST_F(UtilBindingsTest, SerializeDictionaryLookups) {
  // The script passes GameObject to Get as a type and reads name from the results, so the class is
  // registered before the chunk runs.
  domain.Class<GameObject>("GameObject");
  GameObject* holder = GameObject::Create("Holder");
  auto* dict = holder->AddComponent<SerializeDictionary>();
  // The first entry has an empty key and is found by its object's name, "Icon"; the second is
  // found by its key "btn", although its object is named "Button". Get also checks the type, so
  // asking for "btn" as a SerializeDictionary gives nil, just as a missing key does.
  dict->Values = {{"", GameObject::Create("Icon")}, {"btn", GameObject::Create("Button")}};
  domain.Function("TestDictionary", [dict] { return dict; });
  Run(R"lua(
    local d = TestDictionary()
    cases {
      {d:GetValue("Icon").name, "Icon"},
      {d:Get(GameObject, "btn").name, "Button"},
      {d:Get(GameObject, "btn"), d:GetValue("btn")},
      {d:Get(SerializeDictionary, "btn"), nil},
      {d:Get(GameObject, "missing"), nil},
    }
  )lua");
}

}  // namespace
}  // namespace hs
