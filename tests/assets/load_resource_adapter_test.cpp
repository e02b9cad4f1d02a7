#include "assets/load_resource_adapter.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/render/texture.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

std::vector<uint8_t> Desc(const std::string& name) {
  std::string d = R"({"name":")" + name + R"(","resources":{"bg":{"file":"bg","extension":".png"}},
    "components":{"Main":{"children":[{"type":"image","name":"art","src":"bg"}]}}})";
  return {d.begin(), d.end()};
}

class AdapterTest : public hs::testing::RuntimeTest {};

// One function serves every package: the second AddPackage takes over the first package too.
TEST_F(AdapterTest, TheLatestFunctionServesEveryPackage) {
  std::vector<std::string> first, second;
  auto texture = std::make_shared<Texture2D>("bg", 1, 1);
  auto* a = LoadResourceAdapter::AddPackage(Desc("A"), "ui://a/", [&](LoadResourceAdapter r) {
    first.push_back(r.url);
    return std::shared_ptr<Object>(texture);
  });
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->name(), "A");
  ASSERT_NE(UIPackage::CreateObject("A", "Main"), nullptr);
  auto* b = LoadResourceAdapter::AddPackage(Desc("B"), "ui://b/", [&](LoadResourceAdapter r) {
    second.push_back(r.url);
    return std::shared_ptr<Object>(texture);
  });
  ASSERT_NE(b, nullptr);
  ASSERT_NE(UIPackage::CreateObject("B", "Main"), nullptr);
  UIPackage::RemovePackage("A");
  LoadResourceAdapter::AddPackage(Desc("A"), "ui://a/", nullptr);  // nothing usable now
  EXPECT_THROW(UIPackage::CreateObject("A", "Main"), std::runtime_error);
  EXPECT_EQ(first, (std::vector<std::string>{"ui://a/bg"}));
  EXPECT_EQ(second, (std::vector<std::string>{"ui://b/bg"}));
}

// The request arrives as the UI system made it, and the package unloads whatever the function
// does with its copy.
TEST_F(AdapterTest, RequestsArriveUnchangedAndReleaseIsAlwaysUnload) {
  LoadResourceAdapter seen;
  std::weak_ptr<Object> made;
  LoadResourceAdapter::AddPackage(Desc("P"), "pre/", [&](LoadResourceAdapter r) {
    seen = r;
    r.destroyMethod = DestroyMethod::Destroy;  // a copy: no effect
    auto t = std::make_shared<Texture2D>("bg", 1, 1);
    made = t;
    return std::shared_ptr<Object>(t);
  });
  auto* view = UIPackage::CreateObject("P", "Main");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(seen.url, "pre/bg");
  EXPECT_EQ(seen.extension, ".png");
  EXPECT_EQ(seen.type.name(), "Texture2D");
  EXPECT_EQ(seen.destroyMethod, DestroyMethod::Unload);

  DestroyMethod handedBack = DestroyMethod::None;
  auto object =
      LoadResourceAdapter::LoadFromResourcesPath("x", ".jpg", AssetType::Any(), handedBack);
  EXPECT_EQ(handedBack, DestroyMethod::Unload);
  EXPECT_EQ(seen.url, "x");
  EXPECT_EQ(seen.type.name(), "Object");
  object.reset();

  // Unload: the package's hold goes, and nothing else held it; Destroy would have killed a
  // texture that is held elsewhere, which Unload leaves.
  ASSERT_TRUE(UIPackage::RemovePackage("P"));
  EXPECT_TRUE(made.expired());
  view->Dispose();
}

// What the function returns reaches the package as it is, none and other types included.
TEST_F(AdapterTest, WhateverTheFunctionReturnsIsHandedOn) {
  auto notATexture = std::make_shared<Object>("text");
  std::shared_ptr<Object> answer;
  LoadResourceAdapter::AddPackage(Desc("P"), "", [&](LoadResourceAdapter) { return answer; });
  auto* none = UIPackage::CreateObject("P", "Main");
  EXPECT_FALSE(dynamic_cast<GImage*>(none->asCom()->GetChild("art"))->texture());
  answer = notATexture;
  auto* other = UIPackage::CreateObject("P", "Main");
  EXPECT_EQ(dynamic_cast<GImage*>(other->asCom()->GetChild("art"))->texture().get(),
            notATexture.get());
}

}  // namespace
}  // namespace hs
