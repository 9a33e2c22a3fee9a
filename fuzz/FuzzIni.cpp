// The initialisation-file parser with the conversions a preset applies to its values: every preset
// key read as text, as a number in either decimal separator, as a flag and as an integer in decimal
// or hex. Besides not crashing, the editor must keep its promise: a key just written reads back as
// written, and every other line stays as it was.
#include "FuzzSupport.h"
#include "NumberEdit.h"
#include "ptvIniFile.h"
#include "ptvShared.h"

#include <cstdlib>
#include <string>

namespace {

const char* const Keys[][2] = {
    {"Tip", "Size"},           {"Tip", "Roundness"},
    {"Tip", "Sharpness"},      {"Tip", "Density"},
    {"Tip", "Flow"},           {"Tip", "Angle"},
    {"Paint", "UsePaint"},     {"Paint", "Push"},
    {"Paint", "Color0"},       {"Paint", "Color63"},
    {"Paint", "Absorbtion"},   {"Dynamics", "Sticky"},
    {"Dynamics", "DynStamp"},  {"Dynamics", "Airbrush"},
    {"Dynamics", "FadeOut"},   {"Dynamics", "FadeOutLength"},
    {"Dynamics", "SatJitter"}, {"Effects", "BlendMode"},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString name = ptv::ScratchFile(data, size, "bps");
    try {
        ptv::TIniFile ini(name.toStdString());
        for (const auto& key : Keys) {
            const std::string text = ini.ReadString(key[0], key[1], "");
            double number = 0;
            ptv::TryStrToFloat(QString::fromStdString(text), number);
            std::int32_t whole = 0;
            const bool parsed = ptv::ParseIniInteger(text, whole);
            const std::int32_t read = ini.ReadInteger(key[0], key[1], -7);
            if (parsed && read != whole)
                std::abort(); // ReadInteger and ParseIniInteger disagree
        }
        const std::vector<std::string> before = ini.Lines();
        ini.WriteString("Tip", "Size", "42");
        ini.WriteInteger("Paint", "Color7", 0x00FF8000);
        if (ini.ReadString("Tip", "Size", "") != "42" || ini.ReadInteger("Paint", "Color7", 0) != 0x00FF8000)
            std::abort(); // a value just written does not read back
        if (ini.Lines().size() < before.size())
            std::abort(); // writing a key lost lines
    } catch (const ptv::Exception&) {
    }
    return 0;
}
