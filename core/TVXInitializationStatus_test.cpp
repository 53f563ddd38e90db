/*
 * Checks adapter statuses and the map that holds them, using a fake version lookup in place of
 * registered adapters. The cases cover where versions come from, how a description is put
 * together, which fields count for equality, and that replacing an entry leaves the source map
 * alone.
 */
#include "TavrixMobileAds/TVXInitializationStatus.h"

#include <gtest/gtest.h>

#include "core/TVXAdapterInitializerSeam.h"
#include "foundation/TVXStartupSeams.h"
#include "testing/PlatformTest.h"

namespace {

class InitializationStatusTest : public tvx::testing::PlatformTest {
 protected:
  // The lookup is process-wide, so it is removed before another test can construct a status with
  // it.
  void TearDown() override {
    tvx::setAdapterVersionLookup(nullptr);
    PlatformTest::TearDown();
  }
};

TEST_F(InitializationStatusTest, VersionsComeFromTheRegisteredAdapterOnly) {
  tvx::setAdapterVersionLookup([](const std::string& name) {
    tvx::Dictionary data;
    if (name == "FakeAdapter") {
      data["adapter_version"] = tvx::Value("1.2.3");
      data["sdk_version"] = tvx::Value(7);  // not a string: left out
    }
    return data;
  });
  TVXAdapterStatus known(TVXAdapterInitializationStateReady, 0.25, std::nullopt, "FakeAdapter");
  EXPECT_EQ(known.adapterVersion(), "1.2.3");
  EXPECT_FALSE(known.SDKVersion());
  EXPECT_EQ(known.adapterName(), "FakeAdapter");
  EXPECT_DOUBLE_EQ(known.latency(), 0.25);

  TVXAdapterStatus unlinked(TVXAdapterInitializationStateNotReady, 0, std::nullopt, "MissingAdapter");
  EXPECT_FALSE(unlinked.adapterVersion());
  EXPECT_FALSE(unlinked.SDKVersion());
}

TEST_F(InitializationStatusTest, DescriptionNamesTheStateAndNote) {
  // State 5 has no word of its own, so its text goes straight from the equals sign to the note.
  struct Case {
    int64_t state;
    std::optional<std::string> note;
    std::string tail;
  } cases[] = {
      {1, "Timeout", "; state = Ready;Timeout>"},
      {0, std::nullopt, "; state = Not Ready>"},
      {5, "x", "; state = ;x>"},
  };
  for (const Case& c : cases) {
    TVXAdapterStatus status(c.state, 0, c.note, "A");
    std::string text = status.description();
    // The pointer differs from run to run, so only the text before and after it is compared.
    EXPECT_EQ(text.rfind("<TVXAdapterStatus: 0x", 0), 0u) << text;
    // Stops here on a short text, since the unsigned subtraction below would wrap.
    ASSERT_GE(text.size(), c.tail.size());
    EXPECT_EQ(text.substr(text.size() - c.tail.size()), c.tail) << text;
  }
}

TEST_F(InitializationStatusTest, EqualityIgnoresNameLatencyAndVersions) {
  TVXAdapterStatus a(1, 0.1, "ok", "A");
  TVXAdapterStatus b(1, 9.0, "ok", "B");
  EXPECT_TRUE(a.isEqual(b));
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_FALSE(a.isEqual(TVXAdapterStatus(0, 0.1, "ok", "A")));
  // An absent description differs from a present one, while two absent ones are equal.
  EXPECT_FALSE(a.isEqual(TVXAdapterStatus(1, 0.1, std::nullopt, "A")));
  EXPECT_TRUE(TVXAdapterStatus(0, 0, std::nullopt, "A").isEqual(TVXAdapterStatus(0, 1, std::nullopt, "C")));
  EXPECT_TRUE(a.copy()->isEqual(a));
  EXPECT_EQ(a.copy()->adapterName(), "A");
}

TEST_F(InitializationStatusTest, StatusFromClassNamesAndEntryReplacement) {
  // The repeated "A" collapses, which leaves two entries.
  auto status = TVXInitializationStatus::createWithClassNames({"A", "B", "A"});
  ASSERT_EQ(status->adapterStatusesByClassName().size(), 2u);
  for (const auto& [name, entry] : status->adapterStatusesByClassName()) {
    EXPECT_EQ(entry->state(), TVXAdapterInitializationStateNotReady);
    EXPECT_EQ(entry->latency(), 0);
    EXPECT_FALSE(entry->statusDescription());
    EXPECT_EQ(entry->adapterName(), name);
  }

  auto ready = std::make_shared<TVXAdapterStatus>(1, 0.5, "done", "A");
  auto next = status->statusWithEntryForKey(ready, "A");
  EXPECT_EQ(next->adapterStatusesByClassName().at("A")->state(), 1);
  EXPECT_EQ(status->adapterStatusesByClassName().at("A")->state(), 0);  // receiver unchanged
  EXPECT_FALSE(next->isEqual(*status));

  // With no entry or no name there is nothing to replace, and the result equals the receiver.
  EXPECT_TRUE(status->statusWithEntryForKey(nullptr, "A")->isEqual(*status));
  EXPECT_TRUE(status->statusWithEntryForKey(ready, "")->isEqual(*status));
  EXPECT_TRUE(status->copy()->isEqual(*status));
  EXPECT_EQ(status->copy()->hash(), status->hash());
}

}  // namespace
