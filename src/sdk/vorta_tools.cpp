/*
 * Forwards platform queries to the native component by method name and returns its answers
 * unchanged; only IsCN can be settled locally, from the two public server flags, without a native
 * call.
 */
#include "sdk/vorta_tools.h"

namespace hs::Vorta {

VortaTools::VortaTools() : native_("vortaTools") {}

bool VortaTools::IsCN() {
  if (useServerIpCN) return serverIpCN;
  return native_.CallBool("isCN");
}

bool VortaTools::JoinQQGroup(const std::string& key) {
  return native_.CallBool("joinQQGroup", {key});
}

std::string VortaTools::GetDataValueByKey(const std::string& key) {
  return native_.CallString("getMetaDataValue", {key});
}

void VortaTools::ShowMsg(const std::string& msg) {
  native_.Call("showToast", {msg});
}

std::string VortaTools::GetSha1() {
  return native_.CallString("getSha1");
}

}  // namespace hs::Vorta
