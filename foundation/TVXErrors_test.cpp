/*
 * Pins the error tables and conversions to their exact texts and codes. The table tests make
 * errors without a description and compare them with literals written out here, so a shifted or
 * reworded entry fails. The last test sends four kinds of source error through the three
 * conversions and checks code, wrapping, response info and object identity.
 */
#include "foundation/TVXErrors.h"

#include <gtest/gtest.h>

namespace {

// An input code and the description expected when the caller gives none.
struct CodeText {
  long code;
  const char* text;
};

TEST(TVXErrorsTest, RequestCodesCarryTheirTexts) {
  // Codes 6, 14, 15 and 18 are empty entries inside the table; 21 is the first past its end, and
  // -1 covers the unsigned wrap. Code 20 is missing because its longer text is checked in
  // fragments below.
  const CodeText cases[] = {
      {0, "Request Error: Invalid request."},
      {1, "Request Error: No ad to show."},
      {2, "Request Error: A network error occurred."},
      {3, "Request Error: Server error processing the request."},
      {4, "Request Error: This device's OS version is below the minimum supported by QRX SDK."},
      {5, "Request Error: The Tavrix ad request was unable to be fulfilled before a timeout occurred."},
      {6, "Internal Error"},
      {7, "Request Error: The mediation response was invalid."},
      {8, "Request Error: Cannot find an ad network adapter for mediation."},
      {9, "Request Error: No ad to show from all configured ad networks."},
      {10, "Request Error: Incompatible ad type requested."},
      {11, "Request Error: Internal error."},
      {12, "Request Error: Invalid argument."},
      {13, "Request Error: Received invalid response."},
      {14, "Internal Error"},
      {15, "Internal Error"},
      {18, "Internal Error"},
      {19, "Request Error: Will not send request because ad has been used."},
      {21, "Internal Error"},
      {99, "Internal Error"},
      {-1, "Internal Error"},
  };
  for (const auto& c : cases) {
    auto error = TVXErrorWithRequestCodeAndDescription(c.code);
    EXPECT_EQ(error->domain(), "com.tavrix.morvik");
    EXPECT_EQ(error->code(), c.code);
    EXPECT_EQ(error->localizedDescription(), c.text) << c.code;
    // One entry means the description alone: no underlying error and no response info.
    EXPECT_EQ(error->userInfo().size(), 1u);
  }
  const std::string noAppID = TVXErrorWithRequestCodeAndDescription(20)->localizedDescription();
  // rfind limited to position 0 matches at the start or not at all, so this is a prefix test.
  EXPECT_EQ(noAppID.rfind("The Tavrix Mobile Ads SDK was initialized without an application ID. Tavrix Morvik "
                          "publishers, follow instructions at https://",
                          0),
            0u)
      << noAppID;
  // Checks the join between the two hints, where the first page's address ends and the second
  // sentence begins.
  EXPECT_NE(noAppID.find(" to set a valid application ID. Tavrix Varnel publishers, follow instructions at https://"),
            std::string::npos);
  EXPECT_EQ(noAppID.back(), '.');
  // Code 1 has a table text, which shows that the caller's description wins over it.
  EXPECT_EQ(TVXErrorWithRequestCodeAndDescription(1, "own text")->localizedDescription(), "own text");
}

TEST(TVXErrorsTest, PresentationCodesCarryTheirTexts) {
  // Both edges of the offset table are covered: 14 lies just below the first code and 23 just past
  // the last. 3 is valid as a request code but not here, and 19 and 20 are the empty places.
  const CodeText cases[] = {
      {15, "Presentation Error: Cannot present ad. It is not ready."},
      {16, "Presentation Error: Ad does not fit in view controller."},
      {17, "Presentation Error: Internal Error."},
      {18, "Presentation Error: Will not present ad because ad object has been used."},
      {19, "Internal Error"},
      {20, "Internal Error"},
      {21, "Presentation Error: Presentation must be called on the main thread."},
      {22, "Presentation Error: Mediation adapter failed to present."},
      {3, "Internal Error"},
      {14, "Internal Error"},
      {23, "Internal Error"},
      {-1, "Internal Error"},
  };
  for (const auto& c : cases) {
    auto error = TVXErrorWithPresentationCodeAndDescription(c.code);
    EXPECT_EQ(error->domain(), "com.tavrix.morvik");
    EXPECT_EQ(error->localizedDescription(), c.text) << c.code;
  }
}

TEST(TVXErrorsTest, InternalCodesCarryTextsAndMapToPublicCodes) {
  // Adds the public code expected from the mapping to the code and text.
  struct Case {
    long code;
    const char* text;
    long publicCode;
  };
  // The rows around the end matter most: 22 and 23 share the fallback text, but 22 is still in the
  // table and maps to 11, while 23 maps to 5. -1 and 1000 behave like 23.
  const Case cases[] = {
      {0, "Request in progress.", 11},
      {1, "Bad adapter response.", 11},
      {2, "The JavaScript function timed out waiting for a result.", 5},
      {3, "JavaScript function completed but failed.", 11},
      {4, "JavaScript string is invalid.", 11},
      {5, "Failed to load Javascript context.", 11},
      {6, "File could not be read.", 11},
      {7, "Ad loading was cancelled.", 5},
      {8, "Invalid URL.", 11},
      {9, "Failed to create empty file.", 11},
      {10, "Precache cancelled.", 11},
      {11, "Video asset loading cancelled.", 11},
      {12, "VXCache file load cancelled.", 11},
      {13, "Video asset loading failed to create buffer for downloading video.", 11},
      {14, "Video asset loading failed to load assets. Too many bad request.", 11},
      {15, "Failed to load image asset.", 11},
      {16, "Failed to load required asset.", 11},
      {17, "Asynchronous operation timed out.", 5},
      {18, "Invalid video configuration.", 11},
      {19, "Error while fetching remote configuration.", 11},
      {20, "Remote configuration could not be loaded.", 11},
      {21, "Remote configuration JSON had unsuccessful status code.", 11},
      {22, "Internal error.", 11},
      {23, "Internal error.", 5},
      {1000, "Internal error.", 5},
      {-1, "Internal error.", 5},
  };
  for (const auto& c : cases) {
    auto error = TVXErrorWithInternalCodeAndDescription(c.code);
    EXPECT_EQ(error->domain(), "com.tavrix.morvik.internal");
    EXPECT_EQ(error->localizedDescription(), c.text) << c.code;
    EXPECT_EQ(TVXPublicErrorCodeForInternalCode(c.code), c.publicCode) << c.code;
    // Sends the same error through the full conversion, so the mapping is tested both directly and
    // as the conversion uses it.
    auto converted = TVXPublicRequestErrorFromError(error);
    EXPECT_EQ(converted->domain(), "com.tavrix.morvik");
    EXPECT_EQ(converted->code(), c.publicCode) << c.code;
    // The text must belong to the public code: internal 2 ends up with the text of request code 5,
    // not with its JavaScript message.
    EXPECT_EQ(converted->localizedDescription(), TVXRequestErrorDescriptionForCode(c.publicCode));
    // Internal errors are not exposed as the underlying error of their public form.
    EXPECT_EQ(converted->underlyingError(), nullptr);
  }
}

TEST(TVXErrorsTest, ConversionsKeepResponseInfoAndWrapForeignErrors) {
  // A bare object is enough, since the checks compare its identity and not its contents.
  auto responseInfo = std::make_shared<tvx::Object>();
  auto withInfo = [&](tvx::ErrorRef e) { return e->withUserInfoValue(TVXErrorUserInfoKeyResponseInfo, responseInfo); };

  // This and the next three errors stand for the kinds that conversion tells apart: URL loading,
  // unknown domain, internal and already public.
  auto urlError = withInfo(tvx::Error::make(tvx::kURLErrorDomain, tvx::kURLErrorTimedOut));
  auto adapterError = withInfo(tvx::Error::make("com.adnetwork", 3));
  auto internalError = withInfo(TVXErrorWithInternalCodeAndDescription(17));
  auto publicError = withInfo(TVXErrorWithRequestCodeAndDescription(1));

  // `wrapped` says whether the request conversions must keep the source as underlying error; the
  // presentation conversion has its own rule below.
  struct Case {
    tvx::ErrorRef error;
    long code;
    bool wrapped;
  };
  // The codes follow the source's kind: 2 for the URL domain, 9 for an unknown one, 5 mapped from
  // internal 17, and 1 kept from the public error.
  for (const auto& c : {Case{urlError, 2, true}, Case{adapterError, 9, true}, Case{internalError, 5, false},
                        Case{publicError, 1, false}}) {
    // Both request conversions must agree in content; the difference in identity is tested after
    // the loop.
    for (const auto& converted : {TVXPublicRequestErrorFromError(c.error), TVXRequestErrorFromNSError(c.error)}) {
      EXPECT_EQ(converted->domain(), TVXErrorDomain);
      EXPECT_EQ(converted->code(), c.code);
      EXPECT_EQ(converted->localizedDescription(), TVXRequestErrorDescriptionForCode(c.code));
      EXPECT_EQ(converted->userInfo()[TVXErrorUserInfoKeyResponseInfo].objectValue(), responseInfo);
      // Compares pointers, so the original error object itself must be attached and not a copy.
      EXPECT_EQ(converted->underlyingError(), c.wrapped ? c.error : nullptr);
    }
    auto presentation = TVXPublicPresentationErrorFromError(c.error);
    // The public source comes back as the same object and keeps code 1 instead of becoming 22.
    if (c.error == publicError) {
      EXPECT_EQ(presentation, publicError);
    } else {
      EXPECT_EQ(presentation->code(), 22);
      // Holds for the internal error as well, although the request conversions leave it unwrapped.
      EXPECT_EQ(presentation->underlyingError(), c.error);
      EXPECT_EQ(presentation->localizedDescription(), "Presentation Error: Mediation adapter failed to present.");
      EXPECT_EQ(presentation->userInfo()[TVXErrorUserInfoKeyResponseInfo].objectValue(), responseInfo);
    }
  }

  // A public error passes through unchanged, or as an equal new object.
  EXPECT_EQ(TVXPublicRequestErrorFromError(publicError), publicError);
  auto copy = TVXRequestErrorFromNSError(publicError);
  // Pointers differ while the user info below is equal: a new object with the same contents.
  EXPECT_NE(copy, publicError);
  EXPECT_EQ(copy->userInfo(), publicError->userInfo());

  // Without response info the converted user info has no such key.
  EXPECT_FALSE(TVXPublicRequestErrorFromError(TVXErrorWithInternalCodeAndDescription(2))
                   ->userInfo()
                   .contains(TVXErrorUserInfoKeyResponseInfo));
  // All three conversions map null to null, so callers can pass on an optional error without
  // testing it.
  EXPECT_EQ(TVXPublicRequestErrorFromError(nullptr), nullptr);
  EXPECT_EQ(TVXRequestErrorFromNSError(nullptr), nullptr);
  EXPECT_EQ(TVXPublicPresentationErrorFromError(nullptr), nullptr);
}

}  // namespace
