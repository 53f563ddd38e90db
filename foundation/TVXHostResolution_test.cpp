/*
 * Exercises host resolution mostly against a stubbed resolver, so that each status and address
 * list can be chosen. One test uses the real lookup of localhost. The stub is set through a static
 * hook and must be removed after each test. Events and the asynchronous completion arrive on other
 * threads, so the tests wait before reading their results.
 */
#include "foundation/TVXHostResolution.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "platform/foundation/RunLoop.h"
#include "platform/network/HostResolver.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::HostResolution;
using tvx::HostResolver;

class TVXHostResolutionTest : public tvx::testing::PlatformTest {
 protected:
  void TearDown() override {
    // Without this the stub would outlive its test and also answer the localhost lookup, which
    // sets none of its own.
    HostResolver::setResolverForTesting(nullptr);
    PlatformTest::TearDown();
  }
  static void answer(HostResolution resolution) {
    // The stub holds its own copy of the resolution and gives it for whatever name is asked.
    HostResolver::setResolverForTesting([resolution](const std::string&) { return resolution; });
  }
};

TEST_F(TVXHostResolutionTest, LocalhostResolvesToALoopbackAddress) {
  tvx::ErrorRef error;
  auto address = TVXSynchronousIPAddressForHostName(std::string("localhost"), &error);
  ASSERT_TRUE(address.has_value());
  // Either family is right, as the result depends on which entry the system lists first.
  EXPECT_TRUE(*address == "127.0.0.1" || *address == "::1") << *address;
  EXPECT_EQ(error, nullptr);
}

TEST_F(TVXHostResolutionTest, FailuresGiveRequestError12WithTheirMessage) {
  struct Case {
    std::optional<std::string> host;
    HostResolution::Status status;
    std::string message;
  } cases[] = {
      {std::nullopt, HostResolution::Status::Resolved, "Can't resolve a nil hostname."},
      {"a.example", HostResolution::Status::CannotCreate, "Couldn't create CFHost for a.example"},
      {"b.example", HostResolution::Status::CannotStart, "Couldn't start resolution of b.example"},
      {"c.example", HostResolution::Status::NotResolved, "Couldn't resolve IP of c.example"},
  };
  for (const auto& c : cases) {
    answer({c.status, {}});
    tvx::ErrorRef error;
    EXPECT_FALSE(TVXSynchronousIPAddressForHostName(c.host, &error).has_value());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), "com.tavrix.morvik");
    EXPECT_EQ(error->code(), 12);
    EXPECT_EQ(error->localizedDescription(), c.message);
  }
  EXPECT_FALSE(TVXSynchronousIPAddressForHostName(std::nullopt, nullptr).has_value());  // no out-parameter
}

TEST_F(TVXHostResolutionTest, ShortIPv6StructuresAreSkippedWithAnEvent) {
  tvx::testing::EventRecorder events;
  // 24 and 27 bytes pass the 16-byte minimum but fall short of the 28 an IPv6 structure needs, so
  // each posts an event. The 5-byte entry is dropped silently, yet still counts among the 3 IPs.
  answer({HostResolution::Status::Resolved,
          {HostResolver::ipv6SocketAddress("2001:db8::1", 24), HostResolver::ipv6SocketAddress("2001:db8::2", 27),
           tvx::Data::fromString("short")}});
  tvx::ErrorRef error;
  EXPECT_FALSE(TVXSynchronousIPAddressForHostName(std::string("v6.example"), &error).has_value());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->localizedDescription(), "Couldn't format any of v6.example's 3 IPs.");
  // Waits for the events to be delivered before they are read.
  events.settle();
  // Events are delivered on a concurrent queue, so their order is not fixed.
  EXPECT_THAT(events.errorMessages(), ::testing::UnorderedElementsAre("CFHost address resolution provided a sockaddr_in6 of only 24 bytes",
                                                                       "CFHost address resolution provided a sockaddr_in6 of only 27 bytes"));
}

TEST_F(TVXHostResolutionTest, FirstUsableAddressWinsWhateverItsFamily) {
  // The 20-byte entry is passed over, then the complete IPv6 address wins because it precedes the
  // IPv4 one; the second list reverses the families.
  answer({HostResolution::Status::Resolved,
          {HostResolver::ipv6SocketAddress("2001:db8::2", 20), HostResolver::ipv6SocketAddress("2001:db8::1"),
           HostResolver::ipv4SocketAddress("192.0.2.7")}});
  EXPECT_EQ(TVXSynchronousIPAddressForHostName(std::string("mixed.example"), nullptr), "2001:db8::1");
  answer({HostResolution::Status::Resolved, {HostResolver::ipv4SocketAddress("192.0.2.7"), HostResolver::ipv6SocketAddress("::1")}});
  EXPECT_EQ(TVXSynchronousIPAddressForHostName(std::string("mixed.example"), nullptr), "192.0.2.7");
}

TEST_F(TVXHostResolutionTest, AsynchronousFormCallsOnceOnAGlobalQueue) {
  answer({HostResolution::Status::Resolved, {HostResolver::ipv4SocketAddress("192.0.2.9")}});
  std::atomic<int> calls{0};
  std::optional<std::string> address;
  bool onMain = true;
  // The completion captures locals by reference, so the test has to stay in this scope until it
  // has run.
  TVXIPAddressForHostName(std::string("async.example"), [&](const std::optional<std::string>& a, const tvx::ErrorRef& e) {
    EXPECT_EQ(e, nullptr);
    address = a;
    onMain = tvx::isMainThread();
    // Incremented after `address` and `onMain` are written, so a main thread that reads 1 from the
    // atomic also sees both values. Waking the loop comes last, when the condition already holds.
    ++calls;
    tvx::RunLoop::main().wakeUp();
  });
  ASSERT_TRUE(runUntil([&] { return calls.load() == 1; }));
  EXPECT_EQ(address, "192.0.2.9");
  EXPECT_FALSE(onMain);
}

}  // namespace
