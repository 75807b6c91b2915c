// The prefix folder that holds registry.db.
#pragma once

#include <string>

namespace layer::reg {

const std::string& PrefixDir();
// The current user's SID text; HKEY_CURRENT_USER is HKEY_USERS\<this>.
std::wstring UserSid();

}  // namespace layer::reg
