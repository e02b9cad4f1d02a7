// Platform utilities of the native SDK component; every call answers at once.
#pragma once

#include <string>

#include "sdk/sdk_native.h"

namespace hs::Vorta {

class VortaTools {
 public:
  VortaTools();  // reads the static field "vortaTools"

  // The caller's switch: answer IsCN from serverIpCN instead of asking the native side.
  bool useServerIpCN = false;
  bool serverIpCN = true;

  bool IsCN();
  bool JoinQQGroup(const std::string& key);
  std::string GetDataValueByKey(const std::string& key);
  void ShowMsg(const std::string& msg);  // a toast
  std::string GetSha1();

 private:
  SdkNative native_;
};

}  // namespace hs::Vorta
