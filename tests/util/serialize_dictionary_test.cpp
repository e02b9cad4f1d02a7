#include "util/serialize_dictionary.h"

#include <gtest/gtest.h>

#include "support/runtime_fixture.h"

namespace hs {
namespace {

class SerializeDictionaryTest : public testing::RuntimeTest {};

TEST_F(SerializeDictionaryTest, LookupByKeyOrObjectName) {
  GameObject* holder = GameObject::Create("Holder");
  auto* dict = holder->AddComponent<SerializeDictionary>();
  GameObject* icon = GameObject::Create("Icon");
  GameObject* button = GameObject::Create("Button");
  GameObject* first = GameObject::Create("First");
  GameObject* second = GameObject::Create("Second");
  Ref<Object> dead(GameObject::Create("Dead"));
  Destroy(dead.get());  // frees the object: only the handle may be used from here on
  dict->Values = {
      {"", icon},  // no key: the object's own name
      {"btn", button},
      {"dup", first},
      {"dup", second},    // a later entry replaces
      {"dead", dead},     // destroyed: skipped
      {"none", nullptr},  // missing: skipped
      {"transform", &icon->transform()},
  };

  EXPECT_EQ(dict->GetValue("Icon"), icon);
  EXPECT_EQ(dict->GetValue("btn"), button);
  EXPECT_EQ(dict->GetValue("Button"), nullptr);  // a key hides the name
  EXPECT_EQ(dict->GetValue("dup"), second);
  EXPECT_EQ(dict->GetValue("dead"), nullptr);
  EXPECT_EQ(dict->GetValue("Dead"), nullptr);
  EXPECT_EQ(dict->GetValue("none"), nullptr);
  EXPECT_EQ(dict->GetValue("absent"), nullptr);

  EXPECT_EQ(dict->Get<GameObject>("btn"), button);
  EXPECT_EQ(dict->Get<Transform>("btn"), nullptr);  // wrong type
  EXPECT_EQ(dict->Get<Transform>("transform"), &icon->transform());
  EXPECT_EQ(dict->Get<GameObject>("transform"), nullptr);
}

TEST_F(SerializeDictionaryTest, BuiltOnceAtTheFirstLookup) {
  GameObject* holder = GameObject::Create("Holder");
  auto* dict = holder->AddComponent<SerializeDictionary>();
  GameObject* a = GameObject::Create("A");
  GameObject* b = GameObject::Create("B");
  dict->Values = {{"a", a}};
  EXPECT_EQ(dict->GetValue("a"), a);
  dict->Values.push_back({"b", b});
  EXPECT_EQ(dict->GetValue("b"), nullptr);  // later changes are not seen
  Destroy(a);
  EXPECT_EQ(dict->GetValue("a"), nullptr);  // but a destroyed object reads as none
}

}  // namespace
}  // namespace hs
