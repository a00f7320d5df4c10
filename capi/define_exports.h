#pragma once
// Turns a class table into the class's exports. A class's export unit includes
// its table, the class's own header (named by the table) and this file, then
// writes VC_DEFINE_EXPORTS(Class): each row becomes plain `extern "C"` functions
// whose bodies are one call of a template of export_templates.h.
//
// Row kinds (see README.md); each row ends its fixed words with the one line the
// header prints for it (a method's parameter pairs follow that line), which the
// export definitions do not use:
//   X(object, Class, global | private, "line")               Class_create, Class_release
//   X(property, Class, Member, type, "line")                 Class_bindMember, Class_setMember
//   X(reference, Class, Member, TargetClass, "line")         Class_bindMember, Class_setMember
//   X(collection, Class, Member, ItemClass, "line")          Class_bindMember, Class_setMember, Class_resetMember
//   X(event, Class, Member, string | int, "line")            Class_bindMember
//   X(callback, Class, Member, shape, "line")                Class_bindMember (a plain callback slot)
//   X(method, Class, Method, "line", type, name, ...)        Class_Method
// Each row also checks at compile time that the member is of the kind and type it says.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "capi/c_interface.h"
#include "frame/objects/c_tokens.h"
#include "capi/export.h"
#include "capi/export_templates.h"
#include "frame/objects/async_collection.h"
#include "frame/objects/async_event.h"
#include "frame/objects/async_property.h"
#include "frame/objects/callback_slot.h"

// The engine's type for each type word of the tables.
#define VC_CXXTYPE_int std::int32_t
#define VC_CXXTYPE_bool bool
#define VC_CXXTYPE_float float
#define VC_CXXTYPE_double double
#define VC_CXXTYPE_int64 std::int64_t
#define VC_CXXTYPE_uint64 std::uint64_t
#define VC_CXXTYPE_string std::string

#define VC_STRAND_global ::vc::capi::strandKind::global
#define VC_STRAND_private ::vc::capi::strandKind::own

#define VC_MEMBER_TYPE(Class, Member) std::remove_cvref_t<decltype(std::declval<::vc::Class&>().Member)>
#define VC_MEMBER(Class, Member) ::vc::Class, &::vc::Class::Member

#define VC_DEFINE_EXPORTS(Class) VC_CLASS_##Class(VC_EXPORT_ROW)
#define VC_EXPORT_ROW(kind, ...) VC_EXPORT_##kind(__VA_ARGS__)

#define VC_EXPORT_object(Class, strand, line)                                                            \
    static_assert(std::is_base_of_v<::vc::asyncObject, ::vc::Class>, #Class " is not an engine object"); \
    VC_API objectHandle* Class##_create()                                                                \
    {                                                                                                    \
        return ::vc::capi::create<::vc::Class, VC_STRAND_##strand>(#Class "_create");                    \
    }                                                                                                    \
    VC_API void Class##_release(objectHandle* handle) { ::vc::capi::release(handle); }

#define VC_EXPORT_property(Class, Member, type, line)                                                       \
    static_assert(std::is_same_v<VC_MEMBER_TYPE(Class, Member), ::vc::asyncProperty<VC_CXXTYPE_##type>>,    \
                  #Class "::" #Member " is not a " #type " property");                                       \
    VC_API void Class##_bind##Member(objectHandle* handle, VC_CALLBACK_##type callback)                      \
    {                                                                                                        \
        ::vc::capi::bindMember<VC_MEMBER(Class, Member)>(handle, callback, #Class "_bind" #Member);          \
    }                                                                                                        \
    VC_API void Class##_set##Member(objectHandle* handle, VC_CTYPE_##type value)                             \
    {                                                                                                        \
        ::vc::capi::setProperty<VC_MEMBER(Class, Member)>(handle, value, #Class "." #Member ".set");         \
    }

#define VC_EXPORT_reference(Class, Member, Target, line)                                                     \
    static_assert(                                                                                           \
        std::is_same_v<VC_MEMBER_TYPE(Class, Member), ::vc::asyncProperty<std::shared_ptr<::vc::Target>>>,   \
        #Class "::" #Member " is not a reference to " #Target);                                              \
    VC_API void Class##_bind##Member(objectHandle* handle, vc_handleCallback callback)                       \
    {                                                                                                        \
        ::vc::capi::bindMember<VC_MEMBER(Class, Member)>(handle, callback, #Class "_bind" #Member);          \
    }                                                                                                        \
    VC_API void Class##_set##Member(objectHandle* handle, objectHandle* value)                               \
    {                                                                                                        \
        ::vc::capi::setProperty<VC_MEMBER(Class, Member)>(handle, value, #Class "." #Member ".set");         \
    }

#define VC_EXPORT_collection(Class, Member, Item, line)                                                        \
    static_assert(std::is_base_of_v<::vc::asyncCollection<::vc::Item>, VC_MEMBER_TYPE(Class, Member)>,         \
                  #Class "::" #Member " is not a collection of " #Item);                                       \
    VC_API void Class##_bind##Member(objectHandle* handle, vc_itemCallback callback)                           \
    {                                                                                                          \
        ::vc::capi::bindMember<VC_MEMBER(Class, Member)>(handle, callback, #Class "_bind" #Member);            \
    }                                                                                                          \
    VC_API void Class##_set##Member(objectHandle* handle, uint32_t op, uint32_t index, objectHandle* item)      \
    {                                                                                                          \
        ::vc::capi::setCollection<VC_MEMBER(Class, Member)>(handle, op, index, item, #Class "." #Member ".set"); \
    }                                                                                                          \
    VC_API void Class##_reset##Member(objectHandle* handle)                                                    \
    {                                                                                                          \
        ::vc::capi::resetCollection<VC_MEMBER(Class, Member)>(handle, #Class "." #Member ".reset");            \
    }

#define VC_EXPORT_event(Class, Member, type, line)                                                        \
    static_assert(std::is_same_v<VC_MEMBER_TYPE(Class, Member), ::vc::asyncEvent<VC_CXXTYPE_##type>>,     \
                  #Class "::" #Member " is not a " #type " event");                                       \
    VC_API void Class##_bind##Member(objectHandle* handle, VC_CALLBACK_##type callback)                   \
    {                                                                                                     \
        ::vc::capi::bindMember<VC_MEMBER(Class, Member)>(handle, callback, #Class "_bind" #Member);       \
    }

#define VC_EXPORT_callback(Class, Member, shape, line)                                                   \
    static_assert(std::is_same_v<VC_MEMBER_TYPE(Class, Member), ::vc::CallbackSlot<::vc::shape>>,        \
                  #Class "::" #Member " is not a callback slot of shape " #shape);                        \
    VC_API void Class##_bind##Member(objectHandle* handle, vc_##shape callback)                           \
    {                                                                                                     \
        ::vc::capi::bindMember<VC_MEMBER(Class, Member)>(handle, callback, #Class "_bind" #Member);       \
    }

#define VC_EXPORT_PARAM(type, name) , VC_CTYPE_##type name
#define VC_EXPORT_ARG(type, name) , name
#define VC_EXPORT_method(Class, Method, line, ...)                                                           \
    VC_API void Class##_##Method(objectHandle* handle VC_PAIRS(VC_EXPORT_PARAM, __VA_ARGS__))                \
    {                                                                                                        \
        ::vc::capi::callMethod<VC_MEMBER(Class, Method)>(handle, #Class "." #Method "()"                     \
                                                             VC_PAIRS(VC_EXPORT_ARG, __VA_ARGS__));          \
    }
