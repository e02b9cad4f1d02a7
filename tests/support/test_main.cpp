#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv) {
  // Entry names and iconv conversions assume a UTF-8 locale, as the executable sets one.
  std::setlocale(LC_ALL, "C.UTF-8");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
