// Culture data for date texts: day and month names, designators, separators and the standard
// patterns. The current culture lives in the Runtime; by default it follows the process
// environment's LC_ALL / LC_TIME / LANG.
#pragma once

#include <array>
#include <string>

namespace hs {

struct DateFormatInfo {
  std::string name;                                // "" for the invariant culture
  std::array<std::string, 7> abbreviatedDayNames;  // Sunday first
  std::array<std::string, 7> dayNames;
  std::array<std::string, 12> abbreviatedMonthNames;
  std::array<std::string, 12> monthNames;
  std::string amDesignator = "AM";
  std::string pmDesignator = "PM";
  std::string dateSeparator = "/";
  std::string timeSeparator = ":";
  std::string eraName = "A.D.";
  std::string shortDatePattern = "MM/dd/yyyy";
  std::string longDatePattern = "dddd, dd MMMM yyyy";
  std::string shortTimePattern = "HH:mm";
  std::string longTimePattern = "HH:mm:ss";
  std::string monthDayPattern = "MMMM dd";
  std::string yearMonthPattern = "yyyy MMMM";
  // Two-digit years up to this value's last two digits belong to its century, later ones to the
  // century before.
  int twoDigitYearMax = 2049;

  int ToFourDigitYear(int twoDigitYear) const;

  static const DateFormatInfo& Invariant();
  static const DateFormatInfo& ChineseSimplified();  // "zh-CN"
  // Names from the C library's LC_TIME data of a locale ("de_DE.UTF-8"); "zh*" gives
  // ChineseSimplified, "", "C" and "POSIX" or an unavailable locale give Invariant.
  static DateFormatInfo ForLocale(const std::string& localeName);

  // The current Runtime's culture.
  static const DateFormatInfo& Current();
  static void SetCurrent(DateFormatInfo info);
};

}  // namespace hs
