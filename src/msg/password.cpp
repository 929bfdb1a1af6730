#include "msg/password.h"

#include <crypt.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace message_board {

namespace {

// crypt_data is some 32 KB; one per call keeps it off the stack, and it is
// wiped afterwards because it holds the phrase and its hash.
struct crypt_work {
  crypt_data data{};
  ~crypt_work() { explicit_bzero(&data, sizeof data); }
};

// Compares every byte whatever the earlier ones were, so the time taken does
// not tell an attacker how much of a guessed hash was right. The length of a
// hash is fixed by its scheme and is no secret.
bool equal_constant_time(const char* a, const std::string& b) {
  size_t size = std::strlen(a);
  if (size != b.size()) return false;
  volatile unsigned char diff = 0;
  for (size_t i = 0; i < size; ++i) {
    diff = diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  }
  return diff == 0;
}

}  // namespace

std::string hash_password(const char* password) {
  if (password == nullptr) return std::string();
  // Count 0 asks for the scheme's default cost; null random bytes make
  // libxcrypt take the salt from the operating system.
  char* setting = crypt_gensalt_ra("$y$", 0, nullptr, 0);
  if (setting == nullptr) return std::string();
  auto work = std::make_unique<crypt_work>();
  const char* hash = crypt_rn(password, setting, &work->data, sizeof work->data);
  std::free(setting);
  if (hash == nullptr || hash[0] != '$') return std::string();
  return std::string(hash);
}

bool verify_password(const char* password, const std::string& stored) {
  if (password == nullptr) return false;
  // A scheme that libxcrypt knows but has switched off still goes down the
  // hash path, where it fails and so matches nothing.
  bool is_hash = !stored.empty() && stored[0] == '$' &&
                 crypt_checksalt(stored.c_str()) != CRYPT_SALT_INVALID;
  if (!is_hash) return stored == password;
  auto work = std::make_unique<crypt_work>();
  const char* hash = crypt_rn(password, stored.c_str(), &work->data, sizeof work->data);
  if (hash == nullptr) return false;
  return equal_constant_time(hash, stored);
}

}  // namespace message_board
