/*
 * Checks the context tree from the outside: identity and paths, merging of entries, recording of
 * errors, lookup by object and use from several threads. The tests share the process-wide root but
 * write only to contexts they make themselves, so they leave no entries behind in it.
 */
#include "foundation/TVXEventContext.h"

#include <gtest/gtest.h>

#include <regex>

#include "foundation/TVXErrors.h"
#include "platform/foundation/Dispatch.h"

namespace {

using tvx::Value;

TEST(TVXEventContextTest, RootAndComponentPaths) {
  auto root = TVXEventContext::rootContext();
  EXPECT_EQ(root, TVXEventContext::rootContext());
  EXPECT_EQ(root->identifier(), "");
  EXPECT_FALSE(root->componentName());
  EXPECT_EQ(root->parent(), nullptr);
  EXPECT_TRUE(root->componentPath().empty());

  auto request = TVXEventContext::createWithParent(root, TVXEventContextComponentAdRequest);
  auto ad = TVXEventContext::createWithParent(request, TVXEventContextComponentAd);
  // Accepts an upper-case version 4 UUID: the third group starts with 4 and the fourth with 8, 9,
  // A or B. regex_match needs the whole identifier to fit, not a part of it.
  const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  EXPECT_TRUE(std::regex_match(request->identifier(), uuid)) << request->identifier();
  EXPECT_NE(request->identifier(), ad->identifier());

  const auto path = ad->componentPath();
  // Three contexts give two entries, since the root has no name. ASSERT stops the test here,
  // before path[0] and path[1] could be read out of range.
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(path[0], "ad_request_" + request->identifier());
  EXPECT_EQ(path[1], "ad_" + ad->identifier());
  // "ad_" has 3 characters, and a UUID has 32 hex digits and 4 hyphens.
  EXPECT_EQ(path[1].size(), 3u + 36u);
  EXPECT_EQ(ad->componentPath(), path);  // cached
}

TEST(TVXEventContextTest, MergedUserInfoChildWinsParentUnchangedSnapshot) {
  auto parent = TVXEventContext::create();
  parent->setUserInfoObjectForKey("A", TVXEventContextInfoKeySDKVersion);
  parent->setUserInfoObjectForKey("B", TVXEventContextInfoKeyExperimentIDs);
  auto child = TVXEventContext::createWithParent(parent, TVXEventContextComponentAd);
  child->setUserInfoObjectForKey("C", TVXEventContextInfoKeyExperimentIDs);

  const Value snapshot = child->userInfo();
  // "js" is inherited from the parent, while the child's "C" covers the parent's "B". The next
  // check shows that the merge did not write back into the parent.
  EXPECT_EQ(snapshot, Value::dictionary({{"js", "A"}, {"eid", "C"}}));
  EXPECT_EQ(parent->userInfo(), Value::dictionary({{"js", "A"}, {"eid", "B"}}));

  // Later changes reach new reads, never an earlier snapshot.
  parent->setUserInfoObjectForKey("P", TVXEventContextInfoKeyPlugin);
  EXPECT_EQ(snapshot, Value::dictionary({{"js", "A"}, {"eid", "C"}}));
  EXPECT_EQ(child->userInfo()["plugin"], Value("P"));

  // A null object leaves an entry in place.
  auto error = TVXErrorWithInternalCodeAndDescription(1);
  child->setUserInfoObjectForKey(Value(error), TVXEventContextInfoKeyError);
  child->setUserInfoObjectForKey(Value(), TVXEventContextInfoKeyError);
  EXPECT_EQ(child->userInfo()["error"].objectValue(), error);
}

TEST(TVXEventContextTest, UpdateWithErrorSetsPublicCode) {
  struct Case {
    tvx::ErrorRef error;
    const char* code;
  };
  // Covers a URL error, an internal code that maps to a different public code (17 to 5), a request
  // code that stays the same (3), and no error at all.
  const Case cases[] = {
      {tvx::Error::make(tvx::kURLErrorDomain, tvx::kURLErrorTimedOut), "2"},
      {TVXErrorWithInternalCodeAndDescription(17), "5"},
      {TVXErrorWithRequestCodeAndDescription(3), "3"},
      {nullptr, "11"},
  };
  for (const auto& c : cases) {
    auto context = TVXEventContext::createWithParent(TVXEventContext::rootContext(), "test");
    TVXUpdateContextWithError(context, c.error);
    const Value info = context->userInfo();
    EXPECT_EQ(info["public_error_code"], Value(c.code));
    if (c.error) {
      EXPECT_EQ(info["error"].objectValue(), c.error);
    } else {
      // The context is new and a null error writes no "error" entry, so the key must be missing
      // altogether, not present with a null value.
      EXPECT_FALSE(info.contains("error"));
    }
  }
}

// Inherits from both bases, so a pointer to tvx::Object can be cast across to
// TVXEventContextSource.
class ContextOwner : public tvx::Object, public TVXEventContextSource {
 public:
  TVXEventContextRef context() const override { return context_; }
  TVXEventContextRef context_ = TVXEventContext::createWithParent(TVXEventContext::rootContext(), "owner");
};

TEST(TVXEventContextTest, ContextForObject) {
  auto owner = std::make_shared<ContextOwner>();
  EXPECT_EQ(TVXEventContextForObject(owner), owner->context_);
  EXPECT_EQ(TVXEventContextForObject(std::make_shared<tvx::Object>()), TVXEventContext::rootContext());
  EXPECT_EQ(TVXEventContextForObject(nullptr), TVXEventContext::rootContext());
}

// An ad's context gets entries on the main thread and from network and adapter queues while
// events read it.
TEST(TVXEventContextTest, EntriesAddedAndReadFromSeveralThreads) {
  auto parent = TVXEventContext::createWithParent(TVXEventContext::rootContext(), TVXEventContextComponentAdRequest);
  auto child = TVXEventContext::createWithParent(parent, TVXEventContextComponentAd);
  tvx::DispatchGroup group;
  for (int writer = 0; writer < 2; ++writer) {
    // The lambda copies the shared pointers, so both contexts live as long as the block does.
    // Writer 0 fills the parent and writer 1 the child, which exercises the locks of both levels.
    group.async(tvx::DispatchQueue::global(), [parent, child, writer] {
      for (int n = 0; n < 200; ++n) {
        // The writer number in the key keeps the two sets apart, so no entry overwrites another
        // and all 400 can be counted at the end.
        const std::string key = "w" + std::to_string(writer) + "_" + std::to_string(n);
        (writer ? child : parent)->setUserInfoObjectForKey(Value(n), key);
        (void)child->componentPath();
      }
    });
  }
  // Reads while the writers may still be running. The results are dropped because their content
  // depends on timing.
  for (int n = 0; n < 200; ++n) {
    (void)child->userInfo();
    (void)child->componentPath();
  }
  // The exact checks below hold only once both writers have finished.
  ASSERT_TRUE(group.wait(tvx::kDispatchTimeForever));
  const Value info = child->userInfo();
  EXPECT_EQ(info["w0_199"], Value(199));
  EXPECT_EQ(info["w1_199"], Value(199));
  // Counts from the root's current size, because the root is shared by the process and its entries
  // are merged in too; the writers add 2 times 200.
  EXPECT_EQ(info.dictionaryValue().size(), TVXEventContext::rootContext()->userInfo().dictionaryValue().size() + 400);
  EXPECT_EQ(child->componentPath().size(), 2u);
}

}  // namespace
