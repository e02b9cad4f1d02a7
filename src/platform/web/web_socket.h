// Web sockets: the connection object and its event callbacks. Least types for now: the transport
// comes with a later subsystem; the script host's delegate table already makes the callbacks from
// script functions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/named_callback.h"

namespace hs {

class WebSocket {
 public:
  explicit WebSocket(std::string url) : url_(std::move(url)) {}
  const std::string& url() const { return url_; }

 private:
  std::string url_;
};

struct WebSocketOpenedCallback : NamedCallback<void(std::shared_ptr<WebSocket>)> {
  using NamedCallback::NamedCallback;
};
struct WebSocketMessageCallback
    : NamedCallback<void(std::shared_ptr<WebSocket>, std::string message)> {
  using NamedCallback::NamedCallback;
};
struct WebSocketBinaryCallback
    : NamedCallback<void(std::shared_ptr<WebSocket>, std::vector<uint8_t> data)> {
  using NamedCallback::NamedCallback;
};
struct WebSocketClosedCallback
    : NamedCallback<void(std::shared_ptr<WebSocket>, uint16_t code, std::string message)> {
  using NamedCallback::NamedCallback;
};
struct WebSocketErrorCallback
    : NamedCallback<void(std::shared_ptr<WebSocket>, std::string reason)> {
  using NamedCallback::NamedCallback;
};

}  // namespace hs
