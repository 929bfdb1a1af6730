// Password hashing and verification against stored account values.
#include <crypt.h>
#include <gtest/gtest.h>

#include <string>

#include "msg/password.h"

using message_board::hash_password;
using message_board::verify_password;

namespace {

// Made once with libxcrypt: yescrypt and SHA-512 hashes of "pw".
const char YESCRYPT_PW[] =
    "$y$j9T$3fCD6CXMRH9XGfIrI7DZO/$IzYPixwNRjlso5iSktVuDLc2rDn/ANiq/2uwLY5kRf8";
const char SHA512_PW[] =
    "$6$salt$AkOOBO38SQQ8T8Q46KuCONe.8zg41nvCDKDq7pVQd2n2hy8sf8aR3G89VY.57up0eSIa/"
    "69odCCcLT4hx7FpW/";

TEST(Password, HashIsSaltedYescryptThatVerifies) {
  std::string first = hash_password("correct horse");
  std::string second = hash_password("correct horse");
  ASSERT_EQ(first.compare(0, 3, "$y$"), 0) << first;
  EXPECT_EQ(crypt_checksalt(first.c_str()), CRYPT_SALT_OK);
  EXPECT_EQ(first.find_first_of("\"\n,"), std::string::npos);
  EXPECT_NE(first, second);  // a fresh salt every time
  EXPECT_TRUE(verify_password("correct horse", first));
  EXPECT_FALSE(verify_password("Correct horse", first));
  EXPECT_FALSE(verify_password("", first));
}

TEST(Password, NullPasswordIsNotHashedAndNeverMatches) {
  EXPECT_EQ(hash_password(nullptr), "");
  EXPECT_FALSE(verify_password(nullptr, ""));
  EXPECT_FALSE(verify_password(nullptr, YESCRYPT_PW));
}

TEST(Password, StoredValues) {
  struct {
    const char* stored;
    const char* password;
    bool matches;
  } cases[] = {
      {YESCRYPT_PW, "pw", true},
      {YESCRYPT_PW, "pW", false},
      {YESCRYPT_PW, YESCRYPT_PW, false},  // the hash itself is no password
      {SHA512_PW, "pw", true},            // any scheme the value names
      {SHA512_PW, "px", false},
      // A hash with one character changed.
      {"$y$j9T$3fCD6CXMRH9XGfIrI7DZO/$IzYPixwNRjlso5iSktVuDLc2rDn/ANiq/2uwLY5kRf9", "pw",
       false},
      // Legacy rows: not a hash setting, so compared byte for byte.
      {"secret", "secret", true},
      {"secret", "Secret", false},
      {"secret", "secret ", false},
      {"$notahash", "$notahash", true},
      {"$", "$", true},
      // Taken for a setting, but hashing fails: a failed hash never matches,
      // not even the same text.
      {"$y$", "$y$", false},
      {"$y$j9T$abc$def", "$y$j9T$abc$def", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.password);
    EXPECT_EQ(verify_password(c.password, c.stored), c.matches);
  }
}

}  // namespace
