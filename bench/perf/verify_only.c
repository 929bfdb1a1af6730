/* Verifies one password against one stored hash and nothing else: the
   yardstick of the post benchmark. Reading the setting from the stored hash
   gives the same algorithm and cost as the post handler's check.

     verify_only PASSWORD STORED_HASH     exit 0 when they match */
#include <crypt.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  struct crypt_data data;
  const char* hashed;
  if (argc != 3) {
    fprintf(stderr, "usage: %s PASSWORD STORED_HASH\n", argv[0]);
    return 2;
  }
  memset(&data, 0, sizeof data);
  hashed = crypt_rn(argv[1], argv[2], &data, sizeof data);
  return hashed != NULL && hashed[0] != '*' && strcmp(hashed, argv[2]) == 0 ? 0 : 1;
}
