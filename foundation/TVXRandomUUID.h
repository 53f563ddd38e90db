// Fresh random UUID strings for identifiers. Any thread.
#pragma once

#include <string>

namespace tvx {

// A version-4 UUID in upper case, "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX".
std::string randomUUIDString();

}  // namespace tvx
