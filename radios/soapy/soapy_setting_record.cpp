#include "radios/soapy/soapy_setting_record.h"

#include <cstdio>
#include <cstring>

namespace vc {

namespace {

const char* typeWord(int type)
{
    switch (type) {
    case SOAPY_SDR_ARG_INFO_BOOL: return "bool";
    case SOAPY_SDR_ARG_INFO_INT: return "int";
    case SOAPY_SDR_ARG_INFO_FLOAT: return "float";
    case SOAPY_SDR_ARG_INFO_STRING: return "string";
    }
    return "?";
}

void field(std::string& out, const char* text)
{
    if (text != nullptr) out += text;
    out += '~';
}

void field(std::string& out, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    field(out, text);
}

} // namespace

std::string settingRecord(std::size_t index, const SoapySDRArgInfo& info)
{
    std::string out;
    field(out, std::to_string(index).c_str());
    field(out, info.description);
    field(out, info.key);
    field(out, info.name);
    // A library may hand any number here; read as the enumeration, a value
    // outside its four would be undefined.
    int type = 0;
    static_assert(sizeof type == sizeof info.type);
    std::memcpy(&type, &info.type, sizeof type);
    field(out, typeWord(type));
    field(out, info.units);
    field(out, info.value);
    field(out, info.range.maximum);
    field(out, info.range.minimum);
    field(out, info.range.step);
    // The library sizes both arrays by numOptions; either may be missing.
    const std::size_t count = info.options != nullptr ? info.numOptions : 0;
    field(out, std::to_string(count).c_str());
    for (std::size_t i = 0; i < count; ++i) {
        const char* value = info.options[i];
        const char* name = info.optionNames != nullptr ? info.optionNames[i] : nullptr;
        field(out, value);
        field(out, name != nullptr ? name : value);
    }
    return out;
}

} // namespace vc
