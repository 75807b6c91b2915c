// The one parse of JSON text from outside the program (centre replies, lists): guarded.
#pragma once

#include <string>

namespace Json {
class Value;
}

// The text parsed whole with the reader's default features (comments are not kept); false when it is not JSON,
// also when it nests deeper than the reader's stack limit (the reader throws then).
bool ParseJsonText(const std::string& text, Json::Value& root);
// The same, and false unless the top level is an object (the shape of every centre reply).
bool ParseReplyObject(const std::string& reply, Json::Value& root);
