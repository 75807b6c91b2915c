// Text, version and system helpers used by every part of the main program (and the updater).
// Narrow text is in the ANSI code page (CP_ACP), wide text is std::wstring.
#pragma once

#include <string>

// Removes leading and trailing blanks, line feeds, carriage returns and tabs; returns the same string.
std::wstring& TrimWhitespace(std::wstring& text);

// Code-page conversions with CP_ACP; they stop at the first null character of the input, and a character
// without an ANSI form becomes the code page's default character.
std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);

// Percent-encodes a query value as UTF-8 (A-Z a-z 0-9 - . ~ stay, a blank is %20, all else %XX).
// Returns 1, or 0 when a buffer cannot be allocated (output then empty).
int UrlEncodeUtf8(std::string input, std::string& output);

// Decodes the interface centre's doubled escapes (two backslashes, "u", four hex digits) into characters.
// An escape that gives a quote or a backslash becomes its JSON escape, so the reply keeps its structure;
// a high and a low surrogate escape in a row form one character; single-backslash escapes stay as they are,
// also after an escaped backslash of the JSON text (two backslashes that begin no escape).
std::string DecodeUnicodeEscapes(std::string text);
std::wstring DecodeUnicodeEscapesW(std::wstring text);

// Internet Explorer's major version from the registry (6 or more), else 0.
int GetIeMajorVersion();
// 0 unsupported (not NT, or major 4 or less), 1 major 5, 2 major 6 minor 0-1, 3 Windows 8 and later.
int GetOsClass();

// Not a three-way comparison: 0 exactly when `first` is older than `second` (the second is newer), else 1.
// An empty text on either side, or a second text "0", gives 1. Commas count as dots, other non-digits
// are dropped, empty components are skipped, a missing component counts as 0.
int CompareVersion(std::wstring first, std::wstring second);

// A server-supplied address is opened only when it is a plain http(s) URL: "http://" or "https://" first,
// no blank, quote or control character.
bool IsOpenableUrl(const std::wstring& url);

// Whether a file (not a folder) stands at path.
bool FileExists(const std::wstring& path);
