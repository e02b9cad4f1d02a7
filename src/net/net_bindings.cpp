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
#include "util/json_lua.h"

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
  explicit StackRestore(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
  ~StackRestore() { lua_settop(L_, top_); }
  StackRestore(const StackRestore&) = delete;
  StackRestore& operator=(const StackRestore&) = delete;

 private:
  lua_State* L_;
  int top_;
};

void Room(lua_State* L, int n) {
  if (!lua_checkstack(L, n)) throw std::runtime_error("Lua stack overflow");
}

std::string NumberText(lua_State* L, int index) {
  if (lua_isinteger(L, index)) return std::to_string(lua_tointeger(L, index));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14g", lua_tonumber(L, index));
  return buf;
}

// The text of a key of a map table.
std::string KeyText(lua_State* L, int index, const char* what) {
  int type = lua_type(L, index);
  if (type == LUA_TSTRING) {
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);
    return std::string(s, n);
  }
  if (type == LUA_TNUMBER) return NumberText(L, index);
  throw std::invalid_argument(std::string(what) + ": a key of type " + lua_typename(L, type) +
                              " is not text");
}

// How many keys a table has, and whether they are exactly 1..rawlen.
bool IsSequence(lua_State* L, int index, size_t* count) {
  index = lua_absindex(L, index);
  size_t n = lua_rawlen(L, index), keys = 0;
  bool sequence = true;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    ++keys;
    if (!lua_isinteger(L, -2) || lua_tointeger(L, -2) < 1 ||
        static_cast<size_t>(lua_tointeger(L, -2)) > n) {
      sequence = false;
    }
    lua_pop(L, 1);
  }
  *count = keys;
  return sequence && keys == n;
}

// Entries of a map table in key order, or of an array of {key, value} pairs in its order. `read`
// converts the value at the top of the stack.
template <class V, class Read>
std::vector<std::pair<std::string, V>> EntriesOf(lua_State* L, int index, const char* what,
                                                 Read read) {
  index = lua_absindex(L, index);
  Room(L, 8);
  std::vector<std::pair<std::string, V>> out;
  size_t count = 0;
  if (IsSequence(L, index, &count) && count > 0) {
    for (size_t i = 1; i <= count; ++i) {
      lua_rawgeti(L, index, static_cast<lua_Integer>(i));
      if (lua_type(L, -1) != LUA_TTABLE) {
        throw std::invalid_argument(std::string(what) + ": element " + std::to_string(i) +
                                    " is not a {key, value} pair");
      }
      lua_rawgeti(L, -1, 1);
      std::string key = KeyText(L, -1, what);
      lua_pop(L, 1);
      lua_rawgeti(L, -1, 2);
      out.emplace_back(std::move(key), read(L));
      lua_pop(L, 2);
    }
    return out;
  }
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    lua_pushvalue(L, -2);  // convert a copy: lua_next needs the key as it is
    std::string key = KeyText(L, -1, what);
    lua_pop(L, 1);
    out.emplace_back(std::move(key), read(L));
    lua_pop(L, 1);
  }
  // Lua tables have no order: write the keys in a stable one.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

std::optional<HttpHeaders> HeadersFrom(const ScriptValue& v) {
  if (!v.valid() || v.IsNil()) return std::nullopt;
  lua_State* L = v.state();
  StackRestore restore(L);
  Room(L, 8);
  v.Push(L);
  if (lua_type(L, -1) != LUA_TTABLE) throw std::invalid_argument("headers: a table expected");
  return EntriesOf<std::string>(L, -1, "headers", [](lua_State* S) {
    int type = lua_type(S, -1);
    if (type == LUA_TSTRING) {
      size_t n = 0;
      const char* s = lua_tolstring(S, -1, &n);
      return std::string(s, n);
    }
    if (type == LUA_TNUMBER) return NumberText(S, -1);
    throw std::invalid_argument(std::string("headers: a value of type ") + lua_typename(S, type) +
                                " is not text");
  });
}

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

template <class V, class PushValue>
Pushed PushEntries(lua_State* L, const std::optional<std::vector<std::pair<std::string, V>>>& m,
                   PushValue push) {
  Room(L, 4);
  if (!m) {
    lua_pushnil(L);
    return {1};
  }
  lua_createtable(L, 0, static_cast<int>(m->size()));
  for (const auto& [k, v] : *m) {
    lua_pushlstring(L, k.data(), k.size());
    push(L, v);
    lua_rawset(L, -3);
  }
  return {1};
}

// A response handler as its most derived registered class, so its own members are reachable.
Pushed PushHandler(lua_State* L, const std::shared_ptr<DownloadHandler>& h) {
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
  d.Enum<NetworkReachability>(
      "NetworkReachability",
      {{"NotReachable", NetworkReachability::NotReachable},
       {"ReachableViaCarrierDataNetwork", NetworkReachability::ReachableViaCarrierDataNetwork},
       {"ReachableViaLocalAreaNetwork", NetworkReachability::ReachableViaLocalAreaNetwork}});
  d.Enum<WebRequestResult>("WebRequestResult",
                           {{"InProgress", WebRequestResult::InProgress},
                            {"Success", WebRequestResult::Success},
                            {"ConnectionError", WebRequestResult::ConnectionError},
                            {"ProtocolError", WebRequestResult::ProtocolError},
                            {"DataProcessingError", WebRequestResult::DataProcessingError}});

  d.Class<DownloadHandler>("DownloadHandler")
      .Property("data", [](const DownloadHandler& h) { return h.data(); })
      .Property("text", [](const DownloadHandler& h) { return h.text(); })
      .Property("error", [](const DownloadHandler& h) { return h.error(); })
      .Property("busy", [](const DownloadHandler& h) { return h.busy(); });
  d.Class<DownloadHandlerBuffer, DownloadHandler>("DownloadHandlerBuffer")
      .Constructor<>()
      .Property("size",
                [](const DownloadHandlerBuffer& h) { return static_cast<int64_t>(h.size()); })
      .Method("ReadFrom", [](const DownloadHandlerBuffer& h, int64_t offset) {
        return h.ReadFrom(offset > 0 ? static_cast<size_t>(offset) : 0);
      });
  d.Class<DownloadHandlerStream, DownloadHandler>("DownloadHandlerStream")
      .Constructor<>()
      .StaticFunction("new",
                      [](int64_t capacity) {
                        if (capacity <= 0) throw std::invalid_argument("capacity must be positive");
                        return Owned<DownloadHandlerStream>{
                            std::make_shared<DownloadHandlerStream>(static_cast<size_t>(capacity))};
                      })
      .Method("Take", [](DownloadHandlerStream& h) { return h.Take(); })
      .Property("received",
                [](const DownloadHandlerStream& h) { return static_cast<int64_t>(h.received()); })
      .Property("pending",
                [](const DownloadHandlerStream& h) { return static_cast<int64_t>(h.pending()); });
  // What a download batch's request callback sees: the temporary file and how far it got. Scripts
  // make none of their own (they would name any file to write).
  d.Class<DownloadHandlerFile, DownloadHandler>("DownloadHandlerFile")
      .Property("path", [](const DownloadHandlerFile& h) { return h.path(); })
      .Property("received",
                [](const DownloadHandlerFile& h) { return static_cast<int64_t>(h.received()); });

  d.Class<CertificateHandler>("CertificateHandler")
      .Constructor<>()
      .Method("ValidateCertificate", [](CertificateHandler& h, const Bytes& certificateData) {
        return h.ValidateCertificate(certificateData);
      });

  d.Class<WebForm>("WebForm")
      .Constructor<>()
      .Method("AddField", [](WebForm& f, std::string name,
                             std::string value) { f.AddField(std::move(name), std::move(value)); })
      .Method("AddBinaryData",
              [](WebForm& f, std::string fieldName, Bytes contents,
                 std::optional<std::string> fileName, std::optional<std::string> mimeType) {
                f.AddBinaryData(std::move(fieldName), std::move(contents),
                                fileName.value_or(WebForm::kDefaultFileName),
                                mimeType.value_or(WebForm::kDefaultMimeType));
              })
      .Method("AddFile",
              [](WebForm& f, std::string fieldName, std::string path,
                 std::optional<std::string> fileName, std::optional<std::string> mimeType) {
                f.AddFile(std::move(fieldName), path, std::move(fileName),
                          mimeType.value_or(WebForm::kDefaultMimeType));
              })
      .Property("count", [](const WebForm& f) { return static_cast<int64_t>(f.parts().size()); });

  d.Class<WebRequest>("WebRequest")
      .StaticFunction("new",
                      [](std::string method, std::string url) {
                        return Owned<WebRequest>{
                            std::make_shared<WebRequest>(std::move(method), std::move(url))};
                      })
      .StaticFunction("Get",
                      [](std::string url) {
                        return Owned<WebRequest>{
                            std::make_shared<WebRequest>(WebRequest::kHttpVerbGET, std::move(url))};
                      })
      .StaticFunction("Post",
                      [](std::string url) {
                        return Owned<WebRequest>{std::make_shared<WebRequest>(
                            WebRequest::kHttpVerbPOST, std::move(url))};
                      })
      .Property("method", [](const WebRequest& r) { return r.method(); })
      .Property("url", [](const WebRequest& r) { return r.url(); })
      .Method("SetRequestHeader", [](WebRequest& r, std::string_view name,
                                     std::string_view value) { r.SetRequestHeader(name, value); })
      .Method("GetRequestHeader",
              [](const WebRequest& r, std::string_view name) { return r.GetRequestHeader(name); })
      .Method("SetRawBody", [](WebRequest& r, const Bytes& body) { r.SetRawBody(body); })
      .Method("SetForm", [](WebRequest& r, std::shared_ptr<WebForm> form) { r.SetForm(form); })
      .Property(
          "downloadHandler",
          [](const WebRequest& r, lua_State* L) { return PushHandler(L, r.downloadHandler()); },
          [](WebRequest& r, std::shared_ptr<DownloadHandler> h) {
            r.SetDownloadHandler(std::move(h));
          })
      .Property(
          "certificateHandler",
          [](const WebRequest& r, lua_State* L) {
            return PushCertificateHandler(L, r.certificateHandler());
          },
          [](WebRequest& r, std::shared_ptr<CertificateHandler> h) {
            r.SetCertificateHandler(std::move(h));
          })
      .Property(
          "timeout", [](const WebRequest& r) { return r.timeout(); },
          [](WebRequest& r, int seconds) { r.set_timeout(seconds); })
      .Method("Send", [](WebRequest& r) { r.Send(); })
      .Property("isDone", [](const WebRequest& r) { return r.isDone(); })
      .Property("result", [](const WebRequest& r) { return r.result(); })
      .Property("responseCode", [](const WebRequest& r) { return r.responseCode(); })
      .Property("error", [](const WebRequest& r) { return r.error(); })
      .Property("downloadedBytes",
                [](const WebRequest& r) { return static_cast<int64_t>(r.downloadedBytes()); })
      .Method("GetResponseHeader",
              [](const WebRequest& r, std::string_view name) { return r.GetResponseHeader(name); })
      .Method("Release", [](WebRequest& r) { r.Release(); });
}

void RegisterHttp(ScriptDomain& d) {
  d.RegisterFunction<bool, const Bytes&>();  // certificate callbacks

  d.Class<HttpsWebRequestCert, CertificateHandler>("HttpsWebRequestCert")
      .Constructor<>()
      .StaticFunction(
          "new",
          [](CertificateCallback cb) {
            return Owned<HttpsWebRequestCert>{std::make_shared<HttpsWebRequestCert>(std::move(cb))};
          })
      .Field("certificateCb", &HttpsWebRequestCert::certificateCb)
      .Method("ValidateCertificate", [](HttpsWebRequestCert& h, const Bytes& certificateData) {
        return h.ValidateCertificate(certificateData);
      });
  d.Class<DontCheckCertificateHandler, CertificateHandler>("DontCheckCertificateHandler")
      .Constructor<>()
      .Method("ValidateCertificate",
              [](DontCheckCertificateHandler& h, const Bytes& certificateData) {
                return h.ValidateCertificate(certificateData);
              });

  d.Class<HttpRequest>("HttpRequest")
      .Constructor<>()
      .Field("url", &HttpRequest::url)
      .Field("timeout", &HttpRequest::timeout)
      .Field("trytimes", &HttpRequest::trytimes)
      .Field("loopDelay", &HttpRequest::loopDelay)
      .Field("certificateCallback", &HttpRequest::certificateCallback)
      .Property(
          "handler", [](const HttpRequest& r, lua_State* L) { return PushHandler(L, r.handler); },
          [](HttpRequest& r, std::shared_ptr<DownloadHandler> h) { r.handler = std::move(h); })
      .Property(
          "headers",
          [](const HttpRequest& r, lua_State* L) {
            return PushEntries(L, r.headers, [](lua_State* S, const std::string& v) {
              lua_pushlstring(S, v.data(), v.size());
            });
          },
          [](HttpRequest& r, ScriptValue v) { r.headers = HeadersFrom(v); })
      .Property(
          "parameters",
          [](const HttpRequest& r, lua_State* L) {
            return PushEntries(L, r.parameters,
                               [](lua_State* S, const Json& v) { PushJson(S, v); });
          },
          [](HttpRequest& r, ScriptValue v) { r.parameters = ParametersFrom(v); })
      .Property(
          "form", [](const HttpRequest& r) { return std::const_pointer_cast<WebForm>(r.form); },
          [](HttpRequest& r, std::shared_ptr<WebForm> f) { r.form = std::move(f); });

  d.Class<HttpResult>("HttpResult")
      .Constructor<>()
      .StaticFunction(
          "new",
          [](bool isNetworkError, std::optional<std::string> error, int64_t responseCode) {
            return Owned<HttpResult>{
                std::make_shared<HttpResult>(isNetworkError, std::move(error), responseCode)};
          })
      .StaticFunction("new",
                      [](std::optional<std::string> text, std::optional<Bytes> data) {
                        return Owned<HttpResult>{
                            std::make_shared<HttpResult>(std::move(text), std::move(data))};
                      })
      .Field("isNetworkError", &HttpResult::isNetworkError)
      .Field("error", &HttpResult::error)
      .Field("responseCode", &HttpResult::responseCode)
      .Field("text", &HttpResult::text)
      .Field("data", &HttpResult::data)
      .Method("IsOk", [](const HttpResult& r) { return r.IsOk(); });

  using RequestPtr = std::shared_ptr<HttpRequest>;
  d.Class<Http>("Http")
      .Constant("UnConnectNetwork", std::string(Http::UnConnectNetwork))
      .StaticFunction("Get", [](RequestPtr info) { return Http::Get(RequestPtr(std::move(info))); })
      .StaticFunction("Post",
                      [](RequestPtr info) { return Http::Post(RequestPtr(std::move(info))); })
      .StaticFunction("Upload",
                      [](RequestPtr info) { return Http::Upload(RequestPtr(std::move(info))); })
      .StaticFunction("ConnectNetwork", [] { return Http::ConnectNetwork(); })
      .StaticFunction("ConnectDataNetwork", [] { return Http::ConnectDataNetwork(); })
      .StaticFunction("ConnectWifiOrCable", [] { return Http::ConnectWifiOrCable(); })
      .StaticFunction("NetSpeedPing",
                      [](std::string ip, float timeout) { return Http::NetSpeedPing(ip, timeout); })
      .StaticFunction("NormalizedNetSpeed",
                      [](int64_t ms, int64_t size) { return Http::NormalizedNetSpeed(ms, size); })
      .StaticFunction("GetFormatSize", [](int64_t size, std::optional<std::string> space) {
        return Http::GetFormatSize(size, space.value_or(""));
      });
}

}  // namespace

void RegisterNetBindings(ScriptDomain& domain) {
  RegisterPlatformWeb(domain);
  RegisterHttp(domain);
}

}  // namespace hs
