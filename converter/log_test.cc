#include "converter/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace quillform {
namespace {

TEST(LogTest, LineFormat) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const struct {
    std::time_t when;
    const char* message;
    const char* want;
  } cases[] = {
      {0, "x", "1970/01/01 00:00:00 x\n"},
      {1625590148, "fetch markdown error, err= status code error:404",
       "2021/07/06 16:49:08 fetch markdown error, err= status code error:404\n"},
      {1625590148, "", "2021/07/06 16:49:08 \n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatLogLine(c.when, c.message), c.want) << c.message;
}

}  // namespace
}  // namespace quillform
