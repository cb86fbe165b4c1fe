# Places the files of resources/ that the program runs (the gateway-repair script) beside the
# executable `target`, where the program looks for them.
function(vel_bundle_resources target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/resources/gateway-repair
            $<TARGET_FILE_DIR:${target}>/resources/gateway-repair
    VERBATIM)
endfunction()
