#include "tools/minihost/cli/command_line.h"

#include "tools/minihost/cli/command.h"
#include "tools/minihost/cli/describe_command.h"
#include "tools/minihost/cli/render_command.h"
#include "tools/minihost/cli/validate_command.h"
#include "tools/minihost/process/exit_status.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <ostream>
#include <span>

namespace tactorium::minihost {

namespace {

// CLI11's texts may span lines; an error here is one line.
std::string oneLine(std::string text) {
    // A closing newline becomes a space first and is then trimmed with the others, so "a\nb\n"
    // ends as "a b".
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// CLI11 lists unexpected arguments last first; a user reads them in the order typed.
std::string unexpectedArguments(const CLI::App& app) {
    // The argument true asks for the leftovers of the subcommands as well; without it a stray word
    // taken in by render would be missing from the list.
    const std::vector<std::string> extras = app.remaining(true);
    std::string text = extras.size() > 1 ? "The following arguments were not expected:"
                                         : "The following argument was not expected:";
    for (const std::string& extra : extras) {
        text += " " + extra;
    }
    return text;
}

// "describe, render or validate"
std::string commandNames(std::span<Command* const> commands) {
    std::string names;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        names += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i]->getName();
    }
    return names;
}

// CLI11 reads a word that names no command as a stray positional and then says only that a
// command is required; the user typed a command, so the message names it.
std::string unknownCommand(const std::vector<std::string>& arguments,
                           std::span<Command* const> commands) {
    if (arguments.empty()) {
        return "a command is required: " + commandNames(commands) + " (see minihost --help)";
    }
    const std::string& first = arguments.front();
    if (first.empty() || first.front() == '-' ||
        std::any_of(commands.begin(), commands.end(),
                    [&](const Command* command) { return command->getName() == first; })) {
        return "";
    }
    return "unknown command '" + first + "' (" + commandNames(commands) + "; see minihost --help)";
}

} // namespace

int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   Isolation isolation) {
    CLI::App app{"minihost: a command-line host that loads, renders and validates a plug-in",
                 "minihost"};
    // A path such as /home/me/Tactorium2.dll is a file name, not an option, in every build;
    // the subcommands inherit this when they are added.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("minihost ") + MINIHOST_VERSION);
    app.footer(exitStatusHelp);
    DescribeCommand describe(app);
    RenderCommand render(app);
    ValidateCommand validate(app);
    Command* const commands[] = {&describe, &render, &validate};

    if (const std::string unknown = unknownCommand(arguments, commands); !unknown.empty()) {
        err << "minihost: " << unknown << '\n';
        return exitUsageError;
    }
    try {
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(std::move(reversed));
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return exitSuccess;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return exitSuccess;
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << '\n';
        return exitSuccess;
    } catch (const CLI::ExtrasError&) {
        err << "minihost: " << unexpectedArguments(app) << '\n';
        return exitUsageError;
    } catch (const CLI::ParseError& error) {
        err << "minihost: " << oneLine(error.what()) << '\n';
        return exitUsageError;
    }
    // require_subcommand(1) leaves exactly one chosen.
    for (Command* command : commands) {
        if (command->chosen()) {
            return command->run(isolation, out, err);
        }
    }
    return exitUsageError;
}

} // namespace tactorium::minihost
