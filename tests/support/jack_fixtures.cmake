# JACK servers with the dummy driver (no sound card needed, no real-time
# scheduling) for the tests that need sound. Each server is started and stopped
# by a fixture; a test chooses its server through JACK_DEFAULT_SERVER. Server
# names carry a hash of the build tree so that two build trees never share one.
set(vc_jack_script ${PROJECT_SOURCE_DIR}/tools/jack_server.sh)
string(MD5 vc_jack_tag "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${vc_jack_tag}" 0 8 vc_jack_tag)

# The lock keeps the audio tests' "no server" cases away from the running
# servers, and the servers start only after those have run.
set(vc_jack_lock vc_jack_${vc_jack_tag})
set(vc_jack_none_cases core_audio_jack_none core_audio_wireless_none)

# vc_jack_server(id rate): fixture jack_<id>, a server at `rate` samples/s whose
# name lands in vc_jack_server_<id>.
function(vc_jack_server id rate)
  set(server vc${id}_${vc_jack_tag})
  set(state ${CMAKE_CURRENT_BINARY_DIR}/jack_${id}.pid)
  add_test(NAME jack_${id}_start COMMAND ${vc_jack_script} start ${server} ${rate} ${state})
  set_tests_properties(jack_${id}_start PROPERTIES
    FIXTURES_SETUP jack_${id} DEPENDS "${vc_jack_none_cases}" RESOURCE_LOCK ${vc_jack_lock} LABELS unit TIMEOUT 30)
  add_test(NAME jack_${id}_stop COMMAND ${vc_jack_script} stop ${state})
  set_tests_properties(jack_${id}_stop PROPERTIES
    FIXTURES_CLEANUP jack_${id} RESOURCE_LOCK ${vc_jack_lock} LABELS unit TIMEOUT 30)
  set(vc_jack_server_${id} ${server} PARENT_SCOPE)
endfunction()
