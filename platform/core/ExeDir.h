#pragma once
// The folder of the running executable, with its trailing separator, computed
// afresh from the executable's path on every call.
#include <string>

namespace platform {

std::string ExeDir();
// For tests that stage a program folder of their own: ExeDir() returns this instead while it is set.
void SetExeDirOverride(const std::string& dir);

} // namespace platform
