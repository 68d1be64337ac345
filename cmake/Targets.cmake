# Shared compile settings and the two helpers every directory uses.

add_library(lhost_options INTERFACE)
target_include_directories(lhost_options INTERFACE ${PROJECT_SOURCE_DIR})
# -Wshadow=local (a local hiding another local) is g++'s alone; Clang's
# -Wshadow also reports locals that hide members and globals.
target_compile_options(lhost_options INTERFACE -Wall -Wextra -Wnon-virtual-dtor
                       $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
                       $<$<BOOL:${LHOST_WERROR}>:-Werror>)
if(LHOST_SANITIZE)
  target_compile_options(lhost_options INTERFACE -fsanitize=${LHOST_SANITIZE} -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(lhost_options INTERFACE -fsanitize=${LHOST_SANITIZE})
  if(LHOST_SANITIZE MATCHES "undefined")
    # Not part of -fsanitize=undefined in g++: out-of-range float-to-integer casts.
    target_compile_options(lhost_options INTERFACE -fsanitize=float-cast-overflow)
    target_link_options(lhost_options INTERFACE -fsanitize=float-cast-overflow)
  endif()
endif()

# lhost_sources(<variable> <folders...>): every .cpp of the given folders of
# the calling directory ("." is the directory itself; subfolders are not
# searched), or of the directory itself when no folder is given.
function(lhost_sources variable)
  set(folders ${ARGN})
  if(NOT folders)
    set(folders .)
  endif()
  set(found "")
  foreach(folder ${folders})
    if(folder STREQUAL ".")
      file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    else()
      file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    endif()
    list(APPEND found ${folder_sources})
  endforeach()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

# lhost_library(<name> [FOLDERS <folders...>] DEPS <targets...>): a static
# library of every .cpp in the given folders (see lhost_sources). A target
# without sources yet becomes an interface target, so dependants can name it
# from the start.
function(lhost_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS" ${ARGN})
  lhost_sources(sources ${ARG_FOLDERS})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC lhost_options ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE lhost_options ${ARG_DEPS})
  endif()
endfunction()

# lhost_test_dir(<name> [FOLDERS <folders...>] DEPS <targets...>
# [LOCKS <resources...>] [LABEL <kind>] [KINDS <place>=<kind>...]): one
# GoogleTest executable of every .cpp in the given folders (see
# lhost_sources), registered with CTest test by test; its test data lie in
# data/ beside the calling CMakeLists.txt. Tests that share a LOCKS resource
# (a fixed system-wide name, say) never run at the same time.
#
# Every test carries one CTest label, its kind: unit (no display, no
# Chromium), x11 (needs a display), chromium (starts Chromium) or e2e (the
# browser host as a program). LABEL is the executable's kind (unit unless
# given); KINDS gives another kind to the suites of a folder or of one file
# of it ("x11=x11", "processes/MessagePump_test.cpp=x11"), a file's entry
# before its folder's. A suite lives in the files of one kind only.
function(lhost_test_dir name)
  cmake_parse_arguments(ARG "" "LABEL" "FOLDERS;DEPS;LOCKS;KINDS" ${ARGN})
  lhost_sources(sources ${ARG_FOLDERS})
  # Executables with suites named *ThreadTest join the target thread_tests,
  # which the ThreadSanitizer build makes instead of everything. That build
  # runs the thread suites alone, so its executables hold only the test
  # files with such suites (and every file that is not a test file: peers,
  # helpers), and a directory without them makes none there.
  set(has_thread_suites FALSE)
  set(thread_sources "")
  foreach(source ${sources})
    if(NOT source MATCHES "_test\\.cpp$")
      list(APPEND thread_sources ${source})
      continue()
    endif()
    file(STRINGS ${source} thread_suites REGEX "^TEST(_F|_P)?\\([A-Za-z0-9_]*ThreadTest,")
    if(thread_suites)
      set(has_thread_suites TRUE)
      list(APPEND thread_sources ${source})
    endif()
  endforeach()
  if(LHOST_SANITIZE STREQUAL "thread")
    if(NOT has_thread_suites)
      return()
    endif()
    set(sources ${thread_sources})
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE lhost_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE LHOST_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  set(properties TIMEOUT 300)
  if(ARG_LOCKS)
    list(APPEND properties RESOURCE_LOCK "${ARG_LOCKS}")
  endif()
  lhost_discover_by_kind(${name} "${sources}" "${ARG_LABEL}" "${ARG_KINDS}" "${properties}")
  if(has_thread_suites)
    set_property(GLOBAL APPEND PROPERTY LHOST_THREAD_TEST_TARGETS ${name})
  endif()
endfunction()

# lhost_discover_by_kind(<target> <sources> <label> <kinds> <properties>):
# registers the target's tests with CTest, labelled by kind (see
# lhost_test_dir): one discovery a kind, each limited to its suites by a
# GoogleTest filter, the executable's own kind taking every other suite.
function(lhost_discover_by_kind name sources label kinds properties)
  if(NOT label)
    set(label unit)
  endif()
  set(other_kinds "")
  foreach(source ${sources})
    if(NOT source MATCHES "_test\\.cpp$")
      continue()
    endif()
    file(RELATIVE_PATH place ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    get_filename_component(folder ${place} DIRECTORY)
    set(kind ${label})
    set(file_kind "")
    foreach(entry ${kinds})
      string(REPLACE "=" ";" pair ${entry})
      list(GET pair 0 entry_place)
      list(GET pair 1 entry_kind)
      if(entry_place STREQUAL place)
        set(file_kind ${entry_kind})
      elseif(entry_place STREQUAL folder AND NOT file_kind)
        set(kind ${entry_kind})
      endif()
    endforeach()
    if(file_kind)
      set(kind ${file_kind})
    endif()
    file(STRINGS ${source} lines REGEX "^(TYPED_)?TEST(_F|_P)?\\([A-Za-z0-9_]+,")
    foreach(line ${lines})
      string(REGEX REPLACE "^(TYPED_)?TEST(_F|_P)?\\(([A-Za-z0-9_]+),.*" "\\3" suite "${line}")
      get_property(known DIRECTORY PROPERTY LHOST_SUITE_KIND_${name}_${suite})
      if(known AND NOT known STREQUAL kind)
        message(FATAL_ERROR "${name}: the suite ${suite} is in files of two kinds, ${known} and ${kind} (${place})")
      endif()
      set_property(DIRECTORY PROPERTY LHOST_SUITE_KIND_${name}_${suite} ${kind})
      if(NOT kind STREQUAL label)
        list(APPEND suites_${kind} ${suite})
        list(APPEND other_kinds ${kind})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES other_kinds)
  # A parameterised suite's tests are named <instantiation>/<suite>.<test>.
  set(excluded "")
  foreach(kind ${other_kinds})
    list(REMOVE_DUPLICATES suites_${kind})
    set(patterns "")
    foreach(suite ${suites_${kind}})
      list(APPEND patterns "${suite}.*" "*/${suite}.*")
    endforeach()
    list(APPEND excluded ${patterns})
    list(JOIN patterns ":" filter)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}" PROPERTIES ${properties} LABELS ${kind})
  endforeach()
  if(excluded)
    list(JOIN excluded ":" filter)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "*-${filter}" PROPERTIES ${properties} LABELS ${label})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties} LABELS ${label})
  endif()
endfunction()

# lhost_process_allocator(<targets...>): release builds of the executables
# take Debian's mimalloc as the process allocator (linked, so that its
# malloc/free/new/delete replace the C library's). Sanitizer and test builds
# keep the system allocator, so that the sanitizers see every allocation;
# the libraries never choose one.
function(lhost_process_allocator)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Release" OR LHOST_SANITIZE)
    return()
  endif()
  find_package(mimalloc REQUIRED)
  foreach(target ${ARGN})
    target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed" mimalloc "-Wl,--pop-state")
  endforeach()
endfunction()
