// The real-time hub client of the HTTP package: a connection, its transports and the addresses it
// is redirected between. Least types for now: the client comes with a later subsystem.
#pragma once

#include <string>
#include <utility>

namespace hs {

// An absolute address (a URI), as the hub reports redirections.
struct Uri {
  std::string absoluteUri;
};

// What happens to a transport while a hub connection picks one.
enum class HubTransportEvent {
  SelectedToConnect = 0,
  FailedToConnect = 1,
  ClosedWhileConnecting = 2
};

// One way of talking to a hub (web socket, server-sent events, long polling).
class HubTransport {
 public:
  explicit HubTransport(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

class HubConnection {
 public:
  explicit HubConnection(Uri uri) : uri_(std::move(uri)) {}
  const Uri& uri() const { return uri_; }

 private:
  Uri uri_;
};

}  // namespace hs
