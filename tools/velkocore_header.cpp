// Prints the C interface of the engine from its tables: the public header
// velkocore.h, the sorted list of exported names, or the linker version script
// that exports exactly those names (plus any extra names given) and keeps every
// other symbol local. It includes the tables only, never the engine, so it
// builds and runs on the build host alone. Every row carries the one line the
// header prints above its declarations; a row whose line is empty or would
// break the comment fails the run (exit 1), naming the class and the member.
//
// usage: velkocore_header header OUT | names OUT | map OUT [EXTRA_NAME...]
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "frame/objects/c_tokens.h"
#include "frame/objects/callback_shapes.h"
#include "capi/free_functions.h"
#include "vc_class_tables.h"

namespace {

struct Declaration {
    std::string name;
    std::string text;
};

std::string commentLine(const std::string& text) { return text.empty() ? "" : "/* " + text + " */\n"; }

// One part of the header: a title, the class's own line, and the declarations of
// its rows, each row's description printed above the row's first declaration.
// A row without a usable description is recorded as a fault, so that a row added
// later cannot leave the front end guessing.
struct Section {
    explicit Section(std::string name) : title(std::move(name)) {}

    std::string title;
    std::string line;
    std::vector<Declaration> declarations;
    std::vector<std::string> faults;

    void classLine(const std::string& where, std::string text)
    {
        check(where, text, "class line");
        line = std::move(text);
    }
    void row(const std::string& where, std::string description)
    {
        check(where, description, "description");
        pending_ = std::move(description);
    }
    void add(std::string name, std::string text)
    {
        declarations.push_back({std::move(name), commentLine(pending_) + text});
        pending_.clear();
    }

private:
    // The text goes into a C comment on a line of its own.
    void check(const std::string& where, const std::string& text, const char* what)
    {
        if (text.empty())
            faults.push_back(where + " has no " + what);
        else if (text.find("*/") != std::string::npos || text.find('\n') != std::string::npos)
            faults.push_back(where + ": the " + what + " must be one line without */");
    }
    std::string pending_;
};

// A parameter list written as ", type name, type name": drops the leading ", ".
std::string parameters(std::string list)
{
    if (list.rfind(", ", 0) == 0) list.erase(0, 2);
    return list.empty() ? "void" : list;
}

Section shapes()
{
    Section section{"Callback shapes"};
#define VC_GEN_PARAM(type, name) ", " VC_STR(VC_CTYPE_##type) " " #name
#define VC_GEN_SHAPE(shape, description, ...)                                                         \
    section.row("vc_" #shape, description);                                                           \
    section.add("vc_" #shape,                                                                         \
                "typedef void (*vc_" #shape ")(" + parameters(VC_PAIRS(VC_GEN_PARAM, __VA_ARGS__) "") + ");");
    VC_CALLBACK_SHAPES(VC_GEN_SHAPE)
#undef VC_GEN_SHAPE
    return section;
}

Section freeFunctions()
{
    Section section{"Free functions"};
#define VC_GEN_FREE(result, name, params, comment) \
    section.row(#name, comment);                   \
    section.add(#name, #result " " #name #params ";");
    VC_FREE_FUNCTIONS(VC_GEN_FREE)
#undef VC_GEN_FREE
    return section;
}

// What each kind of table row declares. A row's description is printed once,
// above its first declaration (a property's bind and set share it).
#define VC_GEN_NOTE_int ""
#define VC_GEN_NOTE_bool " /* bool: 0 or 1 */"
#define VC_GEN_NOTE_float ""
#define VC_GEN_NOTE_double ""
#define VC_GEN_NOTE_int64 ""
#define VC_GEN_NOTE_uint64 ""
#define VC_GEN_NOTE_string ""

#define VC_GEN_ROW(kind, ...) VC_GEN_##kind(__VA_ARGS__)
#define VC_GEN_BIND(Class, Member, callbackType)                       \
    section.add(#Class "_bind" #Member, "void " #Class "_bind" #Member \
                                        "(objectHandle* handle, " callbackType " callback);");
#define VC_GEN_object(Class, strand, line)                                        \
    section.classLine(#Class, line);                                              \
    section.add(#Class "_create", "objectHandle* " #Class "_create(void);");      \
    section.add(#Class "_release", "void " #Class "_release(objectHandle* handle);");
#define VC_GEN_property(Class, Member, type, description)                                     \
    section.row(#Class "." #Member, description);                                             \
    VC_GEN_BIND(Class, Member, VC_STR(VC_CALLBACK_##type))                                    \
    section.add(#Class "_set" #Member, "void " #Class "_set" #Member "(objectHandle* handle, " \
                                       VC_STR(VC_CTYPE_##type) " value);" VC_GEN_NOTE_##type);
#define VC_GEN_reference(Class, Member, Target, description)                                  \
    section.row(#Class "." #Member, description);                                             \
    VC_GEN_BIND(Class, Member, "vc_handleCallback")                                           \
    section.add(#Class "_set" #Member, "void " #Class "_set" #Member "(objectHandle* handle, " \
                                       "objectHandle* value); /* value: " #Target " */");
#define VC_GEN_collection(Class, Member, Item, description)                                      \
    section.row(#Class "." #Member, description);                                                \
    VC_GEN_BIND(Class, Member, "vc_itemCallback")                                                 \
    section.add(#Class "_set" #Member, "void " #Class "_set" #Member "(objectHandle* handle, "    \
                                       "uint32_t op, uint32_t index, objectHandle* item); /* item: " #Item " */"); \
    section.add(#Class "_reset" #Member, "void " #Class "_reset" #Member "(objectHandle* handle);");
#define VC_GEN_event(Class, Member, type, description) \
    section.row(#Class "." #Member, description);      \
    VC_GEN_BIND(Class, Member, VC_STR(VC_CALLBACK_##type))
#define VC_GEN_callback(Class, Member, shape, description) \
    section.row(#Class "." #Member, description);          \
    VC_GEN_BIND(Class, Member, "vc_" #shape)
#define VC_GEN_method(Class, Method, description, ...)                                                 \
    section.row(#Class "." #Method "()", description);                                                 \
    section.add(#Class "_" #Method, "void " #Class "_" #Method "(" +                                   \
                                        parameters(", objectHandle* handle" VC_PAIRS(VC_GEN_PARAM, __VA_ARGS__)) + ");");

std::vector<Section> classes()
{
    std::vector<Section> sections;
#define VC_GEN_CLASS(Class)                          \
    {                                                \
        Section section{#Class};                     \
        VC_CLASS_##Class(VC_GEN_ROW)                 \
        sections.push_back(std::move(section));      \
    }
    VC_CLASS_LIST(VC_GEN_CLASS)
#undef VC_GEN_CLASS
    // The object base first: its exports serve every handle.
    std::stable_partition(sections.begin(), sections.end(), [](const Section& s) { return s.title == "asyncObject"; });
    return sections;
}

const char* const preamble = R"(/* velkocore: the C interface of the engine.
 *
 * Generated by tools/velkocore_header from the interface tables (a
 * <class>_interface.h beside each class, frame/objects/callback_shapes.h and
 * capi/free_functions.h);
 * the build writes it, and the target update_header copies it to include/.
 * Do not edit by hand.
 *
 * Call every function from one front-end thread. Objects are named by opaque
 * handles that the create functions and notices hand out; the front end owns
 * each one and frees it with a release function (any class's release frees any
 * object handle). Set, reset and method calls queue a request and return at
 * once; a set is never echoed back. Callbacks run on the thread that calls
 * getUpdates() or getRenderUpdates(), unless a class says otherwise.
 *
 * Handles and callbacks are pointers, 64-bit on this platform; the original
 * interface, built for 32-bit Windows, passed them as 32-bit pointers and called
 * callbacks with the stdcall convention. Here callbacks are plain function
 * pointers with this platform's C calling convention. A bool argument travels as
 * an int32_t of which only the low byte is read; a bool callback gets 0 or 1.
 * Texts passed in are copied during the call; a text passed to a callback is
 * valid only during that call.
 */
#ifndef VELKOCORE_H
#define VELKOCORE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The engine's own sources bring their definitions of the two handle types. */
#ifndef VC_HANDLE_TYPES_DEFINED
typedef struct objectHandle objectHandle;
typedef struct arrayHandle arrayHandle;
#endif

/* One message found by ft8decode: 32 bytes, little-endian. */
typedef struct DecodedMessage {
    float frequency;      /* Hz of tone 0 */
    float time;           /* s from the start of the file */
    float snr;            /* dB */
    uint8_t bits[10];     /* 77 message bits (FT8, FT4) or 75 (JS8), most significant first, the rest 0 */
    uint8_t reserved[10]; /* never written */
} DecodedMessage;
typedef char vc_DecodedMessage_is_32_bytes[sizeof(DecodedMessage) == 32 ? 1 : -1];
/* A text passed by value: up to 15 bytes inline with their zero byte (capacity
 * 15), a longer one by address in bytes 0-7 (capacity above 15); valid only
 * during the call. */
#ifndef VC_TEXT_RECORD_DEFINED
#define VC_TEXT_RECORD_DEFINED
typedef struct vc_textRecord {
    union {
        char inlineText[16];
        const char* address;
    } text;
    uint32_t length;
    uint32_t capacity;
} vc_textRecord;
#endif
)";

const char* const postamble = R"(
#ifdef __cplusplus
}
#endif

#endif
)";

// Every part of the header, in the order it prints them.
std::vector<Section> sections()
{
    std::vector<Section> all{shapes(), freeFunctions()};
    for (auto& section : classes()) all.push_back(std::move(section));
    return all;
}

std::string header()
{
    std::string out = preamble;
    for (const auto& section : sections()) {
        out += "\n/* " + section.title + " */\n" + commentLine(section.line);
        for (const auto& d : section.declarations) out += d.text + "\n";
    }
    return out + postamble;
}

std::vector<std::string> sortedNames()
{
    std::vector<std::string> list;
    for (const auto& d : freeFunctions().declarations) list.push_back(d.name);
    for (const auto& section : classes())
        for (const auto& d : section.declarations) list.push_back(d.name);
    std::sort(list.begin(), list.end());
    return list;
}

std::string names()
{
    std::string out;
    for (const auto& name : sortedNames()) out += name + "\n";
    return out;
}

// Header-only dependencies mark some of their own symbols visible; the script
// keeps them out of the library's interface.
std::string versionScript(const std::vector<std::string>& extra)
{
    std::string out = "{\n  global:\n";
    for (const auto& name : sortedNames()) out += "    " + name + ";\n";
    for (const auto& name : extra) out += "    " + name + ";\n";
    return out + "  local: *;\n};\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: velkocore_header header|names|map OUT [EXTRA_NAME...]\n";
        return 2;
    }
    bool described = true;
    for (const auto& section : sections())
        for (const auto& fault : section.faults) {
            std::cerr << "velkocore_header: " << fault << "\n";
            described = false;
        }
    if (!described) return 1;
    // Two rows that make the same export would only fail at link time, far from the table.
    const auto list = sortedNames();
    if (const auto twice = std::adjacent_find(list.begin(), list.end()); twice != list.end()) {
        std::cerr << "velkocore_header: " << *twice << " is declared twice\n";
        return 1;
    }
    const std::string what = argv[1];
    const std::vector<std::string> extra(argv + 3, argv + argc);
    const std::string text = what == "header" ? header()
                             : what == "names" ? names()
                             : what == "map"   ? versionScript(extra)
                                               : std::string();
    if (text.empty()) {
        std::cerr << "velkocore_header: unknown output " << what << "\n";
        return 2;
    }
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << text;
    return file.good() ? 0 : 1;
}
