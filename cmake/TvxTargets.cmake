# Targets are made from the folders' files, so that adding a file needs no edit here:
#   <folder>/**/*.cpp           -> the framework image (tests, fuzz targets excluded)
#   <folder>/**/*_test.cpp      -> tvx_<folder>_tests, one process per test through CTest
#   testing/*.cpp               -> tvx_testing, shared test fixtures
#   bench/*.cpp                 -> tvx_bench
#   fuzz/*_fuzz.cpp             -> one libFuzzer binary each
#   examples/<name>/*.cpp       -> tvx_<name> (over the framework's objects, all of them as in
#                                  the shared image); an example with a CMakeLists.txt of its
#                                  own is a separate project
# Sources under platform/webkit/engine/ alone see the JavaScript engine's headers.

set(TVX_FOLDERS platform foundation settings core signals web formats native native_ads mediation
    measurement diagnostics interaction_signals consent partner_adapter)

set(TVX_SOURCES)
set(TVX_TEST_SOURCES_ALL)
foreach(folder ${TVX_FOLDERS})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  foreach(src ${srcs})
    if(src MATCHES "_test\\.cpp$")
      list(APPEND TVX_TESTS_${folder} ${src})
    elseif(NOT src MATCHES "_fuzz\\.cpp$")
      list(APPEND TVX_SOURCES ${src})
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE TVX_ENGINE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/webkit/engine/*.cpp)
if(TVX_ENGINE_SOURCES)
  set_source_files_properties(${TVX_ENGINE_SOURCES} PROPERTIES
    INCLUDE_DIRECTORIES "${MOZJS_INCLUDE_DIRS};${GUMBO_INCLUDE_DIRS}"
    COMPILE_OPTIONS "-Wno-unused-parameter;-Wno-invalid-offsetof;$<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>")
endif()

add_library(tvx_objects OBJECT ${TVX_SOURCES})
target_include_directories(tvx_objects PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_include_directories(tvx_objects SYSTEM PUBLIC ${HTTPLIB_INCLUDE_DIR})
target_link_libraries(tvx_objects PUBLIC
  Threads::Threads SQLite::SQLite3 ZLIB::ZLIB OpenSSL::SSL OpenSSL::Crypto CURL::libcurl
  PNG::PNG nlohmann_json::nlohmann_json ICU::uc ICU::i18n
  ${MOZJS_LINK_LIBRARIES} ${GUMBO_LINK_LIBRARIES} PkgConfig::URIPARSER PkgConfig::PSL PkgConfig::AVFORMAT ${CMAKE_DL_LIBS})
# The engine's include path is private to its sources; only its link flags travel.
set_property(TARGET tvx_objects PROPERTY INTERFACE_INCLUDE_DIRECTORIES
  ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)

# The shared image exports only what carries TVX_EXPORT; everything else is hidden. The same
# objects make the internal static library, where visibility plays no part.
set_target_properties(tvx_objects PROPERTIES
  C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# Internal static library for tests, benchmarks and fuzzers; the shared image for host apps (its
# headers, install rules and package files: TvxPackaging.cmake).
add_library(tvx_internal STATIC $<TARGET_OBJECTS:tvx_objects>)
target_link_libraries(tvx_internal PUBLIC tvx_objects)
add_library(TavrixMobileAds SHARED $<TARGET_OBJECTS:tvx_objects>)
add_library(TavrixMobileAds::TavrixMobileAds ALIAS TavrixMobileAds)
target_link_libraries(TavrixMobileAds PRIVATE tvx_objects PUBLIC Threads::Threads)
set_target_properties(TavrixMobileAds PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

# The local ad server is shared by the tests and the demo, so it is an object library that
# links neither.
file(GLOB TVX_ADSERVER_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/testing/adserver/*.cpp)
list(FILTER TVX_ADSERVER_SOURCES EXCLUDE REGEX "_test\\.cpp$")
if(TVX_ADSERVER_SOURCES)
  add_library(tvx_adserver OBJECT ${TVX_ADSERVER_SOURCES})
  target_include_directories(tvx_adserver PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_include_directories(tvx_adserver SYSTEM PUBLIC ${HTTPLIB_INCLUDE_DIR})
  target_link_libraries(tvx_adserver PUBLIC PkgConfig::CPPHTTPLIB nlohmann_json::nlohmann_json OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
endif()

if(TVX_BUILD_TESTS OR TVX_BUILD_BENCH)
  file(GLOB TVX_TESTING_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/testing/*.cpp)
  list(FILTER TVX_TESTING_SOURCES EXCLUDE REGEX "_test\\.cpp$")
  add_library(tvx_testing STATIC ${TVX_TESTING_SOURCES})
  target_link_libraries(tvx_testing PUBLIC tvx_internal GTest::gtest GTest::gmock)
  if(TARGET tvx_adserver)
    target_sources(tvx_testing PRIVATE $<TARGET_OBJECTS:tvx_adserver>)
    target_link_libraries(tvx_testing PUBLIC tvx_adserver)
  endif()
  # The test entry, compiled once for every test binary.
  add_library(tvx_test_main OBJECT ${PROJECT_SOURCE_DIR}/testing/main/test_main.cpp)
  target_link_libraries(tvx_test_main PUBLIC tvx_objects GTest::gtest)
  file(GLOB_RECURSE TVX_TESTING_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/testing/*_test.cpp)
  list(APPEND TVX_TESTS_testing ${TVX_TESTING_TESTS})
endif()

# How CTest runs each test binary: "each" (every test in a process of its own), "whole" (the
# binary's tests in one process, so that state one test leaves behind for the next shows up;
# TVX_TEST_SHARDS > 1 splits them into that many processes that run side by side), or "both".
set(TVX_TEST_MODE "both" CACHE STRING "each, whole or both")
set(TVX_TEST_SHARDS 1 CACHE STRING "Processes per test binary in the whole mode")
if(TVX_BUILD_TESTS)
  include(GoogleTest)
  enable_testing()
  foreach(folder ${TVX_FOLDERS} testing)
    if(TVX_TEST_FOLDERS AND NOT folder IN_LIST TVX_TEST_FOLDERS)
      continue()
    endif()
    if(TVX_TESTS_${folder})
      add_executable(tvx_${folder}_tests ${TVX_TESTS_${folder}})
      # Every object, as in the shared library: parts that install themselves behind a seam
      # (the settings store) must be present even where no test names them.
      target_link_libraries(tvx_${folder}_tests PRIVATE tvx_test_main tvx_testing tvx_objects)
      # The tests' own code needs no full optimization (the library keeps it): -Og compiles it
      # in two thirds of the time.
      target_compile_options(tvx_${folder}_tests PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og>)
      if(NOT TVX_TEST_MODE STREQUAL "whole")
        gtest_discover_tests(tvx_${folder}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
          PROPERTIES TIMEOUT 120 LABELS ${folder})
      endif()
      if(TVX_TEST_MODE STREQUAL "each")
        # nothing more
      elseif(TVX_TEST_SHARDS GREATER 1)
        math(EXPR last "${TVX_TEST_SHARDS} - 1")
        foreach(i RANGE ${last})
          add_test(NAME tvx_${folder}_tests.whole.${i} COMMAND tvx_${folder}_tests)
          set_tests_properties(tvx_${folder}_tests.whole.${i} PROPERTIES TIMEOUT 900 LABELS "${folder};whole"
            ENVIRONMENT "GTEST_TOTAL_SHARDS=${TVX_TEST_SHARDS};GTEST_SHARD_INDEX=${i}")
        endforeach()
      else()
        add_test(NAME tvx_${folder}_tests.whole COMMAND tvx_${folder}_tests)
        set_tests_properties(tvx_${folder}_tests.whole PROPERTIES TIMEOUT 600 LABELS "${folder};whole")
      endif()
    endif()
  endforeach()
endif()

if(TVX_BUILD_BENCH)
  file(GLOB TVX_BENCH_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
  if(TVX_BENCH_SOURCES)
    add_executable(tvx_bench ${TVX_BENCH_SOURCES})
    target_link_libraries(tvx_bench PRIVATE tvx_testing benchmark::benchmark)
  endif()
endif()

if(TVX_BUILD_FUZZ)
  file(GLOB_RECURSE TVX_FUZZ_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*_fuzz.cpp
       ${PROJECT_SOURCE_DIR}/interaction_signals/*_fuzz.cpp)
  add_custom_target(tvx_fuzzers)
  foreach(src ${TVX_FUZZ_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_dependencies(tvx_fuzzers ${name})
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE tvx_internal)
  endforeach()
endif()

file(GLOB TVX_EXAMPLES CONFIGURE_DEPENDS LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/examples/*)
foreach(dir ${TVX_EXAMPLES})
  if(IS_DIRECTORY ${dir} AND NOT EXISTS ${dir}/CMakeLists.txt)
    get_filename_component(name ${dir} NAME)
    file(GLOB ex_srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
    add_executable(tvx_${name} ${ex_srcs})
    # The demo reaches internals (the local ad server, the route table), so it takes the objects
    # themselves rather than the shared image's exports.
    target_link_libraries(tvx_${name} PRIVATE tvx_objects)
    if(TARGET tvx_adserver)
      target_sources(tvx_${name} PRIVATE $<TARGET_OBJECTS:tvx_adserver>)
      target_link_libraries(tvx_${name} PRIVATE tvx_adserver)
    endif()
  endif()
endforeach()

# The seam check: the library's objects alone, as in the shared image, and none of testing/.
add_executable(tvx_seam_check ${PROJECT_SOURCE_DIR}/checks/seam_check.cpp)
target_link_libraries(tvx_seam_check PRIVATE tvx_objects)
if(TVX_BUILD_TESTS)
  add_test(NAME tvx_seam_check COMMAND tvx_seam_check)
  set_tests_properties(tvx_seam_check PROPERTIES TIMEOUT 60 LABELS "checks")
endif()

# The local ad server as a program of its own, which host apps over the installed library start
# as a child process (examples/host_app).
if(TARGET tvx_adserver)
  add_executable(tvx_local_adserver ${PROJECT_SOURCE_DIR}/testing/adserver/server/main.cpp
                 $<TARGET_OBJECTS:tvx_adserver>)
  target_link_libraries(tvx_local_adserver PRIVATE tvx_adserver tvx_objects)
endif()
