// `minihost describe`: the module's identity texts and its pin table.
#pragma once

#include <iosfwd>
#include <string>

namespace minihost {

int runDescribe(const std::string& plugin, std::ostream& out, std::ostream& err);

} // namespace minihost
