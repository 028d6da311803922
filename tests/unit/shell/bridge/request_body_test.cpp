/*
 * Tests RequestBody, which gathers a streamed body chunk by chunk. add returns more until an empty
 * chunk ends the stream and then complete. It returns refused as soon as the total passes the
 * limit given to the constructor, and take then returns nothing.
 */
#include "shell/bridge/request_body.hpp"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(RequestBody, GathersChunksUntilTheStreamEnds) {
  RequestBody body;
  EXPECT_EQ(body.add("{\"path\":"), RequestBody::Step::more);
  // The explicit length of 6 keeps the NUL inside the chunk; a plain literal would stop at it.
  EXPECT_EQ(body.add(std::string_view("\"a\0b\"}", 6)), RequestBody::Step::more);
  EXPECT_EQ(body.add(""), RequestBody::Step::complete);
  EXPECT_EQ(body.take(), std::string("{\"path\":\"a\0b\"}", 14));

  RequestBody empty;
  EXPECT_EQ(empty.add(""), RequestBody::Step::complete);
  EXPECT_EQ(empty.take(), "");
}

TEST(RequestBody, AcceptsTheLimitAndRefusesOneByteMore) {
  RequestBody exact(8);
  EXPECT_EQ(exact.add("1234"), RequestBody::Step::more);
  EXPECT_EQ(exact.add("5678"), RequestBody::Step::more);
  EXPECT_EQ(exact.add(""), RequestBody::Step::complete);
  EXPECT_EQ(exact.take(), "12345678");

  RequestBody over(8);
  // 5 + 4 = 9 bytes passes the limit of 8 on this chunk, so add refuses at once without waiting
  // for the end.
  EXPECT_EQ(over.add("12345"), RequestBody::Step::more);
  EXPECT_EQ(over.add("6789"), RequestBody::Step::refused);
  EXPECT_EQ(over.take(), "");  // nothing of a refused body is kept

  // 256 << 20 is 268435456 bytes, the 256 MiB the refusal text names.
  EXPECT_EQ(kMaxRequestBody, std::size_t{256} << 20);
  EXPECT_EQ(kBodyRefusal, "the request body cannot be read or is larger than 256 MiB");
}

}  // namespace
}  // namespace zarvo
