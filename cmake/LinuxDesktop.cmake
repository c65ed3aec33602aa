# SPDX-License-Identifier: MIT
# What a Linux system expects beside a program: a gzipped man page, and icons
# in the hicolor theme rendered from one SVG.

# Installs `template` (NAME.1.in, configured with the project version) as
# share/man/man1/NAME.1.gz in `component`.
function(kestrane_install_man_page template component)
  get_filename_component(page ${template} NAME_WLE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${page})
  configure_file(${template} ${out} @ONLY)
  # -n: no name or time stamp inside, so the package is reproducible.
  add_custom_command(OUTPUT ${out}.gz COMMAND gzip -9 -n -k -f ${out} DEPENDS ${out} VERBATIM)
  add_custom_target(man_${page} ALL DEPENDS ${out}.gz)
  install(FILES ${out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

# Installs `svg` as the hicolor icon NAME.svg and NAME.png at the usual sizes.
function(kestrane_install_icon svg name component)
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  set(pngs)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${CMAKE_CURRENT_BINARY_DIR}/hicolor/${size}x${size}/${name}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/hicolor/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg}
      DEPENDS ${svg} VERBATIM)
    list(APPEND pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      COMPONENT ${component})
  endforeach()
  add_custom_target(icon_${name} ALL DEPENDS ${pngs})
  install(FILES ${svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${name}.svg COMPONENT ${component})
endfunction()
