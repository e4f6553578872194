// Writes the bundle's description (manifest.ttl and Tactorium2.ttl) from the module's own pin
// table, read through its record as the plug-in reads it, so that port names, the divide's
// choices and its default are the module's. Usage: ttl_writer BUNDLE_DIRECTORY
#include "adapters/lv2/audio_range.h"
#include "adapters/lv2/midi_clock_layout.h"
#include "adapters/lv2/module_host.h"
#include "adapters/lv2/plugin_layout.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <string>

namespace {

using namespace tactorium::lv2;

// Turtle prefixes hold only for the document that declares them, so both output files begin with
// this block. A vocabulary used in any writer below must be declared here, or the file that uses
// it will not parse.
const char prefixes[] = R"(@prefix atom: <http://lv2plug.in/ns/ext/atom#> .
@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .
@prefix doap: <http://usefulinc.com/ns/doap#> .
@prefix foaf: <http://xmlns.com/foaf/0.1/> .
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix midi: <http://lv2plug.in/ns/ext/midi#> .
@prefix opts: <http://lv2plug.in/ns/ext/options#> .
@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix time: <http://lv2plug.in/ns/ext/time#> .
@prefix units: <http://lv2plug.in/ns/extensions/units#> .
@prefix urid: <http://lv2plug.in/ns/ext/urid#> .
)";

// "Pulse Out" becomes "pulse_out".
std::string symbolOf(const char* name) {
    // Maps the name byte by byte, so the symbol is as long as the name, and two spaces in a row
    // would give two underscores.
    std::string symbol;
    for (const char* c = name; *c != '\0'; ++c) {
        // The character functions are undefined for negative values, which a plain char can hold
        // for bytes above 127.
        const auto ch = static_cast<unsigned char>(*c);
        symbol += std::isalnum(ch) ? static_cast<char>(std::tolower(ch)) : '_';
    }
    return symbol;
}

// A plug-in's description up to its first port.
void writeHead(std::ostream& out, const char* uri, const char* name, const char* pluginClass) {
    // The text stops right after the `lv2:port` predicate. The caller must go on with a space, the
    // ports as bracketed nodes separated by commas, and the final full stop.
    out << "\n<" << uri << ">\n"
        << "    a lv2:Plugin, " << pluginClass << ", doap:Project ;\n"
        << "    doap:name \"" << name << "\" ;\n"
        << "    doap:maintainer [ foaf:name \"Zembrin\" ] ;\n"
        << "    doap:license <https://spdx.org/licenses/MIT> ;\n"
        << "    doap:release [ doap:revision \"" TACTORIUM_VERSION "\" ] ;\n"
        << "    lv2:minorVersion " << TACTORIUM_LV2_MINOR_VERSION << " ;\n"
        << "    lv2:microVersion " << TACTORIUM_LV2_MICRO_VERSION << " ;\n"
        << "    lv2:requiredFeature urid:map ;\n"
        << "    lv2:optionalFeature opts:options, lv2:hardRTCapable ;\n"
        << "    opts:supportedOption bufsz:maxBlockLength ;\n"
        << "    lv2:port";
}

// The atom input that takes the host's transport.
void writeControlPort(std::ostream& out, std::uint32_t index) {
    // Writes the bare node only. Separators before and after it belong to the caller, which lets
    // both writePlugin and writeMidiClock use it.
    out << "[\n"
        << "        a lv2:InputPort, atom:AtomPort ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports time:Position ;\n"
        << "        lv2:designation lv2:control ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol \"control\" ;\n"
        << "        lv2:name \"Control\"\n"
        << "    ]";
}

// An output of the module as a port of the plug-in of `kind`.
void writeOutputPort(std::ostream& out, const PluginKind& kind, const ModuleHost& module,
                     std::size_t output) {
    const char* portClass = kind.outputs == OutputKind::Cv ? "lv2:CVPort" : "lv2:AudioPort";
    // The symbol, by which hosts keep connections and sessions, is the output's in both.
    const char* name = module.outputName(output);
    // Only audio outputs get a suffix, chosen by the output's name. It goes into the displayed
    // name below and never into the symbol.
    const char* suffix = kind.outputs == OutputKind::Audio ? audioScaleOf(name).nameSuffix : "";
    out << "[\n"
        << "        a lv2:OutputPort, " << portClass << " ;\n"
        << "        lv2:index " << portOfPin(module.outputPin(output)) << " ;\n"
        << "        lv2:symbol \"" << symbolOf(name) << "\" ;\n"
        << "        lv2:name \"" << name << suffix << "\"\n"
        << "    ]";
}

// Describes the divide as an integer enumeration: the range comes from a scan of the choices, and
// each choice then becomes a labelled scale point.
void writeDividePort(std::ostream& out, const ModuleHost& module) {
    const DivideChoices& choices = module.getDivideChoices();
    // The first choice seeds both bounds, so there must be at least one. The scan makes no
    // assumption about order: values 4, 1, 24 would give a minimum of 1 and a maximum of 24.
    std::int32_t lowest = choices[0].value;
    std::int32_t highest = choices[0].value;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        lowest = std::min(lowest, choices[i].value);
        highest = std::max(highest, choices[i].value);
    }
    out << "[\n"
        << "        a lv2:InputPort, lv2:ControlPort ;\n"
        << "        lv2:index " << portOfPin(module.getDividePin()) << " ;\n"
        << "        lv2:symbol \"" << symbolOf(module.getDivideName()) << "\" ;\n"
        << "        lv2:name \"" << module.getDivideName() << "\" ;\n"
        << "        lv2:default " << choices.getDefaultValue() << " ;\n"
        << "        lv2:minimum " << lowest << " ;\n"
        << "        lv2:maximum " << highest << " ;\n"
        << "        lv2:portProperty lv2:integer, lv2:enumeration ;\n"
        << "        lv2:scalePoint";
    // The first scale point follows the predicate after a space, the later ones after a comma, so
    // the list has no trailing separator.
    for (std::size_t i = 0; i < choices.size(); ++i) {
        out << (i == 0 ? " " : " , ") << "[ rdfs:label \"" << choices[i].label << "\" ; rdf:value "
            << choices[i].value << " ]";
    }
    // Closes the port's node without a full stop, because more ports may follow.
    out << "\n    ]";
}

// The ports in the order of their indices: the module's pins and the control input among them.
void writePlugin(std::ostream& out, const PluginKind& kind, const ModuleHost& module) {
    writeHead(out, kind.uri, kind.name, "lv2:UtilityPlugin");
    // One more than the pins, for the control input, which is a port but no pin. Five pins give
    // six ports, 0 to 5.
    const auto portCount = static_cast<std::uint32_t>(module.getPinCount()) + 1;
    for (std::uint32_t port = 0; port < portCount; ++port) {
        // The separator goes out before the port is identified, so each index has to match one of
        // the branches below for the list to stay well formed.
        out << (port == 0 ? " " : " , ");
        if (port == ControlPort) {
            writeControlPort(out, ControlPort);
        } else if (port == portOfPin(module.getDividePin())) {
            writeDividePort(out, module);
        } else {
            // Finds the output by trying each one's pin through portOfPin, so the mapping between
            // pins and ports is needed in one direction only and stays defined in one place.
            for (std::size_t output = 0; output < module.getOutputCount(); ++output) {
                if (port == portOfPin(module.outputPin(output))) {
                    writeOutputPort(out, kind, module, output);
                }
            }
        }
    }
    // Ends the statement that writeHead opened, so that the next plug-in can start a new subject.
    out << " .\n";
}

// The MIDI clock's ports: the transport in, MIDI out, and its three controls.
void writeMidiClock(std::ostream& out) {
    // Unlike writePlugin, this takes nothing from the module: the ports are spelled out here, with
    // indices, modes and limits from the layout's constants.
    writeHead(out, midiClockUri, midiClockName, "lv2:MIDIPlugin");
    out << " ";
    writeControlPort(out, MidiControlPort);
    // The bounds of "Messages" are two named modes, not the result of a scan as in
    // writeDividePort. A mode with a value outside them would also need the minimum or maximum
    // changed here.
    out << " , [\n"
        << "        a lv2:OutputPort, atom:AtomPort ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports midi:MidiEvent ;\n"
        << "        lv2:index " << MidiOutputPort << " ;\n"
        << "        lv2:symbol \"midi_out\" ;\n"
        << "        lv2:name \"MIDI Out\"\n"
        << "    ] , [\n"
        << "        a lv2:InputPort, lv2:ControlPort ;\n"
        << "        lv2:index " << MessagesPort << " ;\n"
        << "        lv2:symbol \"messages\" ;\n"
        << "        lv2:name \"Messages\" ;\n"
        << "        lv2:default " << static_cast<int>(defaultMessageMode) << " ;\n"
        << "        lv2:minimum " << static_cast<int>(MessageMode::ClockOnly) << " ;\n"
        << "        lv2:maximum " << static_cast<int>(MessageMode::TransportAndPointer) << " ;\n"
        << "        lv2:portProperty lv2:integer, lv2:enumeration ;\n"
        << "        lv2:scalePoint";
    const char* separator = " ";
    // Becomes a comma after the first choice, doing the work of the index test in writeDividePort.
    for (const MessageModeChoice& choice : messageModeChoices) {
        out << separator << "[ rdfs:label \"" << choice.label << "\" ; rdf:value "
            << static_cast<int>(choice.mode) << " ]";
        separator = " , ";
    }
    // Closes the scale points and the "Messages" port, then adds a toggle that is off by default
    // and a lead in milliseconds from 0 to greatestResumeLead. The last line also ends the whole
    // statement.
    out << "\n    ] , [\n"
        << "        a lv2:InputPort, lv2:ControlPort ;\n"
        << "        lv2:index " << ClockWhileStoppedPort << " ;\n"
        << "        lv2:symbol \"clock_while_stopped\" ;\n"
        << "        lv2:name \"Clock while stopped\" ;\n"
        << "        lv2:default 0 ;\n"
        << "        lv2:minimum 0 ;\n"
        << "        lv2:maximum 1 ;\n"
        << "        lv2:portProperty lv2:toggled\n"
        << "    ] , [\n"
        << "        a lv2:InputPort, lv2:ControlPort ;\n"
        << "        lv2:index " << ResumeLeadPort << " ;\n"
        << "        lv2:symbol \"resume_lead\" ;\n"
        << "        lv2:name \"Resume lead\" ;\n"
        << "        lv2:default 0 ;\n"
        << "        lv2:minimum 0 ;\n"
        << "        lv2:maximum " << greatestResumeLead << " ;\n"
        << "        units:unit units:ms\n"
        << "    ] .\n";
}

// Lists each plug-in with its binary and the file that describes it. The URIs come from the same
// constants that writePlugin and writeMidiClock use, so the entries and the descriptions refer to
// the same subjects.
void writeManifest(std::ostream& out) {
    out << prefixes;
    // The `seeAlso` target is relative to the bundle and must stay the name under which main
    // writes the second file.
    auto entry = [&out](const char* uri) {
        out << "\n<" << uri << ">\n"
            << "    a lv2:Plugin ;\n"
            << "    lv2:binary <" << binaryName << "> ;\n"
            << "    rdfs:seeAlso <Tactorium2.ttl> .\n";
    };
    for (const PluginKind& kind : pluginKinds) {
        entry(kind.uri);
    }
    entry(midiClockUri);
}

// Takes a plain function pointer, so a lambda passed as `write` cannot capture anything; what it
// needs from the module comes through the second argument.
bool writeFile(const std::string& path, void (*write)(std::ostream&, const ModuleHost&),
               const ModuleHost& module) {
    // Replaces an existing file. If opening fails, the stream is already in a failed state, the
    // writes do nothing and the result is false.
    std::ofstream out(path);
    write(out, module);
    // Closing flushes the buffer, so an error that shows up only then, such as a full disk, still
    // counts in the result below.
    out.close();
    return static_cast<bool>(out);
}

} // namespace

// Starts the module, then writes the manifest and the descriptions from it. Returns 0 on success,
// 2 for a wrong argument count and 1 when the module does not fit or a file cannot be written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: ttl_writer BUNDLE_DIRECTORY\n";
        return 2;
    }
    ModuleHost module(48000.0, 64);
    // The ports' indices run on without a gap only where the control input's lies among them.
    if (!module.start() || module.getPinCount() < static_cast<std::int32_t>(ControlPort)) {
        // Checked before any file is opened, so a bundle already in place stays as it was.
        std::cerr << "ttl_writer: the module's pins are not five or more, audio outputs and one "
                     "choice input\n";
        return 1;
    }
    const std::string bundle = argv[1];
    // The second file is attempted only if the first succeeded. A failure there leaves the new
    // manifest behind, and the exit status tells the caller so.
    const bool written =
        writeFile(
            bundle + "/manifest.ttl",
            [](std::ostream& out, const ModuleHost&) { writeManifest(out); }, module) &&
        writeFile(
            bundle + "/Tactorium2.ttl",
            [](std::ostream& out, const ModuleHost& host) {
                // Written once, ahead of all the plug-ins that share this file.
                out << prefixes;
                for (const PluginKind& kind : pluginKinds) {
                    writePlugin(out, kind, host);
                }
                writeMidiClock(out);
            },
            module);
    if (!written) {
        std::cerr << "ttl_writer: cannot write into " << bundle << "\n";
        return 1;
    }
    return 0;
}
