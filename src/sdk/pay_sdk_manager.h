// In-app purchase of one product through the native SDK component.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/sdk_manager.h"
#include "sdk/sdk_native.h"
#include "sdk/sdk_records.h"

namespace hs::Vorta {

using PayCallBack = std::function<void(std::shared_ptr<ProductInfo>)>;

class PaySdkManager {
 public:
  PaySdkManager();  // reads the static field "paySdkManager"

  // Shows the UI lock and sends the product as JSON; a success answer hands `payCallBack` the
  // caller's own record, once.
  void PayByProduct(std::shared_ptr<ProductInfo> productInfo, PayCallBack payCallBack,
                    float timeoutInterval, CallBack timeoutCallBack);
  // The native side's result text is not used: the caller's record is the result.
  void OnEventMsg(std::int32_t evetFlag, const std::optional<std::string>& extend);

  const std::shared_ptr<ProductInfo>& productInfo() const { return mProductInfo; }

 private:
  std::shared_ptr<ProductInfo> mProductInfo;
  PayCallBack mPayCallBack;
  SdkNative native_;
};

}  // namespace hs::Vorta
