# Precompiled headers: the toolkit's headers (and the test framework's for
# the tests) are compiled once per kind of target rather than in every file.
#
# Tests, one or two files each, reuse the header of a host target of their
# kind: the host links only what every test of the kind links, so that its
# definitions are a part of each test's (what a compiler asks of a reused
# header). Libraries and programs of several files compile their own.
# kox_precompile_all() at the end of the top CMakeLists.txt applies this to
# every target; a target with the property KOX_NO_PCH is left alone.
# A target none of whose files declares a meta-object is left out of moc.
#
# Libraries and programs of several files are also compiled as unity builds
# (a few of their files in one compilation; -DKOX_UNITY=OFF turns that off):
# names local to a file must then be unique within its target.
option(KOX_PCH "Precompile the toolkit's and the test framework's headers" ON)
option(KOX_UNITY "Compile libraries and programs of several files as unity builds" ON)
set(KOX_UNITY_BATCH 8)

set(KOX_PCH_CORE
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QHash>
  <QList> <QMap> <QObject> <QPointer> <QProcess> <QRegularExpression> <QSet> <QString>
  <QStringList> <QTemporaryDir> <QTimer> <QVariant>
  <algorithm> <functional> <map> <memory> <mutex> <optional> <string> <vector>)
set(KOX_PCH_WIDGETS ${KOX_PCH_CORE}
  <QApplication> <QImage> <QLabel> <QMessageBox> <QMouseEvent> <QPainter> <QScreen> <QWidget>)
set(KOX_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)
# Fewer files than this: a header of its own costs more than it saves.
set(KOX_PCH_MIN_SOURCES 4)

# Whether target links a library whose name matches pattern, directly or
# through the project's libraries.
function(kox_links target pattern out)
  set(${out} FALSE PARENT_SCOPE)
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(aliased)
    set(target ${aliased})
  endif()
  if(target MATCHES "${pattern}")
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(type ${target} TYPE)
  set(links)
  if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  # Of imported libraries only the toolkit's names without version, which
  # stand for the versioned ones.
  set(interface)
  if(NOT imported OR target MATCHES "^Qt::")
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  endif()
  foreach(link IN LISTS links interface)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    if(link AND NOT link MATCHES "NOTFOUND$")
      kox_links(${link} "${pattern}" found)
      if(found)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
endfunction()
set(KOX_WIDGETS_PATTERN "^Qt6::(Widgets|WebEngineWidgets)$")

# The hosts of the tests' headers: programs, as the tests are.
function(kox_pch_test_host name qt)
  set(source ${CMAKE_BINARY_DIR}/generated/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "int main() { return 0; }\n")
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${name} PRIVATE ${qt} GTest::gtest GTest::gmock Threads::Threads)
  # The tests that reuse this header are compiled with these options.
  target_compile_options(${name} PRIVATE ${KOX_TEST_COMPILE_OPTIONS})
  set_target_properties(${name} PROPERTIES KOX_NO_PCH TRUE AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
  if(qt STREQUAL "Qt6::Widgets")
    target_precompile_headers(${name} PRIVATE ${KOX_PCH_WIDGETS} ${KOX_PCH_TEST})
  else()
    target_precompile_headers(${name} PRIVATE ${KOX_PCH_CORE} ${KOX_PCH_TEST})
  endif()
endfunction()

if(KOX_PCH)
  kox_pch_test_host(kox_pch_test_core Qt6::Core)
  if(NOT KOX_HEADLESS_ONLY)
    kox_pch_test_host(kox_pch_test_widgets Qt6::Widgets)
  endif()
endif()

# Whether a file of target, or the header beside one, declares a
# meta-object; only then does the target need moc.
function(kox_needs_moc target out)
  set(${out} FALSE PARENT_SCOPE)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${source})
      set(source ${dir}/${source})
    endif()
    string(REGEX REPLACE "\\.(cpp|h)$" "" base ${source})
    foreach(file ${base}.cpp ${base}.h)
      if(EXISTS ${file})
        file(STRINGS ${file} found REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
        if(found)
          set(${out} TRUE PARENT_SCOPE)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

function(kox_precompile_target target)
  get_target_property(skip ${target} KOX_NO_PCH)
  get_target_property(type ${target} TYPE)
  if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
    get_target_property(moc ${target} AUTOMOC)
    if(moc)
      kox_needs_moc(${target} needed)
      if(NOT needed)
        set_target_properties(${target} PROPERTIES AUTOMOC OFF)
      endif()
    endif()
  endif()
  if(skip OR NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
    return()
  endif()
  # A test program (kox_add_test) reuses its kind's header.
  get_target_property(test ${target} KOX_TEST)
  if(test)
    if(KOX_PCH)
      kox_links(${target} "${KOX_WIDGETS_PATTERN}" widgets)
      if(widgets)
        target_precompile_headers(${target} REUSE_FROM kox_pch_test_widgets)
      else()
        target_precompile_headers(${target} REUSE_FROM kox_pch_test_core)
      endif()
    endif()
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(count LESS KOX_PCH_MIN_SOURCES)
    return()
  endif()
  if(KOX_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KOX_UNITY_BATCH})
    # A type of one file's anonymous namespace inside another's class is
    # no fault when both files are compiled as one.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(NOT KOX_PCH)
    return()
  endif()
  kox_links(${target} "${KOX_WIDGETS_PATTERN}" widgets)
  if(widgets)
    target_precompile_headers(${target} PRIVATE ${KOX_PCH_WIDGETS})
  else()
    kox_links(${target} "^Qt6::Core$" core)
    if(core)
      target_precompile_headers(${target} PRIVATE ${KOX_PCH_CORE})
    endif()
  endif()
endfunction()

function(kox_precompile_dir dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    kox_precompile_target(${target})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kox_precompile_dir(${subdir})
  endforeach()
endfunction()

function(kox_precompile_all)
  kox_precompile_dir(${CMAKE_SOURCE_DIR})
endfunction()
