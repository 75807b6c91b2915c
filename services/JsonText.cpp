/*
 * Wraps the JSON reader so that a throw, for example on nesting that is too deep, becomes a plain
 * false.
 */
#include "JsonText.h"

#include <json/json.h>

#include <exception>

bool ParseJsonText(const std::string& text, Json::Value& root) {
  Json::Reader reader;
  try {
    return reader.parse(text, root, false);
  } catch (const std::exception&) {
    return false;
  }
}

bool ParseReplyObject(const std::string& reply, Json::Value& root) {
  return ParseJsonText(reply, root) && root.isObject();
}
