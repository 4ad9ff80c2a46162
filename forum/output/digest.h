// SHA-256 digests of text: a picture's content name, the stand-in name of
// a thread without a title, a thread key's shard. OpenSSL computes them; a
// call allocates nothing and any number of threads may call at once.
#ifndef FORUM2MD_FORUM_OUTPUT_DIGEST_H_
#define FORUM2MD_FORUM_OUTPUT_DIGEST_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace forum2md {

// SHA-256 of `text`'s bytes (an address, a picture).
std::array<unsigned char, 32> sha256Of(std::string_view text);

// The first `digits` lower-case hex digits (64 at most) of `text`'s SHA-256.
std::string hexDigestOf(std::string_view text, size_t digits);

}  // namespace forum2md

#endif  // FORUM2MD_FORUM_OUTPUT_DIGEST_H_
