/*
 * Checks the text that settingRecord() builds from a SoapySDRArgInfo, without a device or a radio.
 * info() fills a zeroed struct with short texts, and each test then adds options, a range or an
 * unknown type. The struct owns nothing here: its pointers refer to literals and local arrays.
 */
#include "radios/soapy/soapy_setting_record.h"

#include <cstring>

#include <gtest/gtest.h>

namespace vc {
namespace {

SoapySDRArgInfo info(const char* key, int type)
{
    SoapySDRArgInfo a{};
    a.key = const_cast<char*>(key);
    a.value = const_cast<char*>("v");
    a.name = const_cast<char*>("N");
    a.description = const_cast<char*>("D");
    // Copies the raw number into the enum field, which lets a test store a value that no
    // enumerator has.
    std::memcpy(&a.type, &type, sizeof type);
    return a;
}

TEST(SoapySettingRecord, UnnamedOptionsRepeatTheirValue)
{
    // A library that counts the options themselves (not their names).
    char* options[] = {const_cast<char*>("a"), const_cast<char*>("b")};
    SoapySDRArgInfo a = info("k", SOAPY_SDR_ARG_INFO_STRING);
    a.numOptions = 2;
    a.options = options;
    EXPECT_EQ(settingRecord(3, a), "3~D~k~N~string~~v~0.000000~0.000000~0.000000~2~a~a~b~b~");
    // A name missing in the middle repeats that option's value only.
    char* names[] = {const_cast<char*>("A"), nullptr};
    a.optionNames = names;
    EXPECT_EQ(settingRecord(3, a), "3~D~k~N~string~~v~0.000000~0.000000~0.000000~2~a~A~b~b~");
}

TEST(SoapySettingRecord, CountWithoutOptionsReadsNothing)
{
    SoapySDRArgInfo a = info("k", SOAPY_SDR_ARG_INFO_INT);
    a.numOptions = 5;
    // Given as minimum, maximum, step; the record prints maximum, minimum, step. The claimed 5
    // options become 0 because the options pointer is null.
    a.range = SoapySDRRange{-1.5, 2.25, 0.25};
    EXPECT_EQ(settingRecord(0, a), "0~D~k~N~int~~v~2.250000~-1.500000~0.250000~0~");
}

TEST(SoapySettingRecord, NullTextsAreEmptyFieldsAndUnknownTypesAQuestionMark)
{
    SoapySDRArgInfo a{};
    const int odd = 9;
    std::memcpy(&a.type, &odd, sizeof odd);
    EXPECT_EQ(settingRecord(1, a), "1~~~~?~~~0.000000~0.000000~0.000000~0~");
}

} // namespace
} // namespace vc
