# The install rules. `cmake --install <build> [--prefix DIR]` (what scripts/install runs) places
#
#   DIR/lib/velmora/velmora                         the program, with resources/ beside it
#   DIR/bin/velmora                                 a link to it
#   DIR/share/applications/velmora.desktop          its desktop entry
#   DIR/share/icons/hicolor/NxN/apps/velmora.png    its icon at 32, 128 and 256 pixels
#   DIR/lib/velmora/install-manifest.txt            what the install placed and the folders it
#                                                   made: what scripts/install --uninstall removes
#
# The program finds its resources beside the file /proc/self/exe names, which the link resolves
# to, so the link is enough to start it from DIR/bin.
include_guard(GLOBAL)

set(VEL_INSTALL_APP_DIR lib/velmora)
set(vel_desktop_dir ${PROJECT_SOURCE_DIR}/shell/desktop)
# Icon sizes and the file of each (shell/desktop/icons, drawn by make-icons.py).
set(vel_icon_sizes 32 128 256)
set(vel_icon_files 32x32.png 128x128.png 128x128@2x.png)

# Every destination folder, so that the first step can note which of them (and of the folders
# above them, up to the prefix) the install makes.
set(vel_install_dirs bin ${VEL_INSTALL_APP_DIR}/resources/gateway-repair ${VEL_INSTALL_APP_DIR}/resources/runtime
                     share/applications)
foreach(size IN LISTS vel_icon_sizes)
  list(APPEND vel_install_dirs share/icons/hicolor/${size}x${size}/apps)
endforeach()

install(CODE "set(VEL_INSTALL_APP_DIR \"${VEL_INSTALL_APP_DIR}\")
set(VEL_INSTALL_DIRS \"${vel_install_dirs}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/VelInstallSteps.cmake\")
vel_install_begin()")

install(TARGETS velmora RUNTIME DESTINATION ${VEL_INSTALL_APP_DIR})
vel_install_resources(velmora ${VEL_INSTALL_APP_DIR})
foreach(size file IN ZIP_LISTS vel_icon_sizes vel_icon_files)
  install(FILES ${vel_desktop_dir}/icons/${file} DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME velmora.png)
endforeach()

install(CODE "vel_install_end(\"${vel_desktop_dir}/velmora.desktop.in\")")
