# The scenarios: the test build's program, driven through its windows and
# keyboard under a virtual display against a private Dovecot, one ctest
# test per scenario (docs/scenarios.md). Labelled "scenario" so a run can
# pick them (-L scenario) or leave them out (-LE scenario).
add_executable(OstrelScenarioPeers ${CMAKE_CURRENT_LIST_DIR}/ZScenarioPeers.cpp)
target_link_libraries(OstrelScenarioPeers PRIVATE ZTestSupport Qt6::Core)
add_dependencies(OstrelTests OstrelScenarioPeers)

set(OSTREL_SCENARIOS first-start imap-account bad-password accessibility
  reply
  messages
  sort-thread
  pop3
  big-message
  filing
  offline
  restore
  server-gone
  rules
  pop3-filter
  queued
  full-disk
  ten-thousand
)
foreach(scenario IN LISTS OSTREL_SCENARIOS)
  add_test(NAME Ostrel.Scenario.${scenario}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/run-scenario $<TARGET_FILE:Ostrel> $<TARGET_FILE:OstrelScenarioPeers>
            ${CMAKE_BINARY_DIR}/scenario-failures ${scenario})
  set_tests_properties(Ostrel.Scenario.${scenario} PROPERTIES LABELS scenario TIMEOUT 600)
endforeach()
set_tests_properties(Ostrel.Scenario.ten-thousand PROPERTIES TIMEOUT 900)
