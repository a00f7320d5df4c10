# Audio and MIDI against real JACK servers with the dummy driver, each group of
# cases against its own server (tests/support/jack_fixtures.cmake).
if(VC_ONLY_CONCURRENCY_TESTS)
  return()
endif()

pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)

set(vc_audio_dir ${CMAKE_CURRENT_LIST_DIR})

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

# Everything here talks to JACK and holds the lock of the servers.
add_test(NAME core_audio_jack_none COMMAND core_audio_jack_tests --gtest_filter=JackNone.*)
set_tests_properties(core_audio_jack_none PROPERTIES
  ENVIRONMENT "JACK_DEFAULT_SERVER=vcnone_${vc_jack_tag};JACK_NO_START_SERVER=1"
  RESOURCE_LOCK ${vc_jack_lock} LABELS unit TIMEOUT 60)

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

# MIDI with the server out of reach and back: a gate in front of the JACK
# client library, linked into this executable alone, plays the missing server.
add_executable(core_audio_midi_reconnect_tests
  ${vc_audio_dir}/midi_reconnect_cases.cpp
  ${vc_audio_dir}/jack_client_gate.cpp)
vc_link_subsystems(core_audio_midi_reconnect_tests vc_core)
target_link_libraries(core_audio_midi_reconnect_tests PRIVATE vc_test_support GTest::gtest_main PkgConfig::JACK
                                                              ${CMAKE_DL_LIBS})

vc_jack_group(core_audio_jack_48k 48k core_audio_jack_tests Jack48.*)
vc_jack_group(core_audio_jack_44k 44k core_audio_jack_tests Jack44.*)
vc_jack_group(core_audio_jack_midi midi core_audio_jack_tests JackMidi.*)
vc_jack_group(core_audio_midi_reconnect midi core_audio_midi_reconnect_tests MidiReconnect.*)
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

vc_jack_group(core_audio_wireless_48k 48k core_audio_wireless_tests Wireless48.*)
vc_jack_group(core_audio_wireless_close 48k core_audio_wireless_tests WirelessClose.*)
vc_jack_group(core_audio_wireless_midi midi core_audio_wireless_tests WirelessMidi.*)

# The memory soak: front-end threads load the engine through the shared library
# alone while the resident set size is watched (see wireless_soak.cpp). CI runs
# one minute against the 48 kHz server, the reference figure at 30 s; a run by
# hand takes ten minutes with the reference at one (wireless_soak LOG 600 60).
add_executable(wireless_soak ${vc_audio_dir}/wireless_soak.cpp)
target_link_libraries(wireless_soak PRIVATE velkocore Threads::Threads)
target_include_directories(wireless_soak BEFORE PRIVATE ${CMAKE_BINARY_DIR}/include)
add_dependencies(wireless_soak vc_interface_header)
add_test(NAME core_audio_wireless_soak
         COMMAND wireless_soak ${CMAKE_CURRENT_BINARY_DIR}/vc-wireless-soak.log 60 30)
set_tests_properties(core_audio_wireless_soak PROPERTIES
  FIXTURES_REQUIRED jack_48k
  ENVIRONMENT "JACK_DEFAULT_SERVER=${vc_jack_server_48k};JACK_NO_START_SERVER=1"
  RESOURCE_LOCK ${vc_jack_lock} LABELS unit TIMEOUT 180)
