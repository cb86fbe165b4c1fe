# Places the files of resources/ that the program runs (the gateway-repair script) beside the
# executable `target`, where the program looks for them.
function(vel_bundle_resources target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/resources/gateway-repair
            $<TARGET_FILE_DIR:${target}>/resources/gateway-repair
    VERBATIM)
endfunction()

# Install rules for the same files beside the installed executable (in `dir` under the prefix):
# the gateway-repair folder, and the packaged runtime when scripts/package-runtime has put one
# beside the built program (only its archives: never a half-written work folder).
function(vel_install_resources target dir)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/gateway-repair DESTINATION ${dir}/resources
          USE_SOURCE_PERMISSIONS)
  install(DIRECTORY $<TARGET_FILE_DIR:${target}>/resources/runtime DESTINATION ${dir}/resources OPTIONAL
          FILES_MATCHING PATTERN "node-*.tar.xz" PATTERN "node-*.tar.gz" PATTERN "openclaw-*.tgz"
          PATTERN ".package.*" EXCLUDE)
endfunction()
