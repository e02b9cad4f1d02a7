/*
 * Builds the culture tables that date formatting reads and picks the one in force. Two tables are
 * built in, the invariant and the Chinese one; ForLocale returns one of them or overlays names
 * from the C library on a copy of the invariant table. The chosen culture is kept per Runtime:
 * Current fills it from the environment on first use, unless SetCurrent has stored one before.
 */
#include "util/date_format_info.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/core/runtime.h"

namespace hs {
namespace {

// Sets just the names; separators, designators and patterns come from the member defaults in the
// struct, so changing those defaults changes this culture too.
DateFormatInfo MakeInvariant() {
  DateFormatInfo f;
  f.abbreviatedDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  f.dayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  f.abbreviatedMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  f.monthNames = {"January", "February", "March",     "April",   "May",      "June",
                  "July",    "August",   "September", "October", "November", "December"};
  return f;
}

DateFormatInfo MakeChinese() {
  DateFormatInfo f;
  f.name = "zh-CN";
  f.abbreviatedDayNames = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
  f.dayNames = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
  f.abbreviatedMonthNames = {"1月", "2月", "3月", "4月",  "5月",  "6月",
                             "7月", "8月", "9月", "10月", "11月", "12月"};
  f.monthNames = {"一月", "二月", "三月", "四月", "五月",   "六月",
                  "七月", "八月", "九月", "十月", "十一月", "十二月"};
  f.amDesignator = "上午";
  f.pmDesignator = "下午";
  f.eraName = "公元";
  f.shortDatePattern = "yyyy/M/d";
  f.longDatePattern = "yyyy年M月d日";
  f.shortTimePattern = "H:mm";
  f.longTimePattern = "H:mm:ss";
  f.monthDayPattern = "M月d日";
  f.yearMonthPattern = "yyyy年M月";
  return f;
}

// Lets a unique_ptr own a locale_t, so the locale is freed on every way out of ForLocale.
struct LocaleFree {
  void operator()(locale_t l) const { freelocale(l); }
};

// Empty until the first Current or SetCurrent in a Runtime.
struct CultureState {
  std::optional<DateFormatInfo> current;
};

// The order is the POSIX precedence: LC_ALL overrides LC_TIME, which overrides LANG. A variable
// set to an empty string counts as unset.
std::string EnvironmentLocale() {
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return {};
}

}  // namespace

// Expects 0 to 99. With the default 2049 the century is 2000: 49 gives 2049, while 50 gives 2050,
// which is past the limit and becomes 1950.
int DateFormatInfo::ToFourDigitYear(int twoDigitYear) const {
  int century = twoDigitYearMax / 100 * 100;
  int year = century + twoDigitYear;
  return year > twoDigitYearMax ? year - 100 : year;
}

const DateFormatInfo& DateFormatInfo::Invariant() {
  static const DateFormatInfo info = MakeInvariant();
  return info;
}

const DateFormatInfo& DateFormatInfo::ChineseSimplified() {
  static const DateFormatInfo info = MakeChinese();
  return info;
}

DateFormatInfo DateFormatInfo::ForLocale(const std::string& localeName) {
  // Matches the prefix alone, so "zh_TW.UTF-8" gets the same table as "zh_CN.UTF-8".
  if (localeName.rfind("zh", 0) == 0) return ChineseSimplified();
  if (localeName.empty() || localeName == "C" || localeName == "POSIX" ||
      localeName.rfind("C.", 0) == 0) {
    return Invariant();
  }
  std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree> loc(
      newlocale(LC_TIME_MASK, localeName.c_str(), static_cast<locale_t>(nullptr)));
  if (!loc) return Invariant();
  // Patterns, separators and era name stay invariant; just the names and designators below are
  // replaced.
  DateFormatInfo f = Invariant();
  f.name = localeName;
  for (int i = 0; i < 7; ++i) {
    // ABDAY_1 and DAY_1 stand for Sunday, which matches the Sunday-first arrays. The text is
    // copied into strings because it must not be used after the locale is freed.
    f.abbreviatedDayNames[static_cast<size_t>(i)] = nl_langinfo_l(ABDAY_1 + i, loc.get());
    f.dayNames[static_cast<size_t>(i)] = nl_langinfo_l(DAY_1 + i, loc.get());
  }
  for (int i = 0; i < 12; ++i) {
    f.abbreviatedMonthNames[static_cast<size_t>(i)] = nl_langinfo_l(ABMON_1 + i, loc.get());
    f.monthNames[static_cast<size_t>(i)] = nl_langinfo_l(MON_1 + i, loc.get());
  }
  std::string am = nl_langinfo_l(AM_STR, loc.get());
  std::string pm = nl_langinfo_l(PM_STR, loc.get());
  // Locales with a 24-hour clock often have no designators; "AM" and "PM" are then kept.
  if (!am.empty()) f.amDesignator = am;
  if (!pm.empty()) f.pmDesignator = pm;
  return f;
}

// Returns a reference into the Runtime's state, so a later SetCurrent changes what a held
// reference shows. The environment is read once, and later changes to it go unnoticed.
const DateFormatInfo& DateFormatInfo::Current() {
  auto& state = Runtime::Current().State<CultureState>();
  if (!state.current) state.current = ForLocale(EnvironmentLocale());
  return *state.current;
}

void DateFormatInfo::SetCurrent(DateFormatInfo info) {
  Runtime::Current().State<CultureState>().current = std::move(info);
}

}  // namespace hs
