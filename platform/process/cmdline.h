// Command lines by the platform's rules (those of CommandLineToArgvW and the C run-time).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace proc {

// Splits a command line. With program, the first argument is a program name: quotes group, nothing
// is escaped. Otherwise (and after it): 2n backslashes before a quote give n and the quote groups,
// 2n+1 give n and a literal quote, other backslashes are literal, "" inside quotes is a literal quote.
std::vector<std::wstring> SplitCommandLine(std::wstring_view text, bool program);
// The command line that splits back into these arguments (the first as a program name).
std::wstring JoinCommandLine(const std::vector<std::wstring>& args);

}  // namespace proc
