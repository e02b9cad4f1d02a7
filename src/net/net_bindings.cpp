/*
 * Makes the HTTP client usable from Lua: registers its request and result records, the lower-level
 * web requests, and the handlers and forms they carry. Lua tables assigned as headers or
 * parameters become ordered lists of key and value pairs, and reading them back builds a fresh
 * table, so a script must assign a changed table again. Handlers go to Lua as their derived class,
 * and tables are read raw, so no script code runs in the middle of a conversion. Bad input is
 * reported by throwing C++ exceptions, with a stack guard putting the Lua stack back.
 * RegisterNetBindings is the way in and registers the platform classes before the client classes
 * that refer to them.
 */
#include "net/net_bindings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/dont_check_certificate_handler.h"
#include "net/http.h"
#include "net/https_web_request_cert.h"
#include "platform/data/json_mapper.h"
#include "platform/script/bind.h"
#include "platform/web/reachability.h"
#include "platform/web/web_request.h"
#include "platform/json_lua.h"

namespace hs {
namespace {

using script::Owned;
using script::Pushed;
using script::ScriptDomain;
using script::ScriptValue;
using Bytes = std::vector<uint8_t>;

// ---- Lua tables as headers and parameters (raw access only: no metamethod may run here) -----

// Restores the stack height on every exit.
class StackRestore {
 public:
  // Takes the height at construction as the one to return to, so create the guard before the first
  // push it should undo. Values pushed earlier stay where they are.
  explicit StackRestore(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
  // Runs on a normal return and on a C++ exception alike. That is why the conversion code below
  // may throw with tables, keys and values still on the stack.
  ~StackRestore() { lua_settop(L_, top_); }
  // A copy would reset the stack a second time, possibly after the caller had pushed values it
  // still needs.
  StackRestore(const StackRestore&) = delete;
  StackRestore& operator=(const StackRestore&) = delete;

 private:
  // Borrowed: the guard neither creates nor closes the state, which must outlive it.
  lua_State* L_;
  int top_;
};

// Makes sure that n more values fit on the Lua stack. Lua does not check this itself on a push
// from C++, so call it before pushing, with n covering the deepest point the caller reaches at one
// time.
void Room(lua_State* L, int n) {
  // lua_checkstack returns 0 when the stack cannot grow. Throwing here lets destructors run,
  // StackRestore among them.
  if (!lua_checkstack(L, n)) throw std::runtime_error("Lua stack overflow");
}

// Writes a number as text without touching the stack slot. The integer 10 gives "10" and the float
// 0.5 gives "0.5", but the float 2.0 gives "2" where Lua's own tostring gives "2.0". Floats keep
// 14 significant digits, so 1/3 becomes "0.33333333333333" and 1e15 becomes "1e+15".
std::string NumberText(lua_State* L, int index) {
  // Integers take their own path because "%.14g" would round long ones: 123456789012345678 would
  // come out as "1.2345678901235e+17".
  if (lua_isinteger(L, index)) return std::to_string(lua_tointeger(L, index));
  char buf[64];
  // The longest "%.14g" output is a sign, 14 digits, a point and an exponent, well inside 64
  // bytes.
  std::snprintf(buf, sizeof buf, "%.14g", lua_tonumber(L, index));
  return buf;
}

// The text of a key of a map table.
std::string KeyText(lua_State* L, int index, const char* what) {
  // The type is tested before lua_tolstring is called, because that function turns a number into a
  // string in its stack slot. On a key that lua_next still needs, this would break the traversal.
  int type = lua_type(L, index);
  if (type == LUA_TSTRING) {
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);
    // Built from pointer and length, so a key with a NUL byte inside is copied whole. The copy
    // also stays valid after the Lua string is popped and collected.
    return std::string(s, n);
  }
  if (type == LUA_TNUMBER) return NumberText(L, index);
  // Reached by booleans, tables and the like, and by nil when a pair has no first element: {{}}
  // given as headers ends with "headers: a key of type nil is not text".
  throw std::invalid_argument(std::string(what) + ": a key of type " + lua_typename(L, type) +
                              " is not text");
}

// How many keys a table has, and whether they are exactly 1..rawlen.
bool IsSequence(lua_State* L, int index, size_t* count) {
  // The loop pushes keys and values, which would shift the meaning of a relative index such as -1,
  // so it is made absolute first.
  index = lua_absindex(L, index);
  // For a table with holes rawlen may be any border, so it proves nothing alone. Counting the keys
  // settles it: {1, nil, 3} has two keys, and with rawlen 3 the count differs, while with rawlen 1
  // the key 3 is out of range. Either way the answer is false.
  size_t n = lua_rawlen(L, index), keys = 0;
  bool sequence = true;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    ++keys;
    // Lua stores a float key with a whole value as an integer, so t[1.0] also passes
    // lua_isinteger. The test for values below 1 comes before the cast, since a negative key would
    // turn into a huge size_t.
    if (!lua_isinteger(L, -2) || lua_tointeger(L, -2) < 1 ||
        static_cast<size_t>(lua_tointeger(L, -2)) > n) {
      // The loop goes on after a mismatch because the caller is promised the full key count.
      sequence = false;
    }
    // Drops the value and leaves the key, from which lua_next finds the following entry.
    lua_pop(L, 1);
  }
  *count = keys;
  // Keys in a table are distinct, so n keys that all lie in 1..n must be exactly 1..n. For {10,
  // 20, x = 1} rawlen is 2 but there are 3 keys, so it counts as a map. An empty table counts as a
  // sequence of length 0.
  return sequence && keys == n;
}

// Entries of a map table in key order, or of an array of {key, value} pairs in its order. `read`
// converts the value at the top of the stack.
template <class V, class Read>
std::vector<std::pair<std::string, V>> EntriesOf(lua_State* L, int index, const char* what,
                                                 Read read) {
  // `read` must leave the stack at the height it found, since the pops below count on it. The
  // index is made absolute for the same reason as in IsSequence.
  index = lua_absindex(L, index);
  Room(L, 8);
  std::vector<std::pair<std::string, V>> out;
  size_t count = 0;
  // The array form lets a script fix the order and repeat a key: {{"b", 1}, {"a", 2}, {"b", 3}}
  // gives b, a, b. An empty table fails the count test and goes through the map loop, which yields
  // an empty list.
  if (IsSequence(L, index, &count) && count > 0) {
    for (size_t i = 1; i <= count; ++i) {
      lua_rawgeti(L, index, static_cast<lua_Integer>(i));
      // A plain list such as {"x", "y"} is a sequence too and is refused here with the 1-based
      // position of the first element that is not a table.
      if (lua_type(L, -1) != LUA_TTABLE) {
        throw std::invalid_argument(std::string(what) + ": element " + std::to_string(i) +
                                    " is not a {key, value} pair");
      }
      lua_rawgeti(L, -1, 1);
      std::string key = KeyText(L, -1, what);
      // The key's text is already copied, so its slot can go. The pair is on top again, and index
      // -1 in the next fetch refers to it.
      lua_pop(L, 1);
      lua_rawgeti(L, -1, 2);
      // A missing second element arrives here as nil, and `read` decides what that means. The
      // headers reader, for one, throws.
      out.emplace_back(std::move(key), read(L));
      // Removes the value and the pair, so each round starts with the stack as the one before did.
      lua_pop(L, 2);
    }
    return out;
  }
  // A nil key asks lua_next for the first entry.
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    lua_pushvalue(L, -2);  // convert a copy: lua_next needs the key as it is
    std::string key = KeyText(L, -1, what);
    lua_pop(L, 1);
    out.emplace_back(std::move(key), read(L));
    // Pops the value only. The original key stays on top for the next call of lua_next.
    lua_pop(L, 1);
  }
  // Lua tables have no order: write the keys in a stable one.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Keys were compared as bytes after conversion to text, so the number keys 2 and 10 come out as
  // "10", then "2". A script that needs another order uses the array form.
  return out;
}

// Nil clears the headers, while an empty table gives a list that is present but empty. Names and
// values are copied, so later changes to the script's table do not reach the request. Validity is
// tested before the value is asked for its state.
std::optional<HttpHeaders> HeadersFrom(const ScriptValue& v) {
  if (!v.valid() || v.IsNil()) return std::nullopt;
  lua_State* L = v.state();
  // Has to come before v.Push: it removes the pushed table after a normal return and after a throw
  // from the checks or from EntriesOf.
  StackRestore restore(L);
  Room(L, 8);
  v.Push(L);
  // lua_rawlen and lua_next in EntriesOf need a real table, so anything else has to stop here,
  // including a userdata that merely behaves like a table.
  if (lua_type(L, -1) != LUA_TTABLE) throw std::invalid_argument("headers: a table expected");
  return EntriesOf<std::string>(L, -1, "headers", [](lua_State* S) {
    int type = lua_type(S, -1);
    if (type == LUA_TSTRING) {
      size_t n = 0;
      const char* s = lua_tolstring(S, -1, &n);
      return std::string(s, n);
    }
    // Numbers are accepted as header values, so {["X-Count"] = 3} stores "3". Booleans and nil are
    // not converted and end in the throw below.
    if (type == LUA_TNUMBER) return NumberText(S, -1);
    throw std::invalid_argument(std::string("headers: a value of type ") + lua_typename(S, type) +
                                " is not text");
  });
}

// Follows HeadersFrom step by step, but values become Json instead of text, so numbers and nested
// tables need not be flattened to strings. The order produced by EntriesOf is the order in which
// the query or the JSON members are written.
std::optional<HttpParameters> ParametersFrom(const ScriptValue& v) {
  if (!v.valid() || v.IsNil()) return std::nullopt;
  lua_State* L = v.state();
  StackRestore restore(L);
  Room(L, 8);
  v.Push(L);
  if (lua_type(L, -1) != LUA_TTABLE) throw std::invalid_argument("parameters: a table expected");
  return EntriesOf<Json>(L, -1, "parameters",
                         [](lua_State* S) { return LuaToJson(S, -1, "parameters"); });
}

// The reverse of EntriesOf: builds a new Lua table, or pushes nil for an absent list. `push` must
// leave exactly one value on the stack. The order of the list is lost, and of several entries with
// the same key the last one remains.
template <class V, class PushValue>
Pushed PushEntries(lua_State* L, const std::optional<std::vector<std::pair<std::string, V>>>& m,
                   PushValue push) {
  // At the deepest point the table, a key and its value are on the stack, plus whatever extra slot
  // `push` takes.
  Room(L, 4);
  if (!m) {
    lua_pushnil(L);
    return {1};
  }
  // The size only reserves hash space for the string keys. It is an upper bound, as repeated keys
  // share a slot.
  lua_createtable(L, 0, static_cast<int>(m->size()));
  for (const auto& [k, v] : *m) {
    lua_pushlstring(L, k.data(), k.size());
    push(L, v);
    // Stores the value and pops it together with the key, which leaves the table on top. The raw
    // form matches how the tables are read.
    lua_rawset(L, -3);
  }
  return {1};
}

// A response handler as its most derived registered class, so its own members are reachable.
Pushed PushHandler(lua_State* L, const std::shared_ptr<DownloadHandler>& h) {
  // A null handler fails all three casts and reaches the last branch with its base type. A new
  // subclass with members of its own needs a branch here, or scripts see only what DownloadHandler
  // offers.
  if (auto b = std::dynamic_pointer_cast<DownloadHandlerBuffer>(h))
    script::detail::Push(L, b);
  else if (auto s = std::dynamic_pointer_cast<DownloadHandlerStream>(h))
    script::detail::Push(L, s);
  else if (auto f = std::dynamic_pointer_cast<DownloadHandlerFile>(h))
    script::detail::Push(L, f);
  else
    script::detail::Push(L, h);
  return {1};
}

// Does for certificate handlers what PushHandler does for response handlers. The branch for
// HttpsWebRequestCert is what makes `certificateCb` reachable on a handler read back from a
// request.
Pushed PushCertificateHandler(lua_State* L, const std::shared_ptr<CertificateHandler>& h) {
  if (auto a = std::dynamic_pointer_cast<HttpsWebRequestCert>(h))
    script::detail::Push(L, a);
  else if (auto b = std::dynamic_pointer_cast<DontCheckCertificateHandler>(h))
    script::detail::Push(L, b);
  else
    script::detail::Push(L, h);
  return {1};
}

// ---- Registration ---------------------------------------------------------------------------

void RegisterPlatformWeb(ScriptDomain& d) {
  // The names are listed by hand here and in the next enum, so an enumerator added in C++ also has
  // to be added to its list before scripts can use its name.
  d.Enum<NetworkReachability>(
      "NetworkReachability",
      {{"NotReachable", NetworkReachability::NotReachable},
       {"ReachableViaCarrierDataNetwork", NetworkReachability::ReachableViaCarrierDataNetwork},
       {"ReachableViaLocalAreaNetwork", NetworkReachability::ReachableViaLocalAreaNetwork}},
      "Network status as Http.ConnectNetwork and its kin read it.");
  d.Enum<WebRequestResult>("WebRequestResult",
                           {{"InProgress", WebRequestResult::InProgress},
                            {"Success", WebRequestResult::Success},
                            {"ConnectionError", WebRequestResult::ConnectionError},
                            {"ProtocolError", WebRequestResult::ProtocolError},
                            {"DataProcessingError", WebRequestResult::DataProcessingError}},
                           "Outcome of a WebRequest (its `result`).");

  // No constructor is bound for this base, so scripts create one of the concrete handlers below.
  // The members registered here are the ones those handlers have in common.
  d.Class<DownloadHandler>(
       "DownloadHandler",
       "Receives the body of a web request on the transfer thread and hands it to the main thread.")
      .Property(
          "data", [](const DownloadHandler& h) { return h.data(); },
          "The body as bytes once the request is done, or nil when this handler does not keep it.")
      .Property(
          "text", [](const DownloadHandler& h) { return h.text(); },
          "The body as text (UTF-8, ill-formed sequences replaced) once the request is done, or "
          "nil.")
      .Property(
          "error", [](const DownloadHandler& h) { return h.error(); },
          "Why the handler refused the body (for instance \"response body larger than N bytes\"); "
          "empty when it did not.")
      .Property(
          "busy", [](const DownloadHandler& h) { return h.busy(); },
          "True while a request that has not finished carries this handler.");
  // Suits a body that is read while it grows: a script that has handled 4096 bytes calls
  // ReadFrom(4096) for the rest. Sizes are cast to int64_t because Lua integers are signed.
  d.Class<DownloadHandlerBuffer, DownloadHandler>(
       "DownloadHandlerBuffer",
       "The in-memory response handler: keeps the whole body (bounded by the body limit).")
      .Constructor<>("A new in-memory handler.")
      .Property(
          "size", [](const DownloadHandlerBuffer& h) { return static_cast<int64_t>(h.size()); },
          "Bytes received so far.")
      .Method(
          "ReadFrom",
          [](const DownloadHandlerBuffer& h, int64_t offset) {
            // A negative offset counts as 0. Cast directly, -1 would become the largest size_t
            // instead of the start of the body.
            return h.ReadFrom(offset > 0 ? static_cast<size_t>(offset) : 0);
          },
          {"The bytes received so far from `offset` on (also while the transfer runs).", "offset"});
  // A script has to keep calling Take, as a full handler holds the transfer back. If 300 bytes
  // arrive and are taken and 50 more follow, `received` is 350 and `pending` is 50.
  d.Class<DownloadHandlerStream, DownloadHandler>(
       "DownloadHandlerStream",
       "A response handler that hands the body over piece by piece and holds the transfer while "
       "more than its capacity waits, so memory stays bounded.")
      .Constructor<>("A new stream handler of the default capacity.")
      .StaticFunction(
          "new",
          [](int64_t capacity) {
            // Tested while the value is still signed. After the cast below, -1 would be an
            // enormous capacity and the bound on memory would be gone.
            if (capacity <= 0) throw std::invalid_argument("capacity must be positive");
            return Owned<DownloadHandlerStream>{
                std::make_shared<DownloadHandlerStream>(static_cast<size_t>(capacity))};
          },
          {"A new stream handler holding at most `capacity` bytes; raises unless it is positive.",
           "capacity"})
      .Method(
          "Take", [](DownloadHandlerStream& h) { return h.Take(); },
          "The bytes that arrived since the last Take, as a string.")
      .Property(
          "received",
          [](const DownloadHandlerStream& h) { return static_cast<int64_t>(h.received()); },
          "Bytes received in all.")
      .Property(
          "pending",
          [](const DownloadHandlerStream& h) { return static_cast<int64_t>(h.pending()); },
          "Bytes received and not taken yet.");
  // What a download batch's request callback sees: the temporary file and how far it got. Scripts
  // make none of their own (they would name any file to write).
  d.Class<DownloadHandlerFile, DownloadHandler>(
       "DownloadHandlerFile",
       "The response handler of a download batch's requests: writes the body into the entry's "
       "temporary file as it arrives. Scripts see it in the batch's request callback and make "
       "none.")
      .Property(
          "path", [](const DownloadHandlerFile& h) { return h.path(); },
          "The temporary file the body goes to.")
      .Property(
          "received",
          [](const DownloadHandlerFile& h) { return static_cast<int64_t>(h.received()); },
          "Body bytes written into the file by this transfer.");

  // Attaching this base handler is not the same as attaching none: it refuses every certificate,
  // while a request whose certificateHandler is nil uses the standard validation.
  d.Class<CertificateHandler>("CertificateHandler",
                              "Decides on a server certificate during the TLS handshake (see "
                              "HttpsWebRequestCert, DontCheckCertificateHandler).")
      .Constructor<>("A handler that refuses every certificate.")
      .Method("ValidateCertificate",
              [](CertificateHandler& h, const Bytes& certificateData) {
                // A virtual call, so a derived handler reached through this binding gives its own
                // answer.
                return h.ValidateCertificate(certificateData);
              },
              {"Whether to accept the server certificate given as DER bytes.", "certificate"});

  d.Class<WebForm>("WebForm", "A multipart/form-data body: named fields and file parts.")
      .Constructor<>("A new empty form.")
      .Method("AddField",
              [](WebForm& f, std::string name, std::string value) {
                f.AddField(std::move(name), std::move(value));
              },
              {"Adds a text field; raises for a name with a line break or NUL.", "name, value"})
      .Method("AddBinaryData",
              [](WebForm& f, std::string fieldName, Bytes contents,
                 std::optional<std::string> fileName, std::optional<std::string> mimeType) {
                // The defaults are filled in here because nil arrives as an empty optional and the
                // bytes carry no name from which one could be derived.
                f.AddBinaryData(std::move(fieldName), std::move(contents),
                                fileName.value_or(WebForm::kDefaultFileName),
                                mimeType.value_or(WebForm::kDefaultMimeType));
              },
              {"Adds a file part of the byte string `contents` (fileName \"file.dat\", mimeType "
               "\"application/octet-stream\" by default).",
               "fieldName, contents, fileName, mimeType"})
      .Method("AddFile",
              [](WebForm& f, std::string fieldName, std::string path,
                 std::optional<std::string> fileName, std::optional<std::string> mimeType) {
                // fileName is passed on still optional, unlike in AddBinaryData. An absent name
                // has to stay absent for the path's last part to be used.
                f.AddFile(std::move(fieldName), path, std::move(fileName),
                          mimeType.value_or(WebForm::kDefaultMimeType));
              },
              {"Adds a file part streamed from the file `path` when the request is sent (fileName "
               "defaults to the path's last part).",
               "fieldName, path, fileName, mimeType"})
      .Property(
          "count", [](const WebForm& f) { return static_cast<int64_t>(f.parts().size()); },
          "Number of parts.");

  // An object serves one transfer, since a second Send raises; a retry needs a new request. Set
  // headers, body, handlers and time-out first, then Send, and read `result` and `error` as final
  // once `isDone` is true. The body is either raw bytes or a form, whichever was set last.
  d.Class<WebRequest>("WebRequest",
                      "One HTTP(S) or file:// transfer on the web transfer thread: build it, Send "
                      "it, then poll it.")
      .StaticFunction("new",
                      [](std::string method, std::string url) {
                        return Owned<WebRequest>{
                            std::make_shared<WebRequest>(std::move(method), std::move(url))};
                      },
                      {"A new request of the HTTP method `method` for `url`, with an in-memory "
                       "response handler; raises for a method that is no HTTP token.",
                       "method, url"})
      .StaticFunction("Get",
                      [](std::string url) {
                        return Owned<WebRequest>{
                            std::make_shared<WebRequest>(WebRequest::kHttpVerbGET, std::move(url))};
                      },
                      {"A new GET request for `url`.", "url"})
      .StaticFunction("Post",
                      [](std::string url) {
                        return Owned<WebRequest>{std::make_shared<WebRequest>(
                            WebRequest::kHttpVerbPOST, std::move(url))};
                      },
                      {"A new POST request for `url`.", "url"})
      .Property(
          "method", [](const WebRequest& r) { return r.method(); }, "The HTTP method.")
      .Property(
          "url", [](const WebRequest& r) { return r.url(); }, "The address.")
      .Method("SetRequestHeader",
              [](WebRequest& r, std::string_view name, std::string_view value) {
                r.SetRequestHeader(name, value);
              },
              {"Sets or replaces a request header (names ignoring case); \"Range: bytes=...\" "
               "becomes the byte range, also for file://. Raises for a bad name, a value with a "
               "line break or NUL, and Content-Length or Transfer-Encoding.",
               "name, value"})
      .Method("GetRequestHeader",
              [](const WebRequest& r, std::string_view name) { return r.GetRequestHeader(name); },
              {"The value of a request header, or nil.", "name"})
      .Method("SetRawBody", [](WebRequest& r, const Bytes& body) { r.SetRawBody(body); },
              {"Sets the body to the byte string `body` (application/octet-stream unless a "
               "Content-Type header is set); replaces a form.",
               "body"})
      .Method("SetForm", [](WebRequest& r, std::shared_ptr<WebForm> form) { r.SetForm(form); },
              {"Sets the body to a WebForm; replaces raw bytes.", "form"})
      .Property(
          "downloadHandler",
          [](const WebRequest& r, lua_State* L) { return PushHandler(L, r.downloadHandler()); },
          [](WebRequest& r, std::shared_ptr<DownloadHandler> h) {
            r.SetDownloadHandler(std::move(h));
          },
          "The response handler (nil: the body is not kept).")
      .Property(
          "certificateHandler",
          [](const WebRequest& r, lua_State* L) {
            // This getter takes the Lua state and pushes the value itself, so that the derived
            // class is chosen at run time and not from the declared return type.
            return PushCertificateHandler(L, r.certificateHandler());
          },
          [](WebRequest& r, std::shared_ptr<CertificateHandler> h) {
            r.SetCertificateHandler(std::move(h));
          },
          "The certificate handler; nil means the standard validation (system CA store, host "
          "name).")
      .Property(
          "timeout", [](const WebRequest& r) { return r.timeout(); },
          [](WebRequest& r, int seconds) { r.set_timeout(seconds); },
          "Seconds the whole transfer may take; 0 means no limit (a transfer that receives nothing "
          "for the stall time still ends).")
      .Method(
          "Send", [](WebRequest& r) { r.Send(); },
          "Starts the transfer; raises when the request was sent before. A bad URL or scheme ends "
          "as a connection error.")
      .Property(
          "isDone", [](const WebRequest& r) { return r.isDone(); },
          "True once the transfer has ended, either way.")
      .Property(
          "result", [](const WebRequest& r) { return r.result(); },
          "The outcome so far (WebRequestResult).")
      .Property(
          "responseCode", [](const WebRequest& r) { return r.responseCode(); },
          "The HTTP status, known once the response headers arrived (0 before, and for file://).")
      .Property(
          "error", [](const WebRequest& r) { return r.error(); },
          "The failure text; empty while in progress and on success.")
      .Property(
          "downloadedBytes",
          [](const WebRequest& r) { return static_cast<int64_t>(r.downloadedBytes()); },
          "Body bytes received so far.")
      .Method("GetResponseHeader",
              [](const WebRequest& r, std::string_view name) { return r.GetResponseHeader(name); },
              {"A header of the final response, or nil.", "name"})
      .Method(
          "Release", [](WebRequest& r) { r.Release(); },
          "Aborts a transfer in flight and frees its buffers; what was read so far stays "
          "readable.");
}

// Binds the client and its records. It names CertificateHandler as a base and uses DownloadHandler
// and WebForm in accessors, all of which RegisterPlatformWeb registers.
void RegisterHttp(ScriptDomain& d) {
  // This is the signature of CertificateCallback, which the handler's `new`, its certificateCb
  // field and HttpRequest's certificateCallback field all use. If that alias changes, this line
  // has to change with it.
  d.RegisterFunction<bool, const Bytes&>();  // certificate callbacks

  // A missing callback means refusal here, but on an HttpRequest a nil certificateCallback means
  // the standard validation. The field can be written, so a script can change the decision after
  // the handler is made.
  d.Class<HttpsWebRequestCert, CertificateHandler>(
       "HttpsWebRequestCert",
       "The certificate handler the HTTP client attaches for a request's certificate callback.")
      .Constructor<>("A handler without callback: it refuses every certificate.")
      .StaticFunction(
          "new",
          [](CertificateCallback cb) {
            return Owned<HttpsWebRequestCert>{std::make_shared<HttpsWebRequestCert>(std::move(cb))};
          },
          {"A handler that asks callback(certificate) (DER bytes) whether to accept.", "callback"})
      .Field("certificateCb", &HttpsWebRequestCert::certificateCb,
             "The callback that decides; without one the certificate is refused.")
      .Method(
          "ValidateCertificate",
          [](HttpsWebRequestCert& h, const Bytes& certificateData) {
            return h.ValidateCertificate(certificateData);
          },
          {"The callback's answer for the DER bytes; false without a callback.", "certificate"});
  d.Class<DontCheckCertificateHandler, CertificateHandler>(
       "DontCheckCertificateHandler",
       "A certificate handler that defers to the standard validation (chain and host name).")
      .Constructor<>("A new handler.")
      .Method("ValidateCertificate",
              [](DontCheckCertificateHandler& h, const Bytes& certificateData) {
                return h.ValidateCertificate(certificateData);
              },
              {"True exactly when the standard validation accepts.", "certificate"});

  // Plain members are bound as fields; those that need conversion or a cast use accessors. `form`
  // returns the very object the record holds, with const cast away, so adding a field through it
  // changes the form that will be sent. `headers` and `parameters` return copies. maxBodyBytes is
  // not bound, so records built by scripts leave it empty and the Runtime's limit applies.
  d.Class<HttpRequest>("HttpRequest", "What the HTTP client fetches and how often it tries.")
      .Constructor<>("A new request record (15 s time-out, one attempt).")
      .Field("url", &HttpRequest::url, "The address.")
      .Field("timeout", &HttpRequest::timeout, "Seconds per attempt; 0 means none (15 by default).")
      .Field("trytimes", &HttpRequest::trytimes, "Attempts; below 2 means one.")
      .Field("loopDelay", &HttpRequest::loopDelay,
             "Seconds of game time before each attempt after the first.")
      .Field("certificateCallback", &HttpRequest::certificateCallback,
             "A function(certificate) deciding on the server certificate (DER bytes); nil: the "
             "standard validation.")
      .Property(
          "handler", [](const HttpRequest& r, lua_State* L) { return PushHandler(L, r.handler); },
          [](HttpRequest& r, std::shared_ptr<DownloadHandler> h) { r.handler = std::move(h); },
          "Get only: a response handler in place of the in-memory one; the result takes a copy of "
          "what it keeps (nothing for a stream handler).")
      .Property(
          "headers",
          [](const HttpRequest& r, lua_State* L) {
            // Builds a new table on each read, so r.headers["A"] = "1" changes only that temporary
            // table. Assigning a table back also sorts it: headers given as {{"b", "1"}, {"a",
            // "2"}} are kept as b, a, but after r.headers = r.headers they are a, b.
            return PushEntries(L, r.headers, [](lua_State* S, const std::string& v) {
              lua_pushlstring(S, v.data(), v.size());
            });
          },
          [](HttpRequest& r, ScriptValue v) { r.headers = HeadersFrom(v); },
          "Request headers: a table of names to texts, written in the order given.")
      .Property(
          "parameters",
          [](const HttpRequest& r, lua_State* L) {
            // A snapshot like the one for `headers`: change the returned table, then assign it to
            // `parameters` again for the change to count.
            return PushEntries(L, r.parameters,
                               [](lua_State* S, const Json& v) { PushJson(S, v); });
          },
          [](HttpRequest& r, ScriptValue v) { r.parameters = ParametersFrom(v); },
          "Get: the query parameters; Post: the members of the JSON body (a table; nil values are "
          "absent).")
      .Property(
          "form", [](const HttpRequest& r) { return std::const_pointer_cast<WebForm>(r.form); },
          [](HttpRequest& r, std::shared_ptr<WebForm> f) { r.form = std::move(f); },
          "Upload only: the WebForm sent as the body.");

  // IsOk looks at isNetworkError alone, so a script that builds a result and sets only `error`
  // still has one that counts as a success.
  d.Class<HttpResult>("HttpResult",
                      "The result of an Http call: a failure text and status, or the body.")
      .Constructor<>("A success without a body.")
      .StaticFunction(
          "new",
          [](bool isNetworkError, std::optional<std::string> error, int64_t responseCode) {
            // Called as new(true, "refused", 0). The leading boolean and the third argument set
            // this form apart from the one for a success.
            return Owned<HttpResult>{
                std::make_shared<HttpResult>(isNetworkError, std::move(error), responseCode)};
          },
          {"A failure with its text and HTTP status.", "isNetworkError, error, responseCode"})
      .StaticFunction("new",
                      [](std::optional<std::string> text, std::optional<Bytes> data) {
                        // Text and bytes are converted separately, and nil for either leaves that
                        // part absent. The caller has to pass two values that describe the same
                        // body.
                        return Owned<HttpResult>{
                            std::make_shared<HttpResult>(std::move(text), std::move(data))};
                      },
                      {"A success with its body as text and bytes.", "text, data"})
      .Field("isNetworkError", &HttpResult::isNetworkError,
             "True when the call failed (a connection failure or an HTTP error status).")
      .Field("error", &HttpResult::error, "The failure text, or nil.")
      .Field("responseCode", &HttpResult::responseCode,
             "The HTTP status of a failure; 0 for a success.")
      .Field("text", &HttpResult::text, "The body as text (nil on failure).")
      .Field("data", &HttpResult::data, "The body as bytes (nil on failure).")
      .Method(
          "IsOk", [](const HttpResult& r) { return r.IsOk(); }, "True unless isNetworkError.");

  using RequestPtr = std::shared_ptr<HttpRequest>;
  // The calls pass the script's own record as a shared pointer, which selects the overloads that
  // keep it alive, not those that take a copy. Since the record is read again for every attempt, a
  // change made during a pause affects the next attempt.
  d.Class<Http>("Http",
                "The shell's HTTP client: Get, Post and Upload with attempts, pauses and "
                "time-outs; reachability checks and speed probes.")
      .Constant("UnConnectNetwork", std::string(Http::UnConnectNetwork),
                "The error text of a result when there is no network.")
      .StaticFunction(
          "Get", [](RequestPtr info) { return Http::Get(RequestPtr(std::move(info))); },
          {"A task of the HttpResult of a GET of info.url with info.parameters as the query: up to "
           "info.trytimes attempts, the first success or the last failure. Fails only when the "
           "request cannot be prepared (an absent query value, a header with a line break).",
           "info"})
      .StaticFunction("Post",
                      [](RequestPtr info) { return Http::Post(RequestPtr(std::move(info))); },
                      {"As Get, a POST whose body is info.parameters as a JSON object.", "info"})
      .StaticFunction("Upload",
                      [](RequestPtr info) { return Http::Upload(RequestPtr(std::move(info))); },
                      {"As Get, a POST whose body is info.form (multipart/form-data).", "info"})
      .StaticFunction(
          "ConnectNetwork", [] { return Http::ConnectNetwork(); },
          "True when any network is reachable.")
      .StaticFunction(
          "ConnectDataNetwork", [] { return Http::ConnectDataNetwork(); },
          "True when the carrier data network is reachable.")
      .StaticFunction(
          "ConnectWifiOrCable", [] { return Http::ConnectWifiOrCable(); },
          "True when a local area network (Wi-Fi or cable) is reachable.")
      .StaticFunction("NetSpeedPing",
                      [](std::string ip, float timeout) { return Http::NetSpeedPing(ip, timeout); },
                      {"A task of the round-trip milliseconds of a ping of `ip`, waiting up to "
                       "`timeout` seconds; -1 when no answer came.",
                       "ip, timeout"})
      .StaticFunction("NormalizedNetSpeed",
                      [](int64_t ms, int64_t size) { return Http::NormalizedNetSpeed(ms, size); },
                      {"Units per second for `size` units moved in `ms` milliseconds (at least 1 "
                       "ms), truncated.",
                       "ms, size"})
      .StaticFunction("GetFormatSize",
                      [](int64_t size, std::optional<std::string> space) {
                        return Http::GetFormatSize(size, space.value_or(""));
                      },
                      {"`size` bytes as a short text with its unit (B, KB, MB or GB; 1 TB and more "
                       "as the bare number), `space` between number and unit.",
                       "size, space"});
}

}  // namespace

// Call once for a domain before its scripts use these classes. The platform classes come first
// because the client's registrations refer to them.
void RegisterNetBindings(ScriptDomain& domain) {
  RegisterPlatformWeb(domain);
  RegisterHttp(domain);
}

}  // namespace hs
