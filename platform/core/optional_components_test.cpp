/*
 * Checks the registry and `ScriptedComponent` by driving `SecurityProbe`, which walks lookups and
 * operations step by step and names the first step that failed. Each test re-scripts the fakes to
 * reach one branch after another, and `TearDown` resets the registry so no registration leaks into
 * the next test.
 */
#include "platform/core/optional_components.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// A probe of the kind a tracker runs to find the security component: each
// step only when the one before it found something.
struct SecurityProbe {
  std::shared_ptr<Component> manager, signature, paramContext;
  bool isOpen = false;
  std::string missing;  // what stopped the probe, "" when nothing did

  SecurityProbe() {
    auto managerClass = OptionalComponents::classNamed("WardstoneManager");
    if (!managerClass) {
      missing = "WardstoneManager";
      return;
    }
    // An answer that holds no component leaves `manager` null too, so a missing operation and a
    // null instance both end at "getInstance".
    if (managerClass->respondsTo("getInstance")) manager = componentIn(managerClass->perform("getInstance"));
    if (!manager) {
      missing = "getInstance";
      return;
    }
    // Without an `isOpen` operation the state is inferred: a manager answering
    // `getDeviceTokenComp` but not `getSecurityBodyComp` counts as open.
    isOpen = manager->respondsTo("isOpen")
                 ? manager->perform("isOpen").boolValue()
                 : manager->respondsTo("getDeviceTokenComp") && !manager->respondsTo("getSecurityBodyComp");
    // A manager without the signature operation ends the probe with `missing` still empty.
    if (!manager->respondsTo("getSecureSignatureComp")) return;
    signature = componentIn(manager->perform("getSecureSignatureComp"));
    if (!signature) {
      missing = "getSecureSignatureComp";
      return;
    }
    if (!signature->respondsTo("signRequest:")) {
      missing = "signRequest:";
      return;
    }
    // The parameter context is its own registered class, not reached through the manager.
    paramContext = OptionalComponents::classNamed("WardstoneParamContext");
    if (!paramContext || !paramContext->respondsTo("createParamContextWithAppKey:paramDict:requestType:"))
      missing = "WardstoneParamContext";
  }
};

class OptionalComponentsTest : public ::testing::Test {
 protected:
  void TearDown() override { OptionalComponents::reset(); }

  // Fresh fakes for each test; none is registered until a test does so.
  std::shared_ptr<ScriptedComponent> managerClass = std::make_shared<ScriptedComponent>();
  std::shared_ptr<ScriptedComponent> manager = std::make_shared<ScriptedComponent>();
  std::shared_ptr<ScriptedComponent> signature = std::make_shared<ScriptedComponent>();
  std::shared_ptr<ScriptedComponent> paramContext = std::make_shared<ScriptedComponent>();
};

TEST_F(OptionalComponentsTest, WithNothingRegisteredEveryLookupAnswersNothing) {
  for (const char* name : {"WardstoneManager", "WardstoneParamContext", "VDSecretMgr", "ConfigCenter",
                           "VDSDKConfiguration", "SGInputManager", "BI_ExSettings", "QKTraceStack"}) {
    EXPECT_FALSE(OptionalComponents::classNamed(name)) << name;
  }
  EXPECT_EQ(SecurityProbe().missing, "WardstoneManager");
}

TEST_F(OptionalComponentsTest, AFakeAnsweringSomeOperationsDrivesEachBranchOfAProbe) {
  OptionalComponents::registerClass("WardstoneManager", managerClass);
  EXPECT_EQ(SecurityProbe().missing, "getInstance") << "a class that makes no instance";
  // A null value holds no component, so `componentIn` answers nullptr, as it does when there is no
  // answer.
  managerClass->answer("getInstance", Value());
  EXPECT_EQ(SecurityProbe().missing, "getInstance") << "an instance that is nil";

  managerClass->answer("getInstance", componentValue(manager));
  // `isOpen` is answered false and there is no signature operation, so the probe completes with
  // nothing missing and asks for no signature.
  manager->answer("isOpen", false);
  SecurityProbe closed;
  EXPECT_EQ(closed.missing, "");
  EXPECT_FALSE(closed.isOpen);
  EXPECT_FALSE(closed.signature) << "no signature component asked for";

  // A new manager without `isOpen`, so the probe falls back to the inferred state.
  manager = std::make_shared<ScriptedComponent>();
  managerClass->answer("getInstance", componentValue(manager));
  manager->answer("getDeviceTokenComp", Value()).answer("getSecureSignatureComp", Value());
  SecurityProbe open;
  EXPECT_TRUE(open.isOpen) << "a device-token component and no security body";
  EXPECT_EQ(open.missing, "getSecureSignatureComp");

  manager->answer("getSecureSignatureComp", componentValue(signature));
  EXPECT_EQ(SecurityProbe().missing, "signRequest:");

  // The signer reads "input" from its first argument, which is the context created below.
  signature->answer("signRequest:", [](const List& args) { return Value("signed:" + args.at(0)["input"].text()); });
  EXPECT_EQ(SecurityProbe().missing, "WardstoneParamContext");
  OptionalComponents::registerClass("WardstoneParamContext", paramContext);
  EXPECT_EQ(SecurityProbe().missing, "WardstoneParamContext") << "a class without the operation";

  // The context is the second argument itself, the dict holding "input", so signing it gives
  // "signed:abc".
  paramContext->answer("createParamContextWithAppKey:paramDict:requestType:",
                       [](const List& args) { return args.at(1); });
  SecurityProbe found;
  EXPECT_EQ(found.missing, "");
  Value context = found.paramContext->perform("createParamContextWithAppKey:paramDict:requestType:",
                                              {"key", Value{{"input", "abc"}}, 12});
  EXPECT_EQ(found.signature->perform("signRequest:", {context}), Value("signed:abc"));
  ASSERT_FALSE(paramContext->calls().empty());
  EXPECT_EQ(paramContext->calls().back().arguments, (List{"key", Value{{"input", "abc"}}, 12}));

  OptionalComponents::unregisterClass("WardstoneManager");
  EXPECT_EQ(SecurityProbe().missing, "WardstoneManager");
}

TEST_F(OptionalComponentsTest, AnOperationNotAnsweredGivesNullAndIsRecorded) {
  manager->answer("isOpen", true);
  EXPECT_FALSE(manager->respondsTo("getAppKey:"));
  // Only `perform` records; `respondsTo` does not, so the log holds exactly one call.
  EXPECT_TRUE(manager->perform("getAppKey:", {0}).isNull());
  ASSERT_EQ(manager->calls().size(), 1u);
  EXPECT_EQ(manager->calls()[0].operation, "getAppKey:");
  EXPECT_FALSE(componentIn(Value("text")));
}

}  // namespace
}  // namespace platform
