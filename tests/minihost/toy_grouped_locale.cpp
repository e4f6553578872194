// The global C++ locale of a plug-in that sets one: digits grouped in threes by a dot, as some
// languages write them, so that a host that writes numbers through the global locale shows it.
#include <locale>
#include <string>

namespace {

class GroupedDigits : public std::numpunct<char> {
  protected:
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

extern "C" void toyGroupDigits(void) {
    std::locale::global(std::locale(std::locale::classic(), new GroupedDigits));
}
