# cmake -DWEB_DIR=… -DOUT_DIR=… -DNODE_DIR=… -DSTAMP=… -P VelWebBuild.cmake
# Runs the front end's production build (`npm run build`) on the Node that scripts/setup
# keeps in the dev cache, into OUT_DIR, and touches STAMP when it succeeded.
foreach(v WEB_DIR OUT_DIR NODE_DIR STAMP)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "VelWebBuild.cmake needs -D${v}=…")
  endif()
endforeach()

if(NOT EXISTS "${NODE_DIR}/node")
  message(FATAL_ERROR "web build: no node in ${NODE_DIR}; run scripts/setup")
endif()
if(NOT EXISTS "${WEB_DIR}/node_modules/.package-lock.json")
  message(FATAL_ERROR "web build: ${WEB_DIR}/node_modules is missing; run scripts/setup (npm ci)")
endif()
find_program(NPM npm REQUIRED)

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "PATH=${NODE_DIR}:$ENV{PATH}" NO_COLOR=1
          ${NPM} run --silent build -- --outDir "${OUT_DIR}" --emptyOutDir --logLevel warn
  WORKING_DIRECTORY "${WEB_DIR}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "web build: npm run build failed (${rc})")
endif()
file(TOUCH "${STAMP}")
