# Run by CPack once the install rules have filled its staging folders, before
# the packages are made: what Debian asks beyond `cmake --install`'s layout.
# - A games package keeps its programs in /usr/games.
# - Manual pages are compressed (gzip -9n: no name or time inside, so two
#   runs give the same bytes).
# - Each package has its copyright file and its changelog.
find_program(_gzip gzip REQUIRED)

function(quorvane_gzip file)
  execute_process(COMMAND ${_gzip} -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "DebianLayout: gzip ${file} failed")
  endif()
endfunction()

if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER AND NOT CPACK_PACKAGE_CONTACT)
  message(FATAL_ERROR "DebianLayout: no maintainer: configure with -DQUORVANE_MAINTAINER='Name <address>' "
                      "(or DEBFULLNAME and DEBEMAIL set), or pass cpack -D CPACK_DEBIAN_PACKAGE_MAINTAINER=...")
endif()
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
endif()

set(laid_out 0)
foreach(component game data)
  set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}")
  if(NOT IS_DIRECTORY "${root}")
    continue()
  endif()
  math(EXPR laid_out "${laid_out} + 1")
  string(TOUPPER ${component} upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  set(usr "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")

  file(GLOB programs "${usr}/bin/*")
  if(programs)
    file(MAKE_DIRECTORY "${usr}/games")
    foreach(program ${programs})
      get_filename_component(name "${program}" NAME)
      file(RENAME "${program}" "${usr}/games/${name}")
    endforeach()
    file(REMOVE_RECURSE "${usr}/bin")
  endif()

  file(GLOB_RECURSE pages "${usr}/share/man/*.[0-9]")
  foreach(page ${pages})
    quorvane_gzip("${page}")
  endforeach()

  set(doc "${usr}/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  configure_file("${CPACK_QUORVANE_DIST}/copyright" "${doc}/copyright" COPYONLY)
  configure_file("${CPACK_QUORVANE_DIST}/changelog.in" "${doc}/changelog" @ONLY)
  quorvane_gzip("${doc}/changelog")
  file(CHMOD_RECURSE "${usr}/share/doc" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
if(laid_out EQUAL 0)
  message(FATAL_ERROR "DebianLayout: no component's staging folder under '${CPACK_TEMPORARY_INSTALL_DIRECTORY}'")
endif()
