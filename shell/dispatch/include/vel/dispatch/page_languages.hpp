#pragma once

// The languages the page is told the user reads (navigator.language and navigator.languages),
// from the user's locale settings as GLib lists them (g_get_language_names: LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG, most preferred first, with fallbacks such as "zh_CN" after "zh_CN.UTF-8").
// WebKit would otherwise take them from the process locale, which is "C" wherever the user's
// locale is not generated on the machine, and the page would always start in English.

#include <string>
#include <vector>

namespace vel::dispatch {

// "zh_CN.UTF-8" → "zh-CN", "de_DE@euro" → "de-DE", "pt" → "pt"; "C", "POSIX" and anything that
// is not a language tag are left out, as are repeats. Empty when nothing is left.
std::vector<std::string> page_languages(const std::vector<std::string>& locale_names);

}  // namespace vel::dispatch
