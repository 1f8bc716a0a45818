// Prints the reference sequence digest, for comparing the two builds.
#include <cstdio>

#include "tests/refcodec/sequence_digest.h"

int main() {
  const unsigned long long digest = ReferenceSequenceDigest();
  std::printf("%016llx\n", digest);
  return digest == 0 ? 1 : 0;
}
