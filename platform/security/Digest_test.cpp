/*
 * Checks the one-shot digests and their hexadecimal text against known values, for a short text
 * with each algorithm and for empty input with SHA-256.
 */
#include "platform/security/Digest.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

TEST(DigestTest, KnownDigests) {
  const Data abc = Data::fromString("abc");
  EXPECT_EQ(hexString(digest(DigestAlgorithm::MD5, abc)), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(hexString(digest(DigestAlgorithm::SHA1, abc)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hexString(digest(DigestAlgorithm::SHA256, abc)),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Empty data hashes no bytes, yet still gives a full 32-byte digest.
  EXPECT_EQ(hexString(digest(DigestAlgorithm::SHA256, Data())),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace tvx
