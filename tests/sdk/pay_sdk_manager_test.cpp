/*
 * Checks how a purchase runs from the request through the native call to the callback, the UI lock
 * and the timeout. Table rows replay requests, answers and frames on one fixture and compare the
 * complete event list. Two separate tests cover input that is refused before anything happens, and
 * the log, which must not show a purchase's transaction number or keys whichever way a message
 * carries them.
 */
#include "sdk/pay_sdk_manager.h"

#include <gtest/gtest.h>

#include "sdk/sdk_fixture.h"

namespace hs::testing {
namespace {

using Vorta::ProductInfo;

// Makes a new record on each call, so two products with the same id are still different objects.
std::shared_ptr<ProductInfo> Product(std::string id) {
  auto p = std::make_shared<ProductInfo>();
  p->productId = std::move(id);
  p->productName = "Gems";
  p->productDes = "60 gems";
  p->transNo = "T1";
  p->accessKey = "K1";
  p->productPrice = "6.00";
  p->payType = 3;
  return p;
}

// The exact text for Product("p1"), so it pins the field order, the price as a string and payType
// as a number. A change to Product needs the same change here.
const std::string kSent =
    R"(native paySdkManager.payByProduct({"productId":"p1","productName":"Gems","productDes":"60 gems","transNo":"T1","accessKey":"K1","productPrice":"6.00","payType":3}))";

// The callback keeps its own pointer to the product and compares addresses, so "same record" means
// the caller's very object came back, not an equal copy.
Step Pay(std::string id, float interval = 5) {
  return [=](SdkTest& t) {
    auto product = Product(id);
    t.sdk().paySdk()->PayByProduct(
        product,
        [&t, product](std::shared_ptr<ProductInfo> got) {
          t.events().push_back("paid(" + got->productId +
                               (got == product ? ",same record)" : ",other record)"));
        },
        interval, t.Note("timeout"));
  };
}
// The answer names a different product id on purpose: if the manager took its data from the
// answer, the event would read "paid(from native" instead of "paid(p1".
Step Msg(int flag) {
  return [=](SdkTest& t) { t.Event(2, flag, R"({"productId":"from native"})"); };
}
Step Frames(int n, float dt) {
  return [=](SdkTest& t) {
    for (int i = 0; i < n; ++i) t.Frame(dt);
  };
}

struct PayCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};
void PrintTo(const PayCase& c, std::ostream* os) {
  *os << c.name;
}

class PaySdkSequences : public SdkTest, public ::testing::WithParamInterface<PayCase> {};

TEST_P(PaySdkSequences, NativeCallsCallbacksAndLock) {
  RecordLock();
  for (auto& step : GetParam().steps) step(*this);
  EXPECT_EQ(events(), GetParam().expected);
}

// On success the callback comes before the close, the reverse of the ad sequences. Neither flag 1
// nor a timeout uses up the callback: with an interval of 0.5, four frames of 0.2 reach 0.8 and
// time out, yet a later flag 0 still pays. A start that throws does drop it, including the one
// left by an earlier purchase.
const PayCase kPayCases[] = {
    {"SuccessHandsBackTheCallersRecord",
     {Pay("p1"), Msg(0)},
     {"open(0)", kSent, "paid(p1,same record)", "close"}},
    {"SuccessAfterFailureStillCallsBack",
     {Pay("p1"), Msg(1), Msg(0)},
     {"open(0)", kSent, "close", "paid(p1,same record)", "close"}},
    {"SecondSuccessOnlyCloses",
     {Pay("p1"), Msg(0), Msg(0)},
     {"open(0)", kSent, "paid(p1,same record)", "close", "close"}},
    {"TimeoutClosesThenCallsTheTimeout",
     {Pay("p1", 0.5f), Frames(4, 0.2f), Msg(0)},
     {"open(0)", kSent, "close", "timeout", "paid(p1,same record)", "close"}},
    {"ANewPurchaseReplacesTheProduct",
     {Pay("p1"), Pay("p2"), Msg(0)},
     {"open(0)", kSent, "open(0)",
      R"(native paySdkManager.payByProduct({"productId":"p2","productName":"Gems","productDes":"60 gems","transNo":"T1","accessKey":"K1","productPrice":"6.00","payType":3}))",
      "paid(p2,same record)", "close"}},
    {"OtherCodesDoNothing", {Pay("p1"), Msg(2), Msg(-1)}, {"open(0)", kSent}},
    // An answer to a start that never reached the native side is no answer for that caller.
    {"AFailedStartForgetsTheCallback",
     {Pay("p1"), Failing("paySdkManager.payByProduct", Pay("p1")), Msg(0)},
     {"open(0)", kSent, "open(0)", kSent, "close", "close"}},
};

INSTANTIATE_TEST_SUITE_P(Pay, PaySdkSequences, ::testing::ValuesIn(kPayCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SdkTest, APurchaseRefusedBeforeTheLockChangesNothing) {
  RecordLock();
  auto pay = sdk().paySdk();
  EXPECT_THROW(pay->PayByProduct(nullptr, nullptr, 5, nullptr), std::invalid_argument);
  auto bad = Product("p1");
  // The byte 0xFF never occurs in UTF-8, so the product cannot be written as JSON.
  bad->productName = "\xff";
  EXPECT_THROW(pay->PayByProduct(bad, nullptr, 5, nullptr), JsonError);
  // No event means that neither the lock was opened nor the native side called.
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(pay->productInfo(), nullptr);
  EXPECT_FALSE(sdk().isTimeout());
}

TEST_F(SdkTest, NoSecretOfAPurchaseReachesTheLog) {
  auto product = Product("p1");
  product->transNo = "TRANS-0001";
  product->accessKey = "KEY-0002";
  // The failing start comes first, so that the error path is among the logged lines too.
  native->failing.insert("paySdkManager.payByProduct");
  EXPECT_THROW(sdk().paySdk()->PayByProduct(product, nullptr, 5, nullptr), NativeError);
  native->failing.clear();
  sdk().paySdk()->PayByProduct(product, nullptr, 5, nullptr);
  Send(
      "OnEventMsg",
      R"({"eventType":2,"eventFlag":0,"extend":"{\"transNo\":\"TRANS-0001\",\"accessKey\":\"KEY-0002\"}"})");
  // A flag that is not a number takes the path for malformed messages, which must not quote the
  // message either.
  Send("OnEventMsg", R"({"eventType":2,"eventFlag":"x","extend":"{\"accessKey\":\"KEY-0002\"}"})");
  Send("OnFailEventMsg", R"({"code":1,"message":"accessKey=KEY-0002"})");
  Send("OnEventMsg", R"({"eventType":1,"eventFlag":1,"extend":"{\"accessToken\":\"TOK-0003\"}"})");
  // Keys written with JSON escapes.
  Send("OnEventMsg",
       R"({"eventType":2,"eventFlag":0,"extend":"tr\u0061nsNo=TN-ESC \u0061ccessKey=AK-ESC"})");
  // The doubled backslash survives the outer parse, so the key is still escaped inside extend; in
  // the message before, the outer parse already resolves it.
  Send("OnEventMsg", R"({"eventType":2,"eventFlag":0,"extend":"{\"tr\\u0061nsNo\":\"TN-ESC\"}"})");
  const auto lines = log().Captured();
  // Six messages were sent, and without this check an empty log would pass the search below.
  EXPECT_GE(lines.size(), 6u);
  for (const auto& line : lines)
    for (const char* secret : {"TRANS-0001", "KEY-0002", "TOK-0003", "TN-ESC", "AK-ESC"})
      EXPECT_EQ(line.message.find(secret), std::string::npos) << line.message;
}

}  // namespace
}  // namespace hs::testing
