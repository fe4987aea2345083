# Regenerates the module and compares it with the committed asset, byte for byte.
execute_process(COMMAND ${GEN} ${SCORE} ${OUT} RESULT_VARIABLE gen_result)
if(NOT gen_result EQUAL 0)
  message(FATAL_ERROR "gen_music failed (${gen_result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${EXPECTED} RESULT_VARIABLE cmp_result)
if(NOT cmp_result EQUAL 0)
  message(FATAL_ERROR "assets/module.mod differs from the output of gen_music on score.txt")
endif()
