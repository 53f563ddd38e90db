/*
 * Drives transactions by hand, without a URL session, by calling the driver's methods in the order
 * a session would and checking what the handler and the readers then give. The fixture's
 * recorder() stores each handler call in calls, so a test can check both the arguments and how
 * often the handler ran. The cases cover repeated responses and completions, the handover to a
 * redirect successor, blanked credentials, and the digest under the different body limits. One
 * test checks the dictionaries built from requests, responses and bodies instead.
 */
#include "foundation/TVXURLSessionTransaction.h"

#include <gtest/gtest.h>

#include "foundation/TVXBase64.h"
#include "foundation/TVXHTTPRecord.h"
#include "foundation/TVXNotificationCenter.h"
#include "platform/security/Digest.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Data;
using tvx::HTTPHeaders;

// The recorder captures this, so a transaction that still holds it must not complete after the
// fixture is gone.
class TVXURLSessionTransactionTest : public tvx::testing::PlatformTest {
 protected:
  // Holds copies, because the handler receives its arguments by reference and the body belongs to
  // the transaction.
  struct Call {
    tvx::HTTPURLResponseRef response;
    std::optional<Data> body;
    tvx::ErrorRef error;
  };
  TVXURLSessionCompletionHandler recorder() {
    return [this](const tvx::HTTPURLResponseRef& r, const std::optional<Data>& b, const tvx::ErrorRef& e) {
      calls.push_back({r, b, e});
    };
  }
  // Cookie lines are separate from the headers, so a test that needs both forms of a cookie has to
  // pass it twice.
  static tvx::HTTPURLResponseRef response(long status, HTTPHeaders headers = {}, std::vector<std::string> cookies = {}) {
    return std::make_shared<tvx::HTTPURLResponse>("http://ads.tavrix.example/x", status, std::move(headers), "HTTP/1.1",
                                                  std::move(cookies));
  }
  std::vector<Call> calls;
};

TEST_F(TVXURLSessionTransactionTest, BodyBufferAndHandlerAcrossResponsesAndCompletions) {
  auto t = TVXURLSessionTransaction::create(tvx::URLRequest("http://ads.tavrix.example/x"), nullptr, 3, recorder());
  t->didReceiveResponse(response(302));
  t->didReceiveData(Data::fromString("kept"));
  t->didReceiveResponse(response(200));  // replaces the response, keeps the bytes
  auto first = tvx::Error::make("test", 1);
  t->didCompleteWithError(first);
  // The handler was given up at the first completion and a null error does not overwrite the
  // recorded one, so this call changes neither calls nor error().
  t->didCompleteWithError(nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].response->statusCode(), 200);
  EXPECT_EQ(calls[0].body->toString(), "kept");
  EXPECT_EQ(calls[0].error, first);
  EXPECT_EQ(t->error(), first);
  EXPECT_EQ(t->completionHandler(), nullptr);

  // Empty body under a keeping policy: empty data; no response at all: no data.
  calls.clear();
  auto empty = TVXURLSessionTransaction::create(tvx::URLRequest("http://a.example/"), nullptr, 2, recorder());
  // No data follows; the empty body checked below comes from didReceiveResponse itself.
  empty->didReceiveResponse(response(204));
  empty->didCompleteWithError(nullptr);
  auto failed = TVXURLSessionTransaction::create(tvx::URLRequest("http://a.example/"), nullptr, 3, recorder());
  // Completes without any response, so the handler gets nullopt although policy 3 keeps bodies.
  failed->didCompleteWithError(tvx::Error::make(tvx::kURLErrorDomain, tvx::kURLErrorTimedOut));
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_TRUE(calls[0].body.has_value());
  EXPECT_TRUE(calls[0].body->empty());
  EXPECT_FALSE(calls[1].body.has_value());
  EXPECT_EQ(calls[1].response, nullptr);
}

TEST_F(TVXURLSessionTransactionTest, SuccessorTakesTheHandlerAndHangsBesideItsPredecessor) {
  auto parent = TVXEventContext::create();
  auto t = TVXURLSessionTransaction::create(tvx::URLRequest("http://a.example/1"), parent, 2, recorder());
  // Made before either transaction completes, while the handler is still there to be moved.
  auto next = t->successorWithURLRequest(tvx::URLRequest("http://a.example/2"));
  EXPECT_EQ(t->completionHandler(), nullptr);
  EXPECT_NE(next->completionHandler(), nullptr);
  EXPECT_EQ(next->notificationPolicy(), 2);
  // The successor hangs from the same parent and not from its predecessor, so a chain of redirects
  // stays flat.
  EXPECT_EQ(next->context()->parent(), parent);
  EXPECT_EQ(t->context()->parent(), parent);
  EXPECT_EQ(next->context()->componentName(), "network_request");
  EXPECT_NE(next->context()->identifier(), t->context()->identifier());
  // Completing the predecessor must stay silent; only the successor's completion below reaches the
  // recorder.
  t->didCompleteWithError(nullptr);
  EXPECT_TRUE(calls.empty());
  next->didCompleteWithError(nullptr);
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(TVXURLSessionTransactionTest, RecordsKeepNoCookieOrCredentialValues) {
  tvx::URLRequest request("http://ads.tavrix.example/x");
  // Set in lower case and read back as "Cookie" below, so this also checks that blanking ignores
  // the case of field names.
  request.setValueForHTTPHeaderField("id=secret", "cookie");
  request.setValueForHTTPHeaderField("Bearer token", "Authorization");
  request.setValueForHTTPHeaderField("Basic abc", "Proxy-Authorization");
  request.setValueForHTTPHeaderField("agent", "User-Agent");
  auto t = TVXURLSessionTransaction::create(request, nullptr, 3, recorder());
  // The cookie is given both as a header and as a raw line, since the record has to lose it in
  // both places.
  auto received = response(200, {{"Set-Cookie", "id=new"}, {"Content-Type", "text/plain"}}, {"id=new"});
  t->didReceiveResponse(received);
  t->didCompleteWithError(nullptr);

  for (const char* name : {"Cookie", "Authorization", "Proxy-Authorization"}) {
    // The expected value is an empty string because blanking keeps the field and removes only its
    // value.
    EXPECT_EQ(t->request().valueForHTTPHeaderField(name), "") << name;
  }
  EXPECT_EQ(t->request().valueForHTTPHeaderField("User-Agent"), "agent");
  EXPECT_EQ(t->response()->valueForHTTPHeaderField("Set-Cookie"), "");
  EXPECT_TRUE(t->response()->setCookieLines().empty());
  EXPECT_EQ(t->response()->valueForHTTPHeaderField("content-type"), "text/plain");
  ASSERT_EQ(calls.size(), 1u);
  // Compares pointers: the handler gets the very object that was passed in, not a copy.
  EXPECT_EQ(calls[0].response, received);  // the sender gets the response as it arrived

  // No driver calls here, so length and digest must already be set by createFinished.
  auto finished = TVXURLSessionTransaction::createFinished(request, nullptr, received, Data::fromString("abc"), nullptr);
  EXPECT_EQ(finished->request().valueForHTTPHeaderField("Cookie"), "");
  EXPECT_EQ(finished->response()->valueForHTTPHeaderField("Set-Cookie"), "");
  EXPECT_EQ(finished->notificationPolicy(), 3);
  EXPECT_EQ(finished->responseLength(), 3);
  EXPECT_EQ(finished->responseDigest(), tvx::digest(tvx::DigestAlgorithm::MD5, Data::fromString("abc")));
}

TEST_F(TVXURLSessionTransactionTest, HTTPRecordsEncodeFieldsAndLeaveOutExcludedHeaders) {
  tvx::URLRequest get("http://ads.tavrix.example/x?a=1");
  get.setValueForHTTPHeaderField("v", "X-Keep");
  get.setValueForHTTPHeaderField("secret", "X-Drop");
  auto record = TVXDictionaryFromHTTPRequest(get, {"x-drop"});
  // Only firstline and headers: a request without a body adds no body entries.
  EXPECT_EQ(record.size(), 2u);
  EXPECT_EQ(record["firstline"]["uri"].stringValue(), TVXBase64EncodedStringForString("http://ads.tavrix.example/x?a=1"));
  EXPECT_EQ(record["firstline"]["verb"].stringValue(), TVXBase64EncodedStringForString("GET"));
  // "x-drop" in the exclusion list removes "X-Drop", so exclusion ignores case too.
  ASSERT_EQ(record["headers"].size(), 1u);
  EXPECT_EQ(record["headers"][0]["name"].stringValue(), TVXBase64EncodedStringForString("X-Keep"));
  EXPECT_EQ(record["headers"][0]["value"].stringValue(), TVXBase64EncodedStringForString("v"));

  tvx::URLRequest post = get;
  post.setHTTPMethod("POST");
  post.setHTTPBody(Data::fromString("body"));
  auto postRecord = TVXDictionaryFromHTTPRequest(post, {});
  EXPECT_EQ(postRecord["body"].stringValue(), TVXBase64EncodedStringForString("body"));
  // Counts the raw bytes, 4 for "body", not the 8 characters of its Base64 form.
  EXPECT_EQ(postRecord["bodylength"].integerValue(), 4);
  EXPECT_EQ(postRecord["bodydigest"].stringValue(),
            TVXBase64EncodedStringForData(tvx::digest(tvx::DigestAlgorithm::MD5, Data::fromString("body"))));

  auto responseRecord = TVXDictionaryFromHTTPResponse(response(404, {{"Server", "s"}, {"X-Drop", "d"}}), {"x-drop"});
  EXPECT_EQ(responseRecord["firstline"]["code"].integerValue(), 404);
  EXPECT_EQ(responseRecord["headers"].size(), 1u);

  auto body = TVXDictionaryFromHTTPBody(Data::fromString("abc"));
  EXPECT_EQ(body["bodylength"].integerValue(), 3);
  // Three bytes encode to four characters without padding.
  EXPECT_EQ(body["body"].stringValue(), "YWJj");
  // The input stands in for a finished 16-byte digest. The length is passed separately and
  // returned as given, 99 here, because the body itself is not at hand.
  auto digest = TVXDictionaryFromHTTPBodyDigest(Data::fromString("0123456789abcdef"), 99);
  EXPECT_EQ(digest["bodylength"].integerValue(), 99);
  EXPECT_EQ(digest.size(), 2u);
}

// The digest covers every counted byte whether the body stays held, is dropped at its bound
// part-way, or stops at the response limit; a second read gives the same.
TEST_F(TVXURLSessionTransactionTest, DigestCoversTheCountedBytesWhereverTheBodyWent) {
  // Chunks of 6, 7 and 5 bytes, so the running totals are 6, 13 and 18; the bounds and limits
  // below are chosen around these.
  const std::vector<std::string> chunks = {"first,", "second,", "third"};
  // A bound or limit of -1 means none. Bound 8 drops the body at the second chunk (13 > 8) and
  // bound 17 only at the last (18 > 17), yet all 18 bytes count. Limit 14 refuses the last chunk,
  // leaving 13. With bound 7 and limit 14 the body is dropped twice, which must not digest the
  // held bytes again.
  struct Case {
    const char* name;
    long policy;
    int64_t bodyBound;
    int64_t responseLimit;
    std::string counted;
  } cases[] = {
      {"held", 3, -1, -1, "first,second,third"},
      {"dropped at the bound", 3, 8, -1, "first,second,third"},
      {"dropped past the last chunk", 3, 17, -1, "first,second,third"},
      {"counted only", 1, -1, -1, "first,second,third"},
      {"response limit", 3, -1, 14, "first,second,"},
      {"response limit after the bound", 3, 7, 14, "first,second,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = TVXURLSessionTransaction::create(tvx::URLRequest("http://ads.tavrix.example/x"), nullptr, c.policy, nullptr);
    // Both limits are set before the response, which already consults them.
    t->setMaximumBodyLengthInMemory(c.bodyBound);
    t->setMaximumResponseLength(c.responseLimit);
    t->didReceiveResponse(response(200));
    for (const auto& chunk : chunks) t->didReceiveData(Data::fromString(chunk));
    // A digest read here must not finish the running state early, or the later result would be
    // wrong.
    EXPECT_EQ(t->responseDigest(), std::nullopt);  // none before the end
    t->didCompleteWithError(nullptr);
    const auto expected = tvx::digest(tvx::DigestAlgorithm::MD5, Data::fromString(c.counted));
    EXPECT_EQ(t->responseLength(), static_cast<int64_t>(c.counted.size()));
    EXPECT_EQ(t->responseDigest(), expected);
    // For the held body the first read computes the digest and this one returns the stored value;
    // in the other cases it was finished at completion.
    EXPECT_EQ(t->responseDigest(), expected);
  }
}

}  // namespace
