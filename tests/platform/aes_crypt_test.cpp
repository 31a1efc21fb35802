/*
 * Tests hex encryption with a key read from hex: round trips for short passwords, one fixed
 * expected cipher text, refusal of bad keys and bad cipher text, and loading the key from the
 * installation settings. Every case uses the single key that TestKey parses.
 */
#include "tq/aes_crypt.h"

#include <gtest/gtest.h>

#include "install_tree.h"
#include "tq/installation.h"

namespace {

using tq::AesError;
using tq::AesKey;

const AesKey& TestKey() {
  // The key is parsed on the first call and then reused by every test; the dereference depends on
  // kTestKey being valid hex.
  static const AesKey key = *AesKey::FromHex(tq::test::kTestKey);
  return key;
}

bool IsUpperHex(const std::string& s) {
  // Only upper-case digits pass, so the encoder must emit upper case; lower-case output would fail
  // here.
  return s.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// Every password the box accepts (1 to 15 word characters) is one block.
TEST(AesCrypt, PasswordsOfOneToFifteenCharactersGiveThirtyTwoHexDigitsAndRoundTrip) {
  const std::string alphabet = "aZ0_xY9bQ1w2E3r";
  // With PKCS#7 padding, 1 to 15 bytes fill one 16-byte block, which is 32 hex digits: n = 15 gets
  // one byte of padding, and n = 1 gets fifteen.
  for (size_t n = 1; n <= 15; ++n) {
    const std::string plain = alphabet.substr(0, n);
    auto enc = tq::EncryptToHex(TestKey(), plain);
    ASSERT_TRUE(enc.text) << n;
    EXPECT_EQ(enc.text->size(), 32u) << n;
    EXPECT_TRUE(IsUpperHex(*enc.text)) << *enc.text;
    auto dec = tq::DecryptFromHex(TestKey(), *enc.text);
    ASSERT_TRUE(dec.text) << n;
    EXPECT_EQ(*dec.text, plain);
  }
  // Sixteen bytes need a second block of padding.
  EXPECT_EQ(tq::EncryptToHex(TestKey(), std::string(16, 'p')).text->size(), 64u);
}

// Known answer: AES-256-CBC, zero IV, PKCS#7 over "admin" with the test key
// (checked against `openssl enc -aes-256-cbc -K <key> -iv 0`).
TEST(AesCrypt, MatchesTheStandardCipher) {
  // A fixed expected value: changing the mode, the IV, the padding or the hex case would change
  // this string.
  EXPECT_EQ(*tq::EncryptToHex(TestKey(), "admin").text, "D0BB9704F0276BE9AD99BDAE6BF7C378");
}

TEST(AesCrypt, RefusesKeysAndCipherTextsThatAreNotRight) {
  struct Case {
    const char* keyHex;
    bool keyOk;
  } keys[] = {{"", false},
              {"00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEF", false},
              {"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", true},
              {"G0112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF", false}};
  // The cases are an empty key, 63 digits (one short of the 64 needed for 32 bytes), lower-case
  // hex (accepted), and a non-hex 'G' (refused).
  for (const auto& k : keys) EXPECT_EQ(AesKey::FromHex(k.keyHex).has_value(), k.keyOk) << k.keyHex;

  const std::string good = *tq::EncryptToHex(TestKey(), "secret").text;
  // Sixty-four '7' digits make a valid key that differs from the test key, so good cipher text
  // decrypted with it must fail.
  const AesKey other = *AesKey::FromHex(std::string(64, '7'));
  struct DecCase {
    std::string hex;
    const AesKey* key;
    AesError error;
  } cases[] = {{good, &TestKey(), AesError::None},
               {"XYZ", &TestKey(), AesError::NotHex},
               {good.substr(0, 31), &TestKey(), AesError::NotHex},
               {good.substr(0, 30), &TestKey(), AesError::BadCipherText},
               {good, &other, AesError::BadCipherText}};
  // 31 digits is an odd count and cannot be hex bytes, so it gives NotHex; 30 digits decode to 15
  // bytes, which is not a whole block, so it gives BadCipherText.
  for (const auto& c : cases) {
    auto dec = tq::DecryptFromHex(*c.key, c.hex);
    EXPECT_EQ(dec.error, c.error) << c.hex;
    // Text must be present exactly when there is no error.
    EXPECT_EQ(dec.text.has_value(), c.error == AesError::None) << c.hex;
  }
}

TEST(AesCrypt, TheInstallationKeyComesFromInstallationIni) {
  tq::test::InstallTree tree("aes-key");
  tq::InstallationSettings installation(tree.Folder());
  // The same settings object is reused, so each load must see the tree's latest change; the tree
  // starts with a valid key.
  EXPECT_EQ(tq::LoadInstallationKey(installation).error, AesError::None);
  // "1234" is hex but far too short, so it gives KeyMalformed rather than KeyMissing.
  tree.SetInstallation("Security", "Key", "1234");
  EXPECT_EQ(tq::LoadInstallationKey(installation).error, AesError::KeyMalformed);
  tree.SetInstallation("Security", "Key", "");
  auto missing = tq::LoadInstallationKey(installation);
  EXPECT_EQ(missing.error, AesError::KeyMissing);
  EXPECT_FALSE(missing.key);
  // The missing-key message must name Installation.ini so the user knows which file to fix.
  EXPECT_NE(std::string(tq::AesErrorText(missing.error)).find("Installation.ini"), std::string::npos);
}

}  // namespace
