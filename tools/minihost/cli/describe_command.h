// `minihost describe`: the module's identity texts and its pin table.
#pragma once

#include "tools/minihost/process/isolated_run.h"

#include <iosfwd>
#include <string>

namespace tactorium::minihost {

int runDescribe(const std::string& plugin, std::ostream& out, std::ostream& err);

// Said when the child that ran describe crashed: one line on `err`; the answer is the status.
int reportDescribeCrash(const std::string& plugin, const ChildCrash& crash, std::ostream& err);

} // namespace tactorium::minihost
