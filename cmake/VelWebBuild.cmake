# cmake -DWEB_DIR=… -DOUT_DIR=… -DNODE_DIR=… -DSTAMP=… -DSITE_URL=… -DMODEL_SERVICE_URL=…
#       -DDOWNLOAD_URL=… -P VelWebBuild.cmake
# Runs the front end's production build (`npm run build`) on the Node that scripts/setup
# keeps in the dev cache, into OUT_DIR, and touches STAMP when it succeeded. The build
# settings the page needs reach it as VITE_VEL_* variables (web/src/buildSettings.ts).
foreach(v WEB_DIR OUT_DIR NODE_DIR STAMP SITE_URL MODEL_SERVICE_URL DOWNLOAD_URL)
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
          "VITE_VEL_SITE_URL=${SITE_URL}" "VITE_VEL_MODEL_SERVICE_URL=${MODEL_SERVICE_URL}"
          "VITE_VEL_DOWNLOAD_URL=${DOWNLOAD_URL}"
          ${NPM} run --silent build -- --outDir "${OUT_DIR}" --emptyOutDir --logLevel warn
  WORKING_DIRECTORY "${WEB_DIR}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "web build: npm run build failed (${rc})")
endif()
file(TOUCH "${STAMP}")
