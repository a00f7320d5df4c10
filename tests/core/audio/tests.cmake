# Audio and MIDI against real JACK servers with the dummy driver (no sound card
# needed, no real-time scheduling). Each server is started and stopped by a
# fixture; each group of cases runs with its server chosen through
# JACK_DEFAULT_SERVER. Server names carry a hash of the build tree so that two
# build trees never share one.
if(VC_ONLY_CONCURRENCY_TESTS)
  return()
endif()

pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)

set(vc_audio_dir ${CMAKE_CURRENT_LIST_DIR})
set(vc_jack_script ${PROJECT_SOURCE_DIR}/tools/jack_server.sh)
string(MD5 vc_jack_tag "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${vc_jack_tag}" 0 8 vc_jack_tag)

add_executable(core_audio_jack_tests
  ${vc_audio_dir}/jack_provider_cases.cpp
  ${vc_audio_dir}/jack_midi_cases.cpp
  ${vc_audio_dir}/jack_port_client.cpp)
vc_link_subsystems(core_audio_jack_tests vc_core)
target_link_libraries(core_audio_jack_tests PRIVATE vc_test_support GTest::gtest_main PkgConfig::JACK)

# closeAudio is a C export, so this one links the whole engine.
add_executable(core_audio_close_audio_tests ${vc_audio_dir}/jack_close_audio_cases.cpp)
vc_link_subsystems(core_audio_close_audio_tests vc_capi)
target_link_libraries(core_audio_close_audio_tests PRIVATE vc_test_support GTest::gtest_main)

# Everything here talks to JACK; the lock keeps the "no server" case away from
# the running servers, and the servers start only after it has run.
set(vc_jack_lock vc_jack_${vc_jack_tag})

add_test(NAME core_audio_jack_none COMMAND core_audio_jack_tests --gtest_filter=JackNone.*)
set_tests_properties(core_audio_jack_none PROPERTIES
  ENVIRONMENT "JACK_DEFAULT_SERVER=vcnone_${vc_jack_tag};JACK_NO_START_SERVER=1"
  RESOURCE_LOCK ${vc_jack_lock} LABELS unit TIMEOUT 60)

function(vc_jack_server id rate)
  set(server vc${id}_${vc_jack_tag})
  set(state ${CMAKE_CURRENT_BINARY_DIR}/jack_${id}.pid)
  add_test(NAME core_audio_jack_${id}_start COMMAND ${vc_jack_script} start ${server} ${rate} ${state})
  set_tests_properties(core_audio_jack_${id}_start PROPERTIES
    FIXTURES_SETUP jack_${id} DEPENDS core_audio_jack_none RESOURCE_LOCK ${vc_jack_lock} LABELS unit TIMEOUT 30)
  add_test(NAME core_audio_jack_${id}_stop COMMAND ${vc_jack_script} stop ${state})
  set_tests_properties(core_audio_jack_${id}_stop PROPERTIES
    FIXTURES_CLEANUP jack_${id} RESOURCE_LOCK ${vc_jack_lock} LABELS unit TIMEOUT 30)
  set(vc_jack_server_${id} ${server} PARENT_SCOPE)
endfunction()

# name, server, executable, gtest filter
function(vc_jack_group name id exe filter)
  add_test(NAME ${name} COMMAND ${exe} --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED jack_${id}
    ENVIRONMENT "JACK_DEFAULT_SERVER=${vc_jack_server_${id}};JACK_NO_START_SERVER=1"
    RESOURCE_LOCK ${vc_jack_lock} LABELS unit TIMEOUT 120)
endfunction()

vc_jack_server(48k 48000)
vc_jack_server(44k 44100)
vc_jack_server(midi 48000)

vc_jack_group(core_audio_jack_48k 48k core_audio_jack_tests Jack48.*)
vc_jack_group(core_audio_jack_44k 44k core_audio_jack_tests Jack44.*)
vc_jack_group(core_audio_jack_midi midi core_audio_jack_tests JackMidi.*)
vc_jack_group(core_audio_close_audio 48k core_audio_close_audio_tests *)

# The Wireless object through the C interface: without a server (the lists hold
# only "None"), against the 48 kHz server, and MIDI against the MIDI server.
# Close shuts the process-wide provider down, so it runs in a process of its own.
add_executable(core_audio_wireless_tests
  ${vc_audio_dir}/wireless_none_cases.cpp
  ${vc_audio_dir}/wireless_jack_cases.cpp)
vc_link_subsystems(core_audio_wireless_tests vc_capi)
target_link_libraries(core_audio_wireless_tests PRIVATE vc_test_support GTest::gtest_main)

add_test(NAME core_audio_wireless_none COMMAND core_audio_wireless_tests --gtest_filter=WirelessNone.*)
set_tests_properties(core_audio_wireless_none PROPERTIES
  ENVIRONMENT "JACK_DEFAULT_SERVER=vcnone_${vc_jack_tag};JACK_NO_START_SERVER=1"
  RESOURCE_LOCK ${vc_jack_lock} LABELS unit TIMEOUT 60)
set_property(TEST core_audio_jack_48k_start core_audio_jack_44k_start core_audio_jack_midi_start
  APPEND PROPERTY DEPENDS core_audio_wireless_none)

vc_jack_group(core_audio_wireless_48k 48k core_audio_wireless_tests Wireless48.*)
vc_jack_group(core_audio_wireless_close 48k core_audio_wireless_tests WirelessClose.*)
vc_jack_group(core_audio_wireless_midi midi core_audio_wireless_tests WirelessMidi.*)
