// The delegate table: which script functions cross into host code, and the named callback types
// made from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <typeindex>
#include <vector>

#include "hotfix/bridge_fixture.h"
#include "hotfix/delegate_table.h"
#include "platform/script/bind.h"

namespace hs {
namespace {

using namespace delegate_types;
using script::DelegateKind;
using script::ScriptValue;

// Holds the expected delegate table and checks both its contents and its behaviour. A Lua function
// can become a host callback only under a registered signature, and a convertor then turns it into
// a named callback type. ExpectTables compares the registry entry by entry with the three lists,
// so their order matters as much as their text. The remaining tests go through the fixture's Make,
// which stores a Lua function in a global and reads it back as a C++ callback, usually checking
// the effect through the global Seen. They end with callbacks that fail or outlive their domain.
struct Signature {
  DelegateKind kind;
  std::string signature;
};

// The procedure and function tables, in registration order, in the registry's own notation.
const std::vector<std::string> kProcedures = {
    "void(bool)",
    "void(void())",
    "void(GameObject*)",
    "void(string)",
    "void(int)",
    "void(float)",
    "void(double)",
    "void(JsonData)",
    "void(Color)",
    "void(EventContext)",
    "void(int, int)",
    "void(int, GObject*)",
    "void(bool, JsonData)",
    "void(bool, string, Texture2D*)",
    "void(Vector2)",
    "void(vector<JsonData>)",
    "void(double, double)",
    "void(string, double)",
    "void(int, int, int)",
    "void(WebRequest)",
    "void(Texture2D*)",
    "void(GTweener)",
    "void(FileInfo)",
    "void(string, string, AssetType, PackageItem)",
    "void(Collision)",
    "void(Collider*)",
    "void(ScriptValue)",
    "void(int, int64)",
    "void(TimerClock)",
    "void(int, string)",
    "void(object)",
    "void(int64, bool)",
    "void(int64, string)",
    "void(string, vector<int>)",
    "void(string, vector<int>, int)",
    "void(string, string, vector<int>, int)",
    "void(string, vector<int>, int, int)",
    "void(string, vector<int>, int64)",
    "void(string, string, vector<int>, int64)",
    "void(string, vector<int>, int64, int)",
    "void(int64)",
    "void(vector<ScriptValue>)",
    "void(int64, string, string)",
    "void(PointerEventData)",
    "void(string, string)",
    "void(string, string, string)",
    "void(int, int, Vector2)",
    "void(HttpRequest)",
    "void(string, bool)",
    "void(WebSocket)",
    "void(WebSocket, string)",
    "void(WebSocket, vector<uint8>)",
    "void(WebSocket, error)",
    "void(WebSocket, uint16, string)",
    "void(HubConnection, Uri, Uri)",
    "void(HubConnection)",
    "void(HubConnection, string)",
    "void(HubConnection, HubTransport, HubTransportEvent)",
    "void(Vector3)",
    "void(bool, string)",
    "void(AntiAddictionRecord)",
};

// Signatures that return a value. The notation puts the result first, so "void()()" is a function
// that takes nothing and returns a void() callback.
const std::vector<std::string> kFunctions = {
    "bool()",
    "void()()",
    "GameObject*()",
    "string()",
    "bool(string)",
    "int()",
    "float()",
    "double()",
    "JsonData()",
    "Color()",
    "int(int)",
    "EventContext()",
    "JsonData(bool)",
    "Texture2D*(bool, string)",
    "Vector2()",
    "int(JsonData, JsonData)",
    "int(int, int)",
    "int(ScriptValue, ScriptValue)",
    "int(vector<uint8>, int)",
    "Object(string, string, AssetType, DestroyMethod)",
    "Object(LoadResourceAdapter)",
    "Task<bool>()",
    "int(vector<ScriptValue>, vector<ScriptValue>)",
    "Vector3()",
};

// One expected convertor: a named host type and the plain signature it is made from.
struct Convertor {
  // Compared by type identity, because several named types share a signature; TweenCallback and
  // UiEventCallback both come from void().
  std::type_index named;
  // Written in the registry's notation and matched as exact text, including the space after each
  // comma.
  std::string from;
};

// Order counts here too. These entries come after all procedures and functions, so the first one
// sits at index 61 + 24 = 85.
const std::vector<Convertor> kConvertors = {
    {typeid(TweenSetter<double>), "void(double)"},
    {typeid(UiTweenerCallback), "void(GTweener)"},
    {typeid(Comparison<ScriptValue>), "int(ScriptValue, ScriptValue)"},
    {typeid(PlayCompleteCallback), "void()"},
    {typeid(TweenCallback), "void()"},
    {typeid(UiEventCallback), "void()"},
    {typeid(UiEventContextCallback), "void(EventContext)"},
    {typeid(TweenGetter<float>), "float()"},
    {typeid(TweenGetter<double>), "double()"},
    {typeid(TweenSetter<float>), "void(float)"},
    {typeid(TweenGetter<int>), "int()"},
    {typeid(TweenSetter<int>), "void(int)"},
    {typeid(TweenGetter<Vector2>), "Vector2()"},
    {typeid(TweenSetter<Vector2>), "void(Vector2)"},
    {typeid(UiTweenCallback), "void()"},
    {typeid(TransitionHook), "void()"},
    {typeid(ListItemRenderer), "void(int, GObject*)"},
    {typeid(Comparison<JsonData>), "int(JsonData, JsonData)"},
    {typeid(LoadResourceAsync), "void(string, string, AssetType, PackageItem)"},
    {typeid(TimerCallBack), "void(TimerClock)"},
    {typeid(WebSocketOpenedCallback), "void(WebSocket)"},
    {typeid(WebSocketMessageCallback), "void(WebSocket, string)"},
    {typeid(WebSocketBinaryCallback), "void(WebSocket, vector<uint8>)"},
    {typeid(WebSocketClosedCallback), "void(WebSocket, uint16, string)"},
    {typeid(WebSocketErrorCallback), "void(WebSocket, string)"},
    {typeid(Comparison<std::vector<ScriptValue>>), "int(vector<ScriptValue>, vector<ScriptValue>)"},
    {typeid(Comparison<int>), "int(int, int)"},
    {typeid(TweenSetter<std::string>), "void(string)"},
    {typeid(TweenGetter<std::string>), "string()"},
    {typeid(TweenSetter<Vector3>), "void(Vector3)"},
    {typeid(TweenGetter<Vector3>), "Vector3()"},
};

class DelegateTableTest : public testing::BridgeTest {
 protected:
  // The base class goes first because it loads the domain that the registrations below use.
  void SetUp() override {
    BridgeTest::SetUp();
    // Least types of later subsystems, registered here so that callbacks can receive them.
    domain->Class<Vector2>("Vector2")
        .Constructor<float, float>()
        .Field("x", &Vector2::x)
        .Field("y", &Vector2::y);
    domain->Class<Vector3>("Vector3")
        .Constructor<float, float, float>()
        .Field("x", &Vector3::x)
        .Field("y", &Vector3::y)
        .Field("z", &Vector3::z);
    // No constructor is given for this and the following types: the tests create the objects in
    // C++ and the script only receives them.
    domain->Class<WebSocket>("WebSocket").Property("url", &WebSocket::url);
    domain->Class<GTweener>("GTweener").Field("duration", &GTweener::duration);
    domain->Class<EventContext>("EventContext").Field("type", &EventContext::type);
    domain->Class<TimerClock>("TimerClock").Property("id", &TimerClock::id);
    domain->Class<PackageItem>("PackageItem").Field("name", &PackageItem::name);
    domain->Class<AssetType>("AssetType").Property("name", &AssetType::name);
    domain->Class<GObject>("GObject");
  }

  // The named callback made from the Lua function `fn`.
  template <class Named>
  Named Make(std::string_view fn) {
    // A function literal is an expression, not a statement, so it is assigned to the global F
    // first. The next call overwrites F, so an earlier callback must not depend on that global.
    Run(std::string("F = ") + std::string(fn));
    return Get<Named>("F");
  }
  std::string Seen() { return Get<std::string>("Seen"); }
};

// Walks `entries` from the first against the three tables.
void ExpectTables(const std::vector<script::DelegateEntry>& entries) {
  // The fixed sizes catch a line lost from or added to a list by accident. ASSERT needs a void
  // function and leaves only this helper, not the calling test.
  ASSERT_EQ(kProcedures.size(), 61u);
  ASSERT_EQ(kFunctions.size(), 24u);
  ASSERT_EQ(kConvertors.size(), 31u);
  // Guards the indexing below. More entries than the lists hold are allowed, because a loaded
  // domain has further ones at the end.
  ASSERT_GE(entries.size(), kProcedures.size() + kFunctions.size() + kConvertors.size());
  // One index runs through all three loops, so a single missing entry shifts everything after it
  // and produces a long row of failures; the first one is the real place.
  size_t i = 0;
  for (const auto& s : kProcedures) {
    EXPECT_EQ(entries[i].kind, DelegateKind::Procedure) << i;
    EXPECT_EQ(entries[i].signature, s) << "procedure #" << i + 1;
    ++i;
  }
  for (const auto& s : kFunctions) {
    EXPECT_EQ(entries[i].kind, DelegateKind::Function) << i;
    // Numbers in messages count from 1 within their own list: index 61 is function #1.
    EXPECT_EQ(entries[i].signature, s) << "function #" << i - kProcedures.size() + 1;
    ++i;
  }
  for (const auto& c : kConvertors) {
    // The same numbering for convertors: at index 85, 85 - 61 - 24 + 1 = 1.
    size_t n = i - kProcedures.size() - kFunctions.size() + 1;
    EXPECT_EQ(entries[i].kind, DelegateKind::Convertor) << i;
    EXPECT_EQ(entries[i].type, c.named) << "convertor #" << n << " makes " << entries[i].namedType;
    EXPECT_EQ(entries[i].signature, c.from) << "convertor #" << n;
    ++i;
  }
}

TEST_F(DelegateTableTest, EveryEntryIsRegisteredInTableOrder) {
  // An empty domain shows what RegisterDelegateTable adds by itself, so the total can be checked
  // exactly: 61 + 24 + 31 = 116.
  script::ScriptDomain fresh;
  RegisterDelegateTable(fresh);
  EXPECT_EQ(fresh.Delegates().size(), kProcedures.size() + kFunctions.size() + kConvertors.size());
  ExpectTables(fresh.Delegates());
  // The host registers the table before any other bridge: the subsystems' own entries follow it.
  ExpectTables(domain->Delegates());
}

// The fixture has already loaded once. A second Load has to keep the same domain and must not
// repeat the registrations.
TEST_F(DelegateTableTest, LoadingAgainAddsNothing) {
  size_t before = domain->Delegates().size();
  HotfixRuntimeManager::Load(std::vector<uint8_t>{});
  EXPECT_EQ(HotfixRuntimeManager::appdomain(), domain);
  EXPECT_EQ(domain->Delegates().size(), before);
}

TEST_F(DelegateTableTest, ScriptFunctionsCrossUnderRegisteredSignaturesOnly) {
  // A timer-like host API: its callbacks take (elapsed, total).
  std::function<void(int, int)> onTick;
  std::function<void()> onDone;
  domain->Function("StartTimer",
                   [&](std::function<void(int, int)> tick, std::function<void()> done) {
                     onTick = std::move(tick);
                     onDone = std::move(done);
                   });
  // Binding a host function with an unknown callback type is accepted. The failure comes when a
  // script passes a Lua function to it.
  domain->Function("Unregistered", [](std::function<void(int, double)>) {});
  domain->Function("UnregisteredResult", [](std::function<int(std::string)>) {});

  Run(R"(
    Ticks = {}
    StartTimer(function(elapsed, total) Ticks[#Ticks + 1] = elapsed .. "/" .. total end,
               function() Ticks[#Ticks + 1] = "done" end)
  )");
  // The script sees the arguments in host order: 1 and 3 become "1/3".
  onTick(1, 3);
  onTick(2, 3);
  onDone();
  EXPECT_EQ(Get<std::vector<std::string>>("Ticks"),
            (std::vector<std::string>{"1/3", "2/3", "done"}));

  // Near matches do not help: void(int, int) and void(double, double) are registered, but a
  // signature has to match as a whole.
  EXPECT_NE(ErrorOf("Unregistered(function(a, b) end)")
                .find("no delegate registered for void(int, double)"),
            std::string::npos);
  // bool(string) is in the table, so this also shows that the result type is part of the match.
  EXPECT_NE(ErrorOf("UnregisteredResult(function(s) return 1 end)")
                .find("no delegate registered for int(string)"),
            std::string::npos);
}

TEST_F(DelegateTableTest, ComparisonConvertorsSortHostLists) {
  domain->Function("SortInts", [](std::vector<int> list, Comparison<int> compare) {
    // A negative result puts a first. With b - a, comparing 5 and 1 gives 1 - 5 = -4, so 5 goes
    // ahead and the order is descending.
    std::stable_sort(list.begin(), list.end(), [&](int a, int b) { return compare(a, b) < 0; });
    return list;
  });
  domain->Function(
      "SortObjects", [](std::vector<ScriptValue> list, Comparison<ScriptValue> compare) {
        // The list holds references to Lua tables; sorting moves those references and leaves the
        // tables themselves alone.
        std::stable_sort(list.begin(), list.end(), [&](const ScriptValue& a, const ScriptValue& b) {
          return compare(a, b) < 0;
        });
        return list;
      });
  Run(R"(
    Descending = SortInts({3, 1, 4, 1, 5}, function(a, b) return b - a end)
    local items = { {name = "b", rank = 2}, {name = "c", rank = 3}, {name = "a", rank = 1} }
    local sorted = SortObjects(items, function(x, y) return x.rank - y.rank end)
    Names = {}
    for i, item in ipairs(sorted) do Names[i] = item.name end
    SameTables = sorted[1] == items[3]
  )");
  EXPECT_EQ(Get<std::vector<int>>("Descending"), (std::vector<int>{5, 4, 3, 1, 1}));
  // Ranks 1, 2 and 3 belong to a, b and c, and x.rank - y.rank sorts them upwards.
  EXPECT_EQ(Get<std::vector<std::string>>("Names"), (std::vector<std::string>{"a", "b", "c"}));
  // items[3] has rank 1 and comes first after sorting. Lua's == on plain tables means identity, so
  // no copies were made on the way through the host.
  EXPECT_TRUE(Get<bool>("SameTables"));
}

// Each convertor hands the host's arguments over unchanged and in order, and hands the script's
// result back.
TEST_F(DelegateTableTest, ConvertedCallbacksPassArgumentsAndResults) {
  // The script builds a string from the argument, so the text shows both that the call arrived and
  // how the value was converted.
  Make<TweenSetter<double>>("function(v) Seen = 'set ' .. v end")(2.5);
  EXPECT_EQ(Seen(), "set 2.5");
  Make<TweenSetter<int>>("function(v) Seen = 'set ' .. v end")(7);
  EXPECT_EQ(Seen(), "set 7");
  Make<TweenSetter<std::string>>("function(v) Seen = 'set ' .. v end")("txt");
  EXPECT_EQ(Seen(), "set txt");
  // Vector fields are floats, and Lua prints a whole float with ".0", so 1 appears as "1.0".
  Make<TweenSetter<Vector2>>("function(v) Seen = v.x .. ',' .. v.y end")(Vector2{1, 2});
  EXPECT_EQ(Seen(), "1.0,2.0");
  Make<TweenSetter<Vector3>>("function(v) Seen = v.x .. ',' .. v.z end")(Vector3{1, 2, 3});
  EXPECT_EQ(Seen(), "1.0,3.0");

  // 1.5 and 0.25 are exact in binary, which makes a plain equality check sound.
  EXPECT_EQ(Make<TweenGetter<float>>("function() return 1.5 end")(), 1.5f);
  EXPECT_EQ(Make<TweenGetter<double>>("function() return 0.25 end")(), 0.25);
  EXPECT_EQ(Make<TweenGetter<int>>("function() return 42 end")(), 42);
  EXPECT_EQ(Make<TweenGetter<std::string>>("function() return 'now' end")(), "now");
  // Needs the Vector2 constructor registered in SetUp, as the script creates the value itself.
  EXPECT_EQ(Make<TweenGetter<Vector2>>("function() return Vector2.new(3, 4) end")(),
            (Vector2{3, 4}));
  EXPECT_EQ(Make<TweenGetter<Vector3>>("function() return Vector3.new(3, 4, 5) end")(),
            (Vector3{3, 4, 5}));
}

TEST_F(DelegateTableTest, NamedCallbacksOfUiSocketsAndTimers) {
  auto ws = std::make_shared<WebSocket>("ws://127.0.0.1:1/chat");
  auto tweener = std::make_shared<GTweener>();
  tweener->duration = 0.5f;
  auto context = std::make_shared<EventContext>();
  context->type = "onClick";
  // Created by the runtime's UI and held as a plain pointer, matching the GObject* in
  // ListItemRenderer's signature.
  auto* row = rt->ui().Create<GObject>();
  row->set_name("row");

  // One variadic function serves every callback type below, so the number of joined parts also
  // proves how many arguments were passed.
  const std::string record = "function(...) Seen = Describe(...) end";
  // Describe tells host objects apart by getmetatable, which yields the registered class name for
  // them. Plain strings and numbers match no branch and go straight to tostring.
  Run(R"(
    function Describe(...)
      local out = {}
      for i = 1, select("#", ...) do
        local v = select(i, ...)
        local mt = getmetatable(v)
        if mt == "WebSocket" then v = v.url
        elseif mt == "GTweener" then v = "tween " .. v.duration
        elseif mt == "EventContext" then v = v.type
        elseif mt == "GObject" then v = v.name
        elseif mt == "TimerClock" then v = "timer " .. v.id
        elseif mt == "PackageItem" then v = "item " .. v.name
        elseif mt == "AssetType" then v = "type " .. v.name end
        out[#out + 1] = tostring(v)
      end
      return table.concat(out, "|")
    end
  )");
  Make<WebSocketOpenedCallback>(record)(ws);
  EXPECT_EQ(Seen(), "ws://127.0.0.1:1/chat");
  Make<WebSocketMessageCallback>(record)(ws, "hello");
  EXPECT_EQ(Seen(), "ws://127.0.0.1:1/chat|hello");
  Make<WebSocketBinaryCallback>(record)(ws, std::vector<uint8_t>{'a', 0, 'b'});
  // The explicit length keeps the zero byte, where a plain literal would stop: 21 characters of
  // address, 1 separator and 3 bytes of data make 25.
  EXPECT_EQ(Seen(), std::string("ws://127.0.0.1:1/chat|a\0b", 25));
  // The host's uint16 arrives as an ordinary number and prints as 1000.
  Make<WebSocketClosedCallback>(record)(ws, uint16_t{1000}, "bye");
  EXPECT_EQ(Seen(), "ws://127.0.0.1:1/chat|1000|bye");
  Make<WebSocketErrorCallback>(record)(ws, "reset");
  EXPECT_EQ(Seen(), "ws://127.0.0.1:1/chat|reset");

  Make<UiTweenerCallback>(record)(tweener);
  EXPECT_EQ(Seen(), "tween 0.5");
  Make<UiEventContextCallback>(record)(context);
  EXPECT_EQ(Seen(), "onClick");
  Make<ListItemRenderer>(record)(3, row);
  EXPECT_EQ(Seen(), "3|row");
  auto item = std::make_shared<PackageItem>();
  item->name = "bg";
  // Four arguments of different kinds check the order: two strings, a type descriptor and an
  // object.
  Make<LoadResourceAsync>(record)("bg", ".png", AssetType::Of<GObject>("GObject"), item);
  EXPECT_EQ(Seen(), "bg|.png|type GObject|item bg");
  Make<TimerCallBack>(record)(std::make_shared<TimerClock>());
  // A newly made TimerClock has id 0.
  EXPECT_EQ(Seen(), "timer 0");

  // The callbacks without arguments are distinct types of the same signature.
  int calls = 0;
  // Here the function stored in F is itself a host function, so the call goes from C++ through Lua
  // and back to C++. It refers to the local counter and must not be called after this test.
  domain->Function("Count", [&] { ++calls; });
  Make<TweenCallback>("Count")();
  Make<UiTweenCallback>("Count")();
  Make<UiEventCallback>("Count")();
  Make<PlayCompleteCallback>("Count")();
  Make<TransitionHook>("Count")();
  EXPECT_EQ(calls, 5);

  Run("Longer, Shorter = {1, 2}, {1}");
  // Both lists reach Lua as tables, so # works on them: 2 - 1 = 1.
  EXPECT_EQ(Make<Comparison<std::vector<ScriptValue>>>("function(a, b) return #a - #b end")(
                Get<std::vector<ScriptValue>>("Longer"), Get<std::vector<ScriptValue>>("Shorter")),
            1);
}

TEST_F(DelegateTableTest, AWrongScriptCallbackFailsWhenTheHostCallsIt) {
  // Wrapping does not check the function ...
  auto compare = Make<Comparison<int>>("function(a, b) return 'not a number' end");
  auto getter = Make<TweenGetter<float>>("function() end");
  auto failing = Make<TweenSetter<int>>("function(v) error('setter broke at ' .. v) end");
  // ... invoking does.
  try {
    // A string that is no number cannot become the int that the comparison has to return.
    compare(1, 2);
    FAIL() << "no error";
  } catch (const script::ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("bad value"), std::string::npos) << e.what();
  }
  // Returning nothing is an error too; the getter does not fall back to 0.
  EXPECT_THROW(getter(), script::ScriptError);
  try {
    // The value 9 in the message shows that the argument reached the script before it failed.
    failing(9);
    FAIL() << "no error";
  } catch (const script::ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("setter broke at 9"), std::string::npos) << e.what();
  }
}

// The result type decides: a void callback can be dropped without harm, but a getter has no honest
// value to return, so it throws.
TEST_F(DelegateTableTest, ACallbackOfADisposedDomainDoesNothingOrThrowsWhenItMustAnswer) {
  auto setter = Make<TweenSetter<int>>("function(v) Seen = v end");
  auto getter = Make<TweenGetter<int>>("function() return 1 end");
  // Disposing the manager and clearing the fixture's pointer drop the references; the domain
  // itself lives until the next frame.
  HotfixRuntimeManager::Dispose();
  domain.reset();
  player().Step();  // the domain is released here
  EXPECT_NO_THROW(setter(1));
  try {
    getter();
    FAIL() << "no error";
  } catch (const script::ScriptError& e) {
    // The message has to give the cause, so that a late call is not mistaken for a script error.
    EXPECT_NE(std::string(e.what()).find("disposed"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace hs
