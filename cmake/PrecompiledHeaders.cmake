# Precompiled headers: the Qt, standard and GoogleTest headers that nearly every file includes are
# parsed once per target rather than once per file. A target gains from it only when it compiles several
# files (building the header costs about as much as one file), so smaller targets are left as they are.
set(PROJECT_PCH_MIN_SOURCES 3)

set(PROJECT_PCH_CORE <QByteArray> <QDir> <QFile> <QFileInfo> <QObject> <QString> <QStringList> <algorithm>
  <functional> <memory> <optional> <string> <vector>)
set(PROJECT_PCH_WIDGETS <QApplication> <QLabel> <QLineEdit> <QPushButton> <QWidget>)
set(PROJECT_PCH_GTEST <gmock/gmock.h> <gtest/gtest.h>)
set(PROJECT_PCH_QTEST <QSignalSpy> <QTest>)

# GCC 12 reports a false -Warray-bounds inside std::string's copy in these files when the standard
# headers come from a precompiled header (it then no longer treats them as system headers), so they are
# compiled without one.
set(PROJECT_PCH_SKIP
  quorvel/tests/documents/SummaryTreeTest.cpp
  quorvel/tests/transport/ConnectionErrorTest.cpp
  quorvel/tests/transport/ProxyTest.cpp)

# The targets defined in a folder and all below it.
function(project_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    project_targets_below("${subdir}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Everything a target links, directly or through the libraries it links.
function(project_links_closure target out)
  set(seen)
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(props INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND props LINK_LIBRARIES)
    endif()
    foreach(prop IN LISTS props)
      get_target_property(links ${current} ${prop})
      if(links)
        list(APPEND pending ${links})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Gives every library and program of the project with enough files the headers its links make available.
function(project_precompile_headers)
  project_targets_below("${PROJECT_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count LESS PROJECT_PCH_MIN_SOURCES)
      continue()
    endif()
    project_links_closure(${target} links)
    # Only what every file of the target can reach: Qt first of all.
    if(NOT "Qt6::Core" IN_LIST links)
      continue()
    endif()
    set(headers ${PROJECT_PCH_CORE})
    if("Qt6::Widgets" IN_LIST links)
      list(APPEND headers ${PROJECT_PCH_WIDGETS})
    endif()
    if("GTest::gtest" IN_LIST links)
      list(APPEND headers ${PROJECT_PCH_GTEST})
    endif()
    if("Qt6::Test" IN_LIST links)
      list(APPEND headers ${PROJECT_PCH_QTEST})
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
    get_target_property(folder ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}" NORMALIZE OUTPUT_VARIABLE absolute)
      cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE relative)
      if(relative IN_LIST PROJECT_PCH_SKIP)
        set_source_files_properties("${absolute}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()
