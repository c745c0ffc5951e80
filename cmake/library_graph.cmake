# Writes the project's library graph to library-graph.txt in the build folder when the
# build is configured: one line per library or program of the project, "target -> the
# project libraries it links directly (and, in brackets, the outside ones)", in name order. docs/ARCHITECTURE.md shows the same
# lines, and a test compares the two (scripts/check-library-graph.sh), so the notes cannot
# drift from what CMake links.

function(twk_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    twk_collect_targets(${child} child_targets)
    list(APPEND targets ${child_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Names of the outside libraries as the notes give them.
set(TWK_GRAPH_OUTSIDE
    "ZLIB::ZLIB=zlib" "JPEG::JPEG=libjpeg" "PNG::PNG=libpng" "PkgConfig::SDL2=SDL2"
    "PkgConfig::OPENMPT=libopenmpt" "Freetype::Freetype=FreeType" "Threads::Threads=threads")

# The project's own targets that belong in the graph: the product's libraries and
# programs, not the tests, benchmarks, fuzz targets or the shared compile settings.
function(twk_graph_member target out)
  set(member FALSE)
  get_target_property(type ${target} TYPE)
  get_target_property(source_dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source_dir})
  if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
     AND NOT rel MATCHES "^(tests|bench|fuzz)(/|$)")
    set(member TRUE)
  endif()
  set(${out} ${member} PARENT_SCOPE)
endfunction()

function(twk_write_library_graph)
  twk_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(members "")
  foreach(target ${targets})
    twk_graph_member(${target} member)
    if(member)
      list(APPEND members ${target})
    endif()
  endforeach()
  list(SORT members)
  set(lines "")
  foreach(target ${members})
    get_target_property(links ${target} LINK_LIBRARIES)
    set(deps "")
    set(outside "")
    foreach(link ${links})
      if(TARGET ${link} AND link IN_LIST members)
        list(APPEND deps ${link})
      endif()
      foreach(pair ${TWK_GRAPH_OUTSIDE})
        string(REPLACE "=" ";" pair ${pair})
        list(GET pair 0 cmake_name)
        list(GET pair 1 shown_name)
        if(link STREQUAL cmake_name)
          list(APPEND outside ${shown_name})
        endif()
      endforeach()
    endforeach()
    list(SORT deps)
    list(SORT outside)
    if(outside)
      list(JOIN outside ", " outside_text)
      list(APPEND deps "(${outside_text})")
    endif()
    list(JOIN deps " " deps_text)
    if(deps_text STREQUAL "")
      string(APPEND lines "${target}\n")
    else()
      string(APPEND lines "${target} -> ${deps_text}\n")
    endif()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/library-graph.txt "${lines}")
endfunction()

twk_write_library_graph()
