#include "sdk/pay_sdk_manager.h"

#include <stdexcept>

#include "platform/data/json_mapper.h"

namespace hs::Vorta {

PaySdkManager::PaySdkManager() : native_("paySdkManager") {}

void PaySdkManager::PayByProduct(std::shared_ptr<ProductInfo> productInfo, PayCallBack payCallBack,
                                 float timeoutInterval, CallBack timeoutCallBack) {
  if (!productInfo) throw std::invalid_argument("PaySdkManager.PayByProduct: no product");
  // Written before anything changes: a product that cannot be written (text that is not UTF-8)
  // leaves the lock and the pending purchase as they were.
  std::string json = ToJson(*productInfo);
  SdkManager* manager = SdkManager::Instance();
  manager->ShowUILock(timeoutInterval, std::move(timeoutCallBack));
  mProductInfo = std::move(productInfo);
  mPayCallBack = std::move(payCallBack);
  manager->CallUnderLock([&] { native_.Call("payByProduct", {std::move(json)}); },
                         [this] { mPayCallBack = nullptr; });
}

void PaySdkManager::OnEventMsg(std::int32_t evetFlag,
                               const std::optional<std::string>& /*extend*/) {
  switch (static_cast<PayEvent>(evetFlag)) {
    case PayEvent::PaySucc: {
      PayCallBack callBack = std::move(mPayCallBack);
      mPayCallBack = nullptr;
      ThenAlways(
          [&] {
            if (callBack) callBack(mProductInfo);
          },
          [] { SdkManager::Instance()->HideUILock(); });
      break;
    }
    case PayEvent::PayFail:
      SdkManager::Instance()->HideUILock();
      break;
  }
}

}  // namespace hs::Vorta
