// The voucher values: the old-voucher date rule, the "vrify" request and its reply, the diagnostics switch.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <json/json.h>

#include "JsonText.h"
#include "PdfVerifyJob.h"
#include "Utils.h"

namespace {

// VrifyRequestUrl returns an empty string instead of any URL this long or longer.
constexpr size_t kUrlCapacity = 4096;  // with its terminating zero

// A member's text as the reply means it; false when it is of a kind no text stands for.
bool MemberText(const Json::Value& value, std::string& text) {
  // A null member, which is also what a missing member reads as, counts as empty text, so a
  // missing isSuccess fails the "true" test instead of being a bad reply.
  if (value.isNull()) {
    text.clear();
    return true;
  }
  // Arrays and objects are refused. A bool reads as "true" or "false" and a number as its decimal
  // text.
  if (!value.isString() && !value.isBool() && !value.isNumeric()) return false;
  text = value.asString();
  return true;
}

}  // namespace

// Returns 1, -1 or 0 as the date is after, before or equal to a fixed reference date, and -10000
// for null. The first of year, month and day that differs decides. Fields that sscanf cannot read
// stay 0, so text that is not a date compares as year 0.
int CompareWithOldVoucherDate(const char* date) {
  if (!date) return -10000;
  int y = 0, m = 0, d = 0, oy = 0, om = 0, od = 0;
  std::sscanf(date, "%d-%d-%d", &y, &m, &d);
  std::sscanf("2018-12-23", "%d-%d-%d", &oy, &om, &od);
  for (auto [a, b] : {std::pair{y, oy}, std::pair{m, om}, std::pair{d, od}})
    if (a != b) return a > b ? 1 : -1;
  return 0;
}

// Diagnostics are on only when the variable is exactly "1". Values such as "01" or "true" leave
// them off.
bool IsPdfMetaDebugOn() {
  const char* value = std::getenv("IF_TAVRIN_SET_VERIFY_PDF_META_DEBUG");
  return value && std::strcmp(value, "1") == 0;
}

// Drops everything from the last colon, then from the last blank before it. For example, "d h:m:s"
// becomes "d h:m" and then "d". Text with no colon comes back whole, and null gives "".
std::string CutToDate(const char* text) {
  std::string date = text ? text : "";
  size_t colon = date.rfind(':');
  if (colon == std::string::npos) return date;
  date.resize(colon);
  size_t blank = date.rfind(' ');
  if (blank != std::string::npos) date.resize(blank);
  return date;
}

std::string VrifyRequestUrl(const std::string& actionUrl, const char* serialCode, const char* verifyCode,
                            const char* signDate) {
  std::string serial, code, bizDate;
  UrlEncodeUtf8(serialCode, serial);
  UrlEncodeUtf8(verifyCode, code);
  UrlEncodeUtf8(CutToDate(signDate), bizDate);
  std::string url = actionUrl + "?serialCode=" + serial + "&verifyCode=" + code + "&bizDate=" + bizDate;
  return url.size() < kUrlCapacity ? url : std::string();  // never sent cut short
}

int ParseVrifyReply(const std::string& reply) {
  Json::Value root;
  if (!ParseReplyObject(DecodeUnicodeEscapes(reply), root)) return PDF_META_BAD_RESPONSE;
  try {
    const Json::Value& isValid = root["isValid"];
    int v = 0;
    if (isValid.isString()) {
      std::string text = isValid.asString();
      // Only the exact strings count, so " 1" or "01" give 0.
      v = text == "1" ? 1 : text == "2" ? 2 : 0;
    } else if (isValid.isInt()) {
      v = isValid.asInt();
    } else if (!isValid.isNull() && !isValid.isNumeric()) {
      return PDF_META_BAD_RESPONSE;
    }
    if (v != 1 && v != 2) v = 0;
    std::string success;
    if (!MemberText(root["isSuccess"], success)) return PDF_META_BAD_RESPONSE;
    // Any isSuccess text other than "true" (for example "1" or a missing member) turns even a
    // valid answer into 0.
    if (strcasecmp(success.c_str(), "true") != 0) v = 0;
    return v;
  } catch (const Json::Exception&) {
    return PDF_META_BAD_RESPONSE;
  }
}
